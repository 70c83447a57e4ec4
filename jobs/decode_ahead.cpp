#include "jobs/decode_ahead.h"

#include <memory>

#include "core/buffer.h"

namespace zdx {

CDecodeAhead::CDecodeAhead(CDecoder* pInner, int32_t nDurationMs)
    : CDecoder(pInner->m_strFileName.c_str()),
      m_stage(pInner->m_wfx.nChannels != 1 ? 2 : 1, kChunks),
      m_pInner(pInner) {
  m_wfx = pInner->m_wfx;
  m_nDurationMs = nDurationMs >= 0 ? nDurationMs : pInner->GetDuration();
  // The decoder's private outputs, which only the helper reads. Everything that can throw comes
  // before the decoder is adopted, which cannot: until then the caller keeps it.
  auto pRing0 = std::make_unique<SRingBuffer>(kBufferSamples);
  auto pRing1 = m_wfx.nChannels != 1 ? std::make_unique<SRingBuffer>(kBufferSamples) : nullptr;
  pInner->m_pOut0 = pRing0.get();
  pInner->m_pOut1 = pRing1.get();
  m_stage.SetTail(pRing0.get(), pRing1.get());
  m_stage.AdoptBuffer(pRing0.release());
  if (pRing1) m_stage.AdoptBuffer(pRing1.release());
  m_stage.SetProgressSource([pInner] { return pInner->GetProgress(); });
  m_stage.AdoptBlock(pInner);
}

void CDecodeAhead::Reset() {
  m_stage.m_pOut0 = m_pOut0;
  m_stage.m_pOut1 = m_pOut1;
  m_stage.Reset();
  m_nState = m_stage.m_nState;
}

void CDecodeAhead::Run() {
  m_stage.m_nState = STATE_RUNNING;
  m_stage.Run();
  if (m_stage.m_nState != STATE_RUNNING) m_nState = m_stage.m_nState;
}

void CDecodeAhead::Stop() {
  m_stage.Stop();
}

}  // namespace zdx
