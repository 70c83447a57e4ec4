#include "jobs/mailbox.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace zdx {

CMailbox::CMailbox(Handler handler) : m_handler(std::move(handler)) {
  m_nEventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_nEventFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

CMailbox::~CMailbox() {
  close(m_nEventFd);
}

int64_t CMailbox::Send(uint32_t nMsg, int64_t wParam, int64_t lParam) {
  SLetter letter{nMsg, wParam, lParam};
  std::unique_lock<std::mutex> guard(m_lock);
  m_waiting.push_back(&letter);
  // Written under the lock, like the drain in ProcessMessages, so the descriptor's readability
  // always matches the queue.
  const uint64_t nOne = 1;
  while (write(m_nEventFd, &nOne, sizeof nOne) < 0 && errno == EINTR) {
  }
  m_answered.wait(guard, [&letter] { return letter.bAnswered; });
  return letter.nResult;
}

void CMailbox::Answer(SLetter* pLetter, int64_t nResult) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    pLetter->nResult = nResult;
    pLetter->bAnswered = true;
  }
  // The letter may be gone from here on: its sender returns as soon as it sees the answer.
  m_answered.notify_all();
}

int CMailbox::ProcessMessages() {
  // Only what waits now: a worker that sends again at once cannot keep the host in here, away
  // from its other event sources.
  size_t nToHandle = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    nToHandle = m_waiting.size();
  }
  int nHandled = 0;
  for (;;) {
    SLetter* pLetter = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_waiting.empty()) {
        uint64_t nCount = 0;
        while (read(m_nEventFd, &nCount, sizeof nCount) < 0 && errno == EINTR) {
        }
        return nHandled;
      }
      if (static_cast<size_t>(nHandled) >= nToHandle) return nHandled;
      pLetter = m_waiting.front();
      m_waiting.pop_front();
    }
    ++nHandled;
    int64_t nResult = 0;
    try {
      nResult = m_handler(pLetter->nMsg, pLetter->wParam, pLetter->lParam);
    } catch (...) {
      // A throwing host handler must not leave its worker waiting for ever.
      Answer(pLetter, 0);
      throw;
    }
    Answer(pLetter, nResult);
  }
}

int CMailbox::WaitMessages(int nTimeoutMs) {
  const int nHandled = ProcessMessages();
  if (nHandled > 0) return nHandled;
  pollfd fd{m_nEventFd, POLLIN, 0};
  if (poll(&fd, 1, nTimeoutMs < 0 ? -1 : nTimeoutMs) <= 0) return 0;
  return ProcessMessages();
}

}  // namespace zdx
