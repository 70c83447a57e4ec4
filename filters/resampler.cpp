/*
 * Moves audio through three stages: input buffers to the interleaved staging area, staging area
 * through the converter to the pending values, pending values to the output buffers. Run makes one
 * trip per pass and stops early while older output still waits. When the input ends, m_bDraining
 * makes Process empty the staging area and then ask the converter for its tail; m_bDrained marks
 * that tail as complete, and the block finishes.
 */
#include "filters/resampler.h"

#include <algorithm>
#include <cstring>

namespace zdx {

CResampler::CResampler(int32_t nFromRate, int32_t nToRate, bool bStereo)
    : m_bStereo(bStereo), m_converter(nFromRate, nToRate, bStereo ? 2 : 1) {
  // Room for what a whole staging area becomes at this ratio, so one call takes all of it.
  const double fRatio = m_converter.IsValid() ? static_cast<double>(nToRate) / nFromRate : 0.0;
  // Counted in values, not frames. A ratio of 2 gives twice the staging area plus 1024 spare
  // values; small ratios and a refused one, taken as 0, fall back to 8192.
  const auto nCapacity = static_cast<size_t>(std::max(8192.0, fRatio * kStagingValues + 1024.0));
  m_pConverted.resize(nCapacity);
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

  // A new run must not inherit the converter's history, staged frames or the end marks of the
  // previous one.
  m_converter.Clear();
  m_nStaged = 0;
  m_nPendingHead = m_nPendingEnd = 0;
  m_bDraining = m_bDrained = false;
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
  // Staging holds 2 * kBufferSamples frames in mono and kBufferSamples in stereo, which is also
  // the most that m_left and m_right can take.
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

void CResampler::Process() {
  // Rewinding discards whatever is pending, so Process may run only after Flush has emptied the
  // range.
  m_nPendingHead = m_nPendingEnd = 0;
  if (!m_converter.IsValid()) {
    // A refused ratio drops its input and ends with nothing, so the blocks upstream never wait.
    m_nStaged = 0;
    m_bDrained = m_bDraining;
    return;
  }
  const int32_t nChannels = Channels();
  const size_t nRoom = m_pConverted.size() / static_cast<size_t>(nChannels);
  size_t nGenerated = 0;
  if (m_nStaged > 0) {
    size_t nUsed = 0;
    nGenerated = m_converter.Process(m_pStaging, static_cast<size_t>(m_nStaged),
                                     m_pConverted.data(), nRoom, &nUsed);
    const auto nTaken = static_cast<int32_t>(std::min(nUsed, static_cast<size_t>(m_nStaged)));
    if (nTaken > 0 && nTaken < m_nStaged) {
      // The unused rest moves to the front, where TakeInput appends behind it. Of 1000 stereo
      // frames with 900 taken, 100 frames or 200 values move; source and destination can overlap,
      // hence memmove.
      std::memmove(m_pStaging, m_pStaging + nTaken * nChannels,
                   sizeof(float) * static_cast<size_t>((m_nStaged - nTaken) * nChannels));
    }
    m_nStaged -= nTaken;
    // A converter that neither takes nor gives would hold a full staging area forever.
    if (nTaken == 0 && nGenerated == 0 && m_nStaged * nChannels == kStagingValues) m_nStaged = 0;
  } else if (m_bDraining) {
    // Reached only with an empty staging area, so the converter gets all input before it is told
    // of the end. The tail may take several passes; a call that yields nothing ends it.
    nGenerated = m_converter.Drain(m_pConverted.data(), nRoom);
    m_bDrained = nGenerated == 0;
  }
  m_nPendingEnd = static_cast<int32_t>(nGenerated) * nChannels;
}

void CResampler::Flush() {
  const int32_t nChannels = Channels();
  // Pending data is counted in values while the buffers count frames, so it is divided here and
  // multiplied back when the head advances.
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
  if (m_bDrained) {
    Finish();
    return;
  }
  if (!m_bDraining) TakeInput();
  // Nothing staged and the input still live: wait. While draining, Process must run even with
  // nothing staged, to fetch the tail.
  if (m_nStaged == 0 && !m_bDraining) return;
  Process();
  Flush();
  if (m_bDrained && PendingValues() == 0) Finish();
}

}  // namespace zdx
