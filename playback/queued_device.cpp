/*
 * Plays queued buffers on a device thread that makes the back-end calls between opening and
 * closing; the other methods change shared state under m_mutex and wake it. Each round of
 * ThreadMain takes over new buffers and requests under the lock, then without it applies pause,
 * reset and pumping and returns what was played, and finally reports the round as served. Buffers
 * carry frame ranges counted from the last reset, so a single played count tells which ones go
 * back.
 */
#include "playback/queued_device.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zdx {
namespace {

// The device thread looks at the stream at least this often while buffers are queued, so the
// position never lags by more than one wait of the player's own loops.
constexpr auto kLongestWait = std::chrono::milliseconds(10);

}  // namespace

bool CQueuedDevice::Open(const WAVEFORMATEX& wfx, DoneCallback pfnDone, void* pInstance,
                         std::string& strReason) {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_bOpen) {
      strReason = "device already open";
      return false;
    }
  }
  if (wfx.nBlockAlign == 0) {
    strReason = "invalid sample format";
    return false;
  }
  if (!OpenDevice(wfx, strReason)) return false;

  std::lock_guard<std::mutex> guard(m_mutex);
  m_wfx = wfx;
  m_pfnDone = pfnDone;
  m_pInstance = pInstance;
  m_entries.clear();
  m_nQueuedEnd = 0;
  m_bPaused = m_bPauseWanted = m_bResetWanted = m_bQuit = false;
  m_nPlayedFrames = 0;
  m_bOpen = m_bRunning = true;
  // Started last and under the lock, so the thread sees every field above already set.
  m_thread = std::thread(&CQueuedDevice::ThreadMain, this);
  return true;
}

bool CQueuedDevice::Write(WAVEHDR* pHeader) {
  if (!pHeader || (pHeader->dwBufferLength > 0 && !pHeader->lpData)) return false;
  std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_bRunning) return false;
  m_incoming.push_back(pHeader);
  m_wake.notify_one();
  return true;
}

// A round publishes the request count it saw at its start, so a request made during it waits for
// the next one: if the round began at 5 and this ticket is 6, serving 5 does not end the wait.
// Close ends it by clearing m_bRunning.
void CQueuedDevice::Request(std::unique_lock<std::mutex>& lock) {
  const uint64_t nTicket = ++m_nRequested;
  m_wake.notify_one();
  m_served.wait(lock, [&] { return m_nServed >= nTicket || !m_bRunning; });
}

void CQueuedDevice::Pause() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_bRunning) return;
  m_bPauseWanted = true;
  Request(lock);
}

void CQueuedDevice::Restart() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_bRunning) return;
  m_bPauseWanted = false;
  Request(lock);
}

void CQueuedDevice::Reset() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_bRunning) return;
  m_bResetWanted = true;
  Request(lock);
}

bool CQueuedDevice::GetPosition(MMTIME& time) {
  time.wType = TIME_SAMPLES;
  time.nValue = static_cast<uint64_t>(m_nPlayedFrames.load());
  return true;
}

void CQueuedDevice::Close() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_bOpen) return;
    m_bQuit = true;
    m_bRunning = false;
    m_wake.notify_one();
    m_served.notify_all();
  }
  // Joined without the lock, which the thread needs to finish its round.
  if (m_thread.joinable()) m_thread.join();

  // The device thread has gone: what it held, and whatever was written meanwhile, goes back.
  std::deque<WAVEHDR*> incoming;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    incoming.swap(m_incoming);
  }
  // The zero ranges do not matter, since the limit below returns every entry; appending keeps the
  // order written.
  for (WAVEHDR* pHeader : incoming) m_entries.push_back({pHeader, 0, 0});
  ReturnBuffers(m_entries, std::numeric_limits<int64_t>::max());
  CloseDevice();
  std::lock_guard<std::mutex> guard(m_mutex);
  m_bOpen = false;
}

void CQueuedDevice::ReturnBuffers(std::deque<SEntry>& entries, int64_t nUpToFrame) {
  while (!entries.empty() && entries.front().nEndFrame <= nUpToFrame) {
    WAVEHDR* pHeader = entries.front().pHeader;
    entries.pop_front();
    if (m_pfnDone) m_pfnDone(m_pInstance, pHeader);
  }
}

void CQueuedDevice::ThreadMain() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_bQuit) {
    const uint64_t nTicket = m_nRequested;
    const bool bReset = std::exchange(m_bResetWanted, false);
    const bool bPause = m_bPauseWanted;
    for (WAVEHDR* pHeader : m_incoming) {
      const int64_t nFrames = pHeader->dwBufferLength / m_wfx.nBlockAlign;
      // With buffers of 1000 frames the ranges are 0 to 1000 and 1000 to 2000; a played count of
      // 1500 returns just the first.
      m_entries.push_back({pHeader, m_nQueuedEnd, m_nQueuedEnd + nFrames});
      m_nQueuedEnd += nFrames;
    }
    m_incoming.clear();
    lock.unlock();

    // The back-end and the callbacks run without the lock: a callback may take the writer's own
    // lock, and the writer may be waiting in Write for this one.
    if (bPause != m_bPaused) {
      PauseDevice(bPause);
      m_bPaused = bPause;
    }
    // Buffers taken over at the top of this round are returned too, before the request counts as
    // served.
    if (bReset) {
      DropDevice();
      ReturnBuffers(m_entries, std::numeric_limits<int64_t>::max());
      m_nQueuedEnd = 0;
      m_nPlayedFrames = 0;
    }
    bool bWaited = false;
    if (!m_bPaused) {
      const int64_t nPlayed = std::clamp<int64_t>(Pump(m_entries, m_nQueuedEnd), 0, m_nQueuedEnd);
      m_nPlayedFrames = nPlayed;
      ReturnBuffers(m_entries, nPlayed);
      if (!m_entries.empty()) bWaited = WaitForDevice();
    }

    lock.lock();
    m_nServed = nTicket;
    m_served.notify_all();
    // Work that arrived while the lock was free sent its wake-up when nobody was waiting, so
    // sleeping now would miss it.
    if (bWaited || m_bQuit || m_nRequested != m_nServed || !m_incoming.empty()) continue;
    if (m_bPaused || m_entries.empty()) {
      m_wake.wait(lock);
    } else {
      const Clock::time_point tWake = std::min(NextPump(m_entries), Clock::now() + kLongestWait);
      m_wake.wait_until(lock, tWake);
    }
  }
}

}  // namespace zdx
