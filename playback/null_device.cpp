#include "playback/null_device.h"

#include <algorithm>
#include <cmath>

namespace zdx {

bool CNullDevice::OpenDevice(const WAVEFORMATEX& wfx, std::string& strReason) {
  const bool bDepthOk = wfx.wBitsPerSample == 8 || wfx.wBitsPerSample == 16;
  if (wfx.nChannels < 1 || wfx.nChannels > 2 || !bDepthOk || wfx.nSamplesPerSec == 0 ||
      wfx.nBlockAlign != wfx.nChannels * wfx.wBitsPerSample / 8) {
    strReason = "unsupported sample format";
    return false;
  }
  m_dRate = static_cast<double>(wfx.nSamplesPerSec);
  m_dPlayed = 0.0;
  m_nQueuedEnd = 0;
  m_bClockRunning = false;
  return true;
}

void CNullDevice::Advance(int64_t nQueuedEnd) {
  const Clock::time_point tNow = Clock::now();
  if (m_bClockRunning) m_dPlayed += std::chrono::duration<double>(tNow - m_tLast).count() * m_dRate;
  m_tLast = tNow;
  m_nQueuedEnd = nQueuedEnd;
  const auto dEnd = static_cast<double>(nQueuedEnd);
  m_bClockRunning = m_dPlayed < dEnd;
  m_dPlayed = std::min(m_dPlayed, dEnd);
}

int64_t CNullDevice::Pump(const std::deque<SEntry>& /*entries*/, int64_t nQueuedEnd) {
  Advance(nQueuedEnd);
  return static_cast<int64_t>(m_dPlayed);
}

CNullDevice::Clock::time_point CNullDevice::NextPump(const std::deque<SEntry>& entries) {
  const double dFrames = static_cast<double>(entries.front().nEndFrame) - m_dPlayed;
  // Rounded up, so the wake-up never comes a hair before the buffer's end.
  const auto nMicros = static_cast<int64_t>(std::ceil(std::max(dFrames, 0.0) / m_dRate * 1e6));
  return m_tLast + std::chrono::microseconds(nMicros + 1);
}

void CNullDevice::DropDevice() {
  m_dPlayed = 0.0;
  m_nQueuedEnd = 0;
  m_bClockRunning = false;
}

void CNullDevice::PauseDevice(bool bPause) {
  if (bPause) {
    Advance(m_nQueuedEnd);  // count what played up to the pause
    m_bClockRunning = false;
  }
  // On restart the next Pump starts the clock again from that moment.
}

}  // namespace zdx
