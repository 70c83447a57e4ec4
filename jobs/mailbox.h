// The host mailbox: the one way a worker reaches the thread that created a control.
//
// A worker Send()s a message and blocks until the host thread has run the handler for it and the
// handler's result has come back, so every event a control raises runs on the host thread while the
// worker stands still. The host runs waiting messages with ProcessMessages() (never blocks) or
// WaitMessages() (blocks up to a timeout); NotifyFd() is an eventfd that is readable exactly while
// messages wait, for hosts that drive the mailbox from their own event loop (poll, Qt, GLib).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace zdx {

class CMailbox {
 public:
  // Runs on the host thread for each message; its result is what Send() returns.
  using Handler = std::function<int64_t(uint32_t nMsg, int64_t wParam, int64_t lParam)>;

  // Throws std::system_error when no eventfd can be created.
  explicit CMailbox(Handler handler);
  // Nobody may still be inside Send(): the owner ends its workers first.
  ~CMailbox();
  CMailbox(const CMailbox&) = delete;
  CMailbox& operator=(const CMailbox&) = delete;

  // Worker side: queues the message and waits until the host has handled it.
  int64_t Send(uint32_t nMsg, int64_t wParam, int64_t lParam);

  // Host side. Handles the messages waiting when called, oldest first; returns how many. A handler
  // may call these again (a nested event loop); it then handles the messages after its own.
  int ProcessMessages();
  // Waits until a message arrives or nTimeoutMs passes (negative: no limit), then handles what
  // waits; returns how many were handled.
  int WaitMessages(int nTimeoutMs);
  int NotifyFd() const { return m_nEventFd; }

 private:
  struct SLetter {
    uint32_t nMsg;
    int64_t wParam;
    int64_t lParam;
    int64_t nResult = 0;
    bool bAnswered = false;
  };

  void Answer(SLetter* pLetter, int64_t nResult);

  Handler m_handler;
  std::mutex m_lock;
  std::condition_variable m_answered;
  std::deque<SLetter*> m_waiting;  // letters live on their senders' stacks
  int m_nEventFd = -1;
};

}  // namespace zdx
