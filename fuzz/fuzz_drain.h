// Runs an opened decoder to its end through a sink that discards the samples, the way a
// conversion would, so a fuzz target reaches every pass of Run().
#pragma once

#include <algorithm>

#include "decoders/decoder.h"
#include "encoders/encoder.h"
#include "engine/block.h"
#include "engine/buffer.h"

namespace zdx {

class CFuzzDrain : public CEncoder {
 public:
  explicit CFuzzDrain(int nChannels) : CEncoder(nullptr) {
    m_wfx.nChannels = static_cast<uint16_t>(nChannels);
  }
  void Run() override {
    const int32_t n = std::min(PendingFrames(), kBufferSamples);
    if (n <= 0) {
      if (InputEnded()) m_nState = STATE_FINISHED;
      return;
    }
    ReadFrames(m_left, m_right, n);
  }

 private:
  float m_left[kBufferSamples] = {};
  float m_right[kBufferSamples] = {};
};

// Takes ownership of pDecoder.
inline void DecodeToDrain(CDecoder* pDecoder) {
  if (!pDecoder->Open() || pDecoder->m_wfx.nChannels < 1) {
    pDecoder->GetDuration();
    delete pDecoder;
    return;
  }
  pDecoder->GetDuration();
  // Wider streams are refused before a conversion starts; their first two channels still decode.
  const int nChannels = pDecoder->m_wfx.nChannels == 1 ? 1 : 2;
  auto* pDrain = new CFuzzDrain(nChannels);
  SSystem system;
  pDecoder->m_pOut0 = pDrain->m_pIn0 = new SRingBuffer(kBufferSamples);
  system.AddBuffer(pDecoder->m_pOut0);
  if (nChannels == 2) {
    pDecoder->m_pOut1 = pDrain->m_pIn1 = new SRingBuffer(kBufferSamples);
    system.AddBuffer(pDecoder->m_pOut1);
  }
  system.AddBlock(pDecoder);
  system.AddBlock(pDrain);
  system.Execute();
}

}  // namespace zdx
