/*
 * Collects audio in memory: Open fixes the rate and channel count and starts an empty clip, then
 * each Run appends the frames it reads.
 */
#include "playback/pcm_clip.h"

namespace zdx {

bool CClipRecorder::Open(const WAVEFORMATEX& format) {
  if (format.nChannels < 1 || format.nChannels > 2 || format.nSamplesPerSec == 0) {
    SetLastErrorCode(EError::kPlaybackFormat);
    return false;
  }
  m_wfx = format;
  m_clip = SPcmClip{};
  m_clip.nSamplesPerSec = static_cast<int32_t>(format.nSamplesPerSec);
  m_clip.nChannels = static_cast<int16_t>(format.nChannels);
  SetLastErrorCode(EError::kOk);
  return true;
}

void CClipRecorder::Run() {
  const int32_t n = FramesToEncode();
  if (n == 0) return;
  ReadFrames(m_left, m_right, n);
  m_clip.left.insert(m_clip.left.end(), m_left, m_left + n);
  // The second input decides whether the right list grows, not the channel count given to Open.
  if (m_pIn1) m_clip.right.insert(m_clip.right.end(), m_right, m_right + n);
}

}  // namespace zdx
