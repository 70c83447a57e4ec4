// Shared by the decoder fuzz targets: open, then run the decoder into a sink until it finishes.
#pragma once

#include "core/block.h"
#include "core/buffer.h"
#include "decoders/decoder.h"

namespace zdx::fuzz {

// Takes ownership of pDecoder. A decoder that never finishes would hang the fuzzer, which reports
// it as a timeout: exactly the fault we want to see.
inline void DecodeToEnd(CDecoder* pDecoder) {
  class CDrain : public SBlock {
   public:
    void Reset() override {
      for (SBuffer* pIn : {m_pIn0, m_pIn1}) {
        if (!pIn) continue;
        if (pIn->m_nState != STATE_READY) return;
        pIn->GetPending(this) = 0;
        pIn->m_pSlowest = this;
      }
      m_nState = STATE_READY;
    }
    void Run() override {
      bool bEnded = false;
      for (SBuffer* pIn : {m_pIn0, m_pIn1}) {
        if (!pIn) continue;
        const int32_t n = pIn->GetPending(this);
        if (n > 0) pIn->Read(n, this);
        if (n <= 0 && pIn->m_nState != STATE_LIVE) bEnded = true;
      }
      if (bEnded) m_nState = STATE_FINISHED;
    }
    SBuffer* m_pIn0 = nullptr;
    SBuffer* m_pIn1 = nullptr;
  };

  SSystem system;
  system.AddBlock(pDecoder);
  if (!pDecoder->Open() || pDecoder->m_wfx.nChannels < 1 || pDecoder->m_wfx.nChannels > 2) return;
  pDecoder->GetDuration();
  auto* pDrain = new CDrain;
  pDrain->m_bSink = true;
  pDecoder->m_pOut0 = pDrain->m_pIn0 = new SRingBuffer(kBufferSamples);
  system.AddBuffer(pDecoder->m_pOut0);
  if (pDecoder->m_wfx.nChannels == 2) {
    pDecoder->m_pOut1 = pDrain->m_pIn1 = new SRingBuffer(kBufferSamples);
    system.AddBuffer(pDecoder->m_pOut1);
  }
  system.AddBlock(pDrain);
  try {
    system.Execute();
  } catch (const SResetError&) {
  }
}

}  // namespace zdx::fuzz
