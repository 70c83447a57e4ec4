// The MP3 decoder fed arbitrary bytes through a block system up to a discarding sink: it must
// finish without crashing, hanging or writing past the room it was given.
#include <algorithm>
#include <cstdint>

#include "core/block.h"
#include "core/buffer.h"
#include "decoders/dec_mp3_mad.h"
#include "encoders/encoder.h"
#include "fuzz/fuzz_file.h"

namespace {

class CDiscardSink : public zdx::CEncoder {
 public:
  explicit CDiscardSink(uint16_t nChannels) : CEncoder(nullptr) { m_wfx.nChannels = nChannels; }
  void Run() override {
    // Odd amounts leave odd room for the decoder.
    const int32_t n = std::min(PendingFrames(), 1 + m_nPass++ % 1500);
    if (n <= 0) {
      if (InputEnded()) m_nState = zdx::STATE_FINISHED;
      return;
    }
    ReadFrames(m_left, m_right, n);
  }

 private:
  int32_t m_nPass = 0;
  float m_left[zdx::kBufferSamples];
  float m_right[zdx::kBufferSamples];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  FuzzFile file(pData, nSize, ".mp3");
  if (!file.Ok()) return 0;
  auto* pDecoder = new zdx::CDecMp3Mad(file.Path());
  if (!pDecoder->Open()) {
    delete pDecoder;
    return 0;
  }
  const uint16_t nChannels = pDecoder->m_wfx.nChannels;
  auto* pSink = new CDiscardSink(nChannels);
  zdx::SSystem system;
  system.AddBlock(pDecoder);
  system.AddBlock(pSink);
  pDecoder->m_pOut0 = pSink->m_pIn0 = new zdx::SRingBuffer(zdx::kBufferSamples);
  system.AddBuffer(pDecoder->m_pOut0);
  if (nChannels == 2) {
    pDecoder->m_pOut1 = pSink->m_pIn1 = new zdx::SRingBuffer(zdx::kBufferSamples);
    system.AddBuffer(pDecoder->m_pOut1);
  }
  system.Execute();
  if (system.m_nState != zdx::STATE_FINISHED) __builtin_trap();
  return 0;
}
