// The queue through which a control talks to its worker: the host posts small messages (a number
// and a value) and returns at once; the worker drains them without blocking between two passes of
// its system. Shared by both sides for as long as either needs it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace zdx {

struct SWorkerMessage {
  uint32_t nMsg = 0;
  int64_t lParam = 0;
};

class CWorkerQueue {
 public:
  // Host side: appends a message; never blocks for long and never fails.
  void Post(uint32_t nMsg, int64_t lParam);
  // Worker side: takes the oldest message into msg; false when none waits. Checking an empty queue
  // takes no lock, so the worker may ask at every pass.
  bool TryTake(SWorkerMessage& msg);

 private:
  std::mutex m_lock;
  std::deque<SWorkerMessage> m_messages;
  std::atomic<int32_t> m_nWaiting{0};
};

}  // namespace zdx
