#include "filters/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zdx {

CResampler::CResampler(float fRatio, bool bStereo)
    : m_bStereo(bStereo), m_fRatio(fRatio), m_bRatioValid(IsRatioSupported(fRatio)) {
  // Room for a whole staging area at the given ratio, the filter's tail included.
  const float fWanted = m_bRatioValid ? fRatio * 8192.0f + 1000.0f : 0.0f;
  const auto nCapacity = static_cast<size_t>(std::max(8192.0, static_cast<double>(fWanted)));
  m_pConverted.resize(nCapacity);
}

CResampler::~CResampler() {
  if (m_pSrc) src_delete(m_pSrc);
}

bool CResampler::IsRatioSupported(double fRatio) {
  return std::isfinite(fRatio) && fRatio > 0.0 && src_is_valid_ratio(fRatio) != 0;
}

void CResampler::Reset() {
  if (!m_pIn0 || !m_pOut0) return;
  if (m_bStereo && (!m_pIn1 || !m_pOut1)) return;
  if (m_pIn0->m_nState != STATE_READY) return;
  if (m_bStereo && m_pIn1->m_nState != STATE_READY) return;

  for (SBuffer* pIn : {m_pIn0, m_bStereo ? m_pIn1 : nullptr}) {
    if (!pIn) continue;
    pIn->GetPending(this) = 0;
    pIn->m_pSlowest = this;
  }
  for (SBuffer* pOut : {m_pOut0, m_bStereo ? m_pOut1 : nullptr}) {
    if (!pOut) continue;
    if (pOut->m_nSize != kBufferSamples) pOut->m_nSize = kBufferSamples;
    pOut->m_nState = STATE_READY;
  }

  if (m_pSrc) {
    src_reset(m_pSrc);
  } else {
    // A converter that cannot be created leaves m_pSrc null: the block then drops its input and
    // finishes with it, like a refused ratio.
    int nError = 0;
    m_pSrc = src_new(SRC_SINC_FASTEST, Channels(), &nError);
  }
  m_nStaged = 0;
  m_nPendingHead = m_nPendingEnd = 0;
  m_bDraining = false;
  m_nState = STATE_READY;
}

void CResampler::Finish() {
  m_pOut0->m_nState = STATE_END;
  if (m_bStereo) m_pOut1->m_nState = STATE_END;
  m_nState = STATE_FINISHED;
}

void CResampler::TakeInput() {
  int32_t nAvail = m_pIn0->GetPending(this);
  if (m_bStereo) nAvail = std::min(nAvail, m_pIn1->GetPending(this));
  if (nAvail <= 0) {
    const bool bLive =
        m_pIn0->m_nState == STATE_LIVE && (!m_bStereo || m_pIn1->m_nState == STATE_LIVE);
    if (!bLive) m_bDraining = true;
    return;
  }
  const int32_t n = std::min(nAvail, kStagingValues / Channels() - m_nStaged);
  if (n <= 0) return;
  float* pDst = m_pStaging + m_nStaged * Channels();
  if (!m_bStereo) {
    m_pIn0->Load(m_pIn0->Read(n, this), pDst, n);
  } else {
    m_pIn0->Load(m_pIn0->Read(n, this), m_left, n);
    m_pIn1->Load(m_pIn1->Read(n, this), m_right, n);
    for (int32_t k = 0; k < n; ++k) {
      pDst[2 * k] = m_left[k];
      pDst[2 * k + 1] = m_right[k];
    }
  }
  m_nStaged += n;
}

long CResampler::Process() {
  if (!m_pSrc || !m_bRatioValid) {
    m_nStaged = 0;
    return 0;
  }
  const int32_t nChannels = Channels();
  m_srcData.data_in = m_pStaging;
  m_srcData.input_frames = m_nStaged;
  m_srcData.data_out = m_pConverted.data();
  m_srcData.output_frames = static_cast<long>(m_pConverted.size()) / nChannels;
  m_srcData.end_of_input = m_bDraining ? 1 : 0;
  m_srcData.src_ratio = static_cast<double>(m_fRatio);
  if (src_process(m_pSrc, &m_srcData) != 0) {
    m_nStaged = 0;
    return 0;
  }
  const auto nUsed = static_cast<int32_t>(m_srcData.input_frames_used);
  const long nGenerated = m_srcData.output_frames_gen;
  if (nUsed > 0 && nUsed < m_nStaged) {
    std::memmove(m_pStaging, m_pStaging + nUsed * nChannels,
                 sizeof(float) * static_cast<size_t>((m_nStaged - nUsed) * nChannels));
  }
  m_nStaged -= std::min(nUsed, m_nStaged);
  // A converter that neither takes nor gives would hold a full staging area forever.
  if (nUsed == 0 && nGenerated == 0 && m_nStaged * nChannels == kStagingValues) m_nStaged = 0;
  m_nPendingHead = 0;
  m_nPendingEnd = static_cast<int32_t>(nGenerated) * nChannels;
  return nGenerated;
}

void CResampler::Flush() {
  const int32_t nChannels = Channels();
  int32_t n = std::min({PendingValues() / nChannels, m_pOut0->GetFree(), kBufferSamples});
  if (m_bStereo) n = std::min(n, m_pOut1->GetFree());
  if (n <= 0) return;
  const float* pSrc = m_pConverted.data() + m_nPendingHead;
  if (!m_bStereo) {
    m_pOut0->Store(m_pOut0->Write(n), pSrc, n);
  } else {
    for (int32_t k = 0; k < n; ++k) {
      m_left[k] = pSrc[2 * k];
      m_right[k] = pSrc[2 * k + 1];
    }
    m_pOut0->Store(m_pOut0->Write(n), m_left, n);
    m_pOut1->Store(m_pOut1->Write(n), m_right, n);
  }
  m_nPendingHead += n * nChannels;
}

void CResampler::Run() {
  Flush();
  // The encoder lags: leave the input where it is, so the blocks upstream wait for room.
  if (PendingValues() > 0) return;
  if (!m_bDraining) TakeInput();
  if (m_nStaged == 0 && !m_bDraining) return;
  const long nGenerated = Process();
  Flush();
  if (m_bDraining && m_nStaged == 0 && nGenerated == 0 && PendingValues() == 0) Finish();
}

}  // namespace zdx
