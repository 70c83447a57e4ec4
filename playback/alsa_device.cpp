#include "playback/alsa_device.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace zdx {
namespace {

// Latency asked of ALSA: deep enough that a busy machine does not starve the device, shallow
// enough that pause, reset and the position follow the player closely.
constexpr unsigned kLatencyMicros = 200000;
// The longest the device thread waits for room in the PCM before it looks at its requests again.
constexpr int kWaitMs = 10;

bool QueryCanPause(snd_pcm_t* pPcm) {
  snd_pcm_hw_params_t* pParams = nullptr;
  if (snd_pcm_hw_params_malloc(&pParams) < 0) return false;
  const bool bCan =
      snd_pcm_hw_params_current(pPcm, pParams) == 0 && snd_pcm_hw_params_can_pause(pParams) == 1;
  snd_pcm_hw_params_free(pParams);
  return bCan;
}

std::atomic<bool> g_bLibraryLog{false};

void SilentHandler(const char* /*pszFile*/, int /*nLine*/, const char* /*pszFunction*/,
                   int /*nError*/, const char* /*pszFormat*/, ...) {}

}  // namespace

void CAlsaDevice::SetLibraryLog(bool bEnabled) {
  g_bLibraryLog.store(bEnabled);
}

bool CAlsaDevice::OpenDevice(const WAVEFORMATEX& wfx, std::string& strReason) {
  // Null restores ALSA's own handler, which prints to stderr.
  snd_lib_error_set_handler(g_bLibraryLog.load() ? nullptr : SilentHandler);
  snd_pcm_t* pPcm = nullptr;
  int nError = snd_pcm_open(&pPcm, m_strName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (nError < 0) {
    strReason = "ALSA device '" + m_strName + "': " + snd_strerror(nError);
    return false;
  }
  const snd_pcm_format_t format =
      wfx.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  nError = snd_pcm_set_params(pPcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, wfx.nChannels,
                              wfx.nSamplesPerSec, 1, kLatencyMicros);
  snd_pcm_uframes_t nBuffer = 0;
  snd_pcm_uframes_t nPeriod = 0;
  if (nError == 0) nError = snd_pcm_get_params(pPcm, &nBuffer, &nPeriod);
  if (nError < 0) {
    strReason = snd_strerror(nError);
    snd_pcm_close(pPcm);
    return false;
  }
  m_pPcm = pPcm;
  m_nBufferFrames = static_cast<int64_t>(nBuffer);
  m_bCanPause = QueryCanPause(pPcm);
  m_nWritten = m_nPlayed = 0;
  m_bFull = m_bBroken = false;
  return true;
}

void CAlsaDevice::CloseDevice() {
  if (!m_pPcm) return;
  snd_pcm_drop(m_pPcm);
  snd_pcm_close(m_pPcm);
  m_pPcm = nullptr;
}

bool CAlsaDevice::Recover(long nError) {
  // An underrun means the PCM ran dry: all that was written has been played.
  if (nError == -EPIPE) m_nPlayed = m_nWritten;
  if (nError == -EAGAIN) return true;
  if (snd_pcm_recover(m_pPcm, static_cast<int>(nError), 1) == 0) return true;
  m_bBroken = true;
  return false;
}

void CAlsaDevice::Feed(const std::deque<SEntry>& entries) {
  m_bFull = false;
  const uint16_t nAlign = m_wfx.nBlockAlign;
  for (const SEntry& entry : entries) {
    while (m_nWritten < entry.nEndFrame) {
      const uint8_t* pData =
          entry.pHeader->lpData + (m_nWritten - entry.nStartFrame) * static_cast<int64_t>(nAlign);
      const auto nFrames = static_cast<snd_pcm_uframes_t>(entry.nEndFrame - m_nWritten);
      const snd_pcm_sframes_t nDone = snd_pcm_writei(m_pPcm, pData, nFrames);
      if (nDone == -EAGAIN || nDone == 0) {
        m_bFull = true;
        return;
      }
      if (nDone < 0) {
        if (!Recover(nDone)) return;
        continue;
      }
      m_nWritten += nDone;
    }
  }
}

void CAlsaDevice::UpdatePlayed() {
  snd_pcm_sframes_t nAvail = 0;
  snd_pcm_sframes_t nDelay = 0;
  const int nError = snd_pcm_avail_delay(m_pPcm, &nAvail, &nDelay);
  if (nError < 0) {
    Recover(nError);
    return;
  }
  // The delay says what is still to be heard; the hardware pointer bounds it from above while a
  // sound server is still taking the first buffers and reports no delay yet.
  const int64_t nByDelay = m_nWritten - std::max<int64_t>(nDelay, 0);
  const int64_t nByPointer = m_nWritten - std::max<int64_t>(m_nBufferFrames - nAvail, 0);
  m_nPlayed = std::max(m_nPlayed, std::min(nByDelay, nByPointer));
}

int64_t CAlsaDevice::Pump(const std::deque<SEntry>& entries, int64_t nQueuedEnd) {
  if (!m_bBroken) Feed(entries);
  if (!m_bBroken) {
    // A stream that ends (or pauses) with less than a full PCM buffer would never reach the start
    // threshold; what is there plays now.
    if (m_nWritten == nQueuedEnd && m_nWritten > m_nPlayed &&
        snd_pcm_state(m_pPcm) == SND_PCM_STATE_PREPARED)
      snd_pcm_start(m_pPcm);
    UpdatePlayed();
  }
  // A PCM that failed for good (a sound server gone away) still returns every buffer, so nobody
  // waits for sound that will never be played.
  if (m_bBroken) m_nPlayed = m_nWritten = nQueuedEnd;
  m_nPlayed = std::min(m_nPlayed, m_nWritten);
  return m_nPlayed;
}

CAlsaDevice::Clock::time_point CAlsaDevice::NextPump(const std::deque<SEntry>& /*entries*/) {
  return Clock::now() + std::chrono::milliseconds(kWaitMs);
}

bool CAlsaDevice::WaitForDevice() {
  if (!m_bFull || m_bBroken) return false;
  snd_pcm_wait(m_pPcm, kWaitMs);
  return true;
}

void CAlsaDevice::DropDevice() {
  if (!m_bBroken) {
    snd_pcm_drop(m_pPcm);
    if (snd_pcm_prepare(m_pPcm) < 0) m_bBroken = true;
  }
  m_nWritten = m_nPlayed = 0;
  m_bFull = false;
}

void CAlsaDevice::PauseDevice(bool bPause) {
  if (m_bBroken || !m_bCanPause) return;  // without pause support the PCM plays out its buffer
  const snd_pcm_state_t state = snd_pcm_state(m_pPcm);
  if (bPause && state == SND_PCM_STATE_RUNNING) snd_pcm_pause(m_pPcm, 1);
  if (!bPause && state == SND_PCM_STATE_PAUSED) snd_pcm_pause(m_pPcm, 0);
}

std::string CAlsaDevice::LibraryVersion() {
  return snd_asoundlib_version();
}

}  // namespace zdx
