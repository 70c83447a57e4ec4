/*
 * Copies each block from the inputs into m_left and m_right, applies gain and any downmix there,
 * and writes the result to the outputs. Run handles at most kBufferSamples frames per pass and
 * holds nothing over to the next. Reset must have accepted the wiring first, since Run does not
 * check the pointers.
 */
#include "filters/wav_filter.h"

#include <algorithm>

namespace zdx {

CWavFilter::CWavFilter(const WAVEFORMATEX& wfx, int32_t nOutChannels, int32_t nVolumePercent)
    : m_wfx(wfx),
      m_nOutChannels(nOutChannels),
      m_bRemix(nOutChannels != wfx.nChannels),
      // Computed in double so that 100 % is exactly 1.0 and a copy stays bit-exact.
      m_fGain(static_cast<float>(nVolumePercent * 0.01)) {}

void CWavFilter::Reset() {
  if (!m_pIn0 || !m_pOut0) return;
  if (StereoIn() && !m_pIn1) return;
  if (StereoOut() && !m_pOut1) return;
  if (m_pIn0->m_nState != STATE_READY) return;
  if (StereoIn() && m_pIn1->m_nState != STATE_READY) return;

  for (SBuffer* pIn : {m_pIn0, StereoIn() ? m_pIn1 : nullptr}) {
    if (!pIn) continue;
    pIn->GetPending(this) = 0;
    pIn->m_pSlowest = this;
  }
  for (SBuffer* pOut : {m_pOut0, StereoOut() ? m_pOut1 : nullptr}) {
    if (!pOut) continue;
    if (pOut->m_nSize != kBufferSamples) pOut->m_nSize = kBufferSamples;
    pOut->m_nState = STATE_READY;
  }
  m_nState = STATE_READY;
}

void CWavFilter::Finish() {
  m_pOut0->m_nState = STATE_END;
  if (StereoOut()) m_pOut1->m_nState = STATE_END;
  m_nState = STATE_FINISHED;
}

void CWavFilter::Run() {
  int32_t nAvail = m_pIn0->GetPending(this);
  if (StereoIn()) nAvail = std::min(nAvail, m_pIn1->GetPending(this));
  if (nAvail <= 0) {
    // Tested only with nothing pending, so frames still in the buffers go out before the outputs
    // are marked as ended.
    const bool bLive =
        m_pIn0->m_nState == STATE_LIVE && (!StereoIn() || m_pIn1->m_nState == STATE_LIVE);
    if (!bLive) Finish();
    return;
  }
  int32_t n = std::min({nAvail, m_pOut0->GetFree(), kBufferSamples});
  if (StereoOut()) n = std::min(n, m_pOut1->GetFree());
  // Without room downstream nothing has been read yet, so the input stays in its buffers for a
  // later pass.
  if (n <= 0) return;

  m_pIn0->Load(m_pIn0->Read(n, this), m_left, n);
  if (StereoIn()) m_pIn1->Load(m_pIn1->Read(n, this), m_right, n);

  const float fGain = m_fGain;
  if (StereoIn() && !StereoOut()) {
    // The mono value is the average of both sides times the gain: 0.5 and 0.25 at gain 1 give
    // 0.375. Halving keeps two loud sides from doubling the level.
    const float fHalf = fGain * 0.5f;
    for (int32_t k = 0; k < n; ++k) m_left[k] = (m_left[k] + m_right[k]) * fHalf;
  } else {
    for (int32_t k = 0; k < n; ++k) m_left[k] *= fGain;
    if (StereoIn()) {
      for (int32_t k = 0; k < n; ++k) m_right[k] *= fGain;
    }
  }

  // The meter sees the values after gain and downmix. It gets the left block for both sides unless
  // input and output are both stereo, as m_right holds no separate output signal otherwise.
  if (m_pMeter) m_pMeter->Feed(m_left, StereoOut() && StereoIn() ? m_right : m_left, n);
  m_pOut0->Store(m_pOut0->Write(n), m_left, n);
  // Mono spread to stereo carries the same values on both sides.
  if (StereoOut()) m_pOut1->Store(m_pOut1->Write(n), StereoIn() ? m_right : m_left, n);
}

}  // namespace zdx
