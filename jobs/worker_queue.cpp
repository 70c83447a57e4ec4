/*
 * Messages leave in posting order, and the atomic count changes only under the mutex, in step with
 * the deque's size.
 */
#include "jobs/worker_queue.h"

namespace zdx {

void CWorkerQueue::Post(uint32_t nMsg, int64_t lParam) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_messages.push_back({nMsg, lParam});
  m_nWaiting.fetch_add(1, std::memory_order_release);
}

bool CWorkerQueue::TryTake(SWorkerMessage& msg) {
  if (m_nWaiting.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  // Another taker may have emptied the deque since the unlocked check.
  if (m_messages.empty()) return false;
  msg = m_messages.front();
  m_messages.pop_front();
  m_nWaiting.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

}  // namespace zdx
