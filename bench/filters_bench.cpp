// The filters of a conversion, each run through a small system between a source and a sink that
// do nothing but move samples, so the figures are the filter's own cost plus the framework's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/block.h"
#include "core/buffer.h"
#include "decoders/decoder.h"
#include "encoders/encoder.h"
#include "filters/play_filter.h"
#include "filters/resampler.h"
#include "filters/wav_filter.h"
#include "jobs/decode_ahead.h"

namespace {

using zdx::SBlock;
using zdx::SBuffer;

// The count is of source frames whatever the rate: a 48000 Hz source covers 441000 / 48000 =
// 9.1875 s, not 10.
constexpr int32_t kFrames = 441000;  // 10 s at 44100 Hz per system run

// 16-bit PCM, so a frame takes 2 bytes per channel: stereo at 44100 Hz gives a block of 4 bytes
// and 176400 bytes per second.
zdx::WAVEFORMATEX Format(int nChannels, int nRate) {
  zdx::WAVEFORMATEX wfx{};
  wfx.wFormatTag = zdx::WAVE_FORMAT_PCM;
  wfx.nChannels = static_cast<uint16_t>(nChannels);
  wfx.nSamplesPerSec = static_cast<uint32_t>(nRate);
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = static_cast<uint16_t>(2 * nChannels);
  wfx.nAvgBytesPerSec = wfx.nBlockAlign * wfx.nSamplesPerSec;
  return wfx;
}

// Writes kFrames of a music-like signal as fast as the outputs take it.
class CSource : public zdx::CDecoder {
 public:
  // The signal is worked out once, here, so that Run only copies and the sines stay out of its
  // cost. The table holds 4096 frames and is repeated, with a jump at the wrap because the sines
  // do not end on a whole period there.
  CSource(int nChannels, int nRate) : CDecoder("bench") {
    m_wfx = Format(nChannels, nRate);
    for (size_t i = 0; i < m_left.size(); ++i) {
      const float t = static_cast<float>(i);
      m_left[i] = 0.4f * std::sin(t * 0.031f) + 0.2f * std::sin(t * 0.17f);
      m_right[i] = 0.4f * std::sin(t * 0.023f) + 0.2f * std::sin(t * 0.11f);
    }
  }
  void Run() override {
    const int32_t n = std::min(FreeFrames(), kFrames - m_nDone);
    // With frames still to write, a count of 0 means that the outputs are full; the source then
    // returns and tries again on a later call. It finishes only once all kFrames are out.
    if (n <= 0) {
      if (m_nDone >= kFrames) Finish();
      return;
    }
    const int32_t nAt = m_nDone % 4096;
    // A piece ends at the table's end at the latest: with 4000 frames done and room for 1000, nAt
    // is 4000 and 96 frames go out; the next call starts at index 0 again.
    const int32_t nPiece = std::min(n, 4096 - nAt);
    WriteFrames(m_left.data() + nAt, m_right.data() + nAt, nPiece);
    m_nDone += nPiece;
  }
  int32_t GetProgress() override { return m_nDone * 100 / kFrames; }
  int32_t GetDuration() override {
    // The product is 441000000, which still fits an int32_t; at 44100 Hz the result is 10000 ms.
    return kFrames * 1000 / static_cast<int32_t>(m_wfx.nSamplesPerSec);
  }

 private:
  std::vector<float> m_left = std::vector<float>(4096);
  std::vector<float> m_right = std::vector<float>(4096);
  int32_t m_nDone = 0;
};

// Reads everything pending, as an encoder does before its own work.
class CSink : public zdx::CEncoder {
 public:
  CSink(int nChannels, int nRate) : CEncoder(nullptr) { m_wfx = Format(nChannels, nRate); }
  void Run() override {
    // The cap keeps ReadFrames within the two member arrays, which hold kBufferSamples each.
    const int32_t n = std::min(PendingFrames(), zdx::kBufferSamples);
    if (n <= 0) {
      // The end of the input counts only when nothing is pending, so the last samples are read
      // before the sink finishes.
      if (InputEnded()) m_nState = zdx::STATE_FINISHED;
      return;
    }
    ReadFrames(m_left, m_right, n);
    // Nothing else uses the samples, so this keeps the compiler from dropping the reads as dead
    // work.
    benchmark::DoNotOptimize(m_left);
  }

 private:
  float m_left[zdx::kBufferSamples];
  float m_right[zdx::kBufferSamples];
};

class CBenchSystem : public zdx::SSystem {
 public:
  SBuffer* NewBuffer() {
    auto* pBuffer = new zdx::SRingBuffer(zdx::kBufferSamples);
    AddBuffer(pBuffer);
    return pBuffer;
  }
  // Writer and reader share one ring per channel. With any count but 2 only the first channel is
  // wired and the second pointers stay as the blocks set them.
  template <class W, class R>
  void Connect(W* pWriter, R* pReader, int nChannels) {
    pWriter->m_pOut0 = pReader->m_pIn0 = NewBuffer();
    if (nChannels == 2) pWriter->m_pOut1 = pReader->m_pIn1 = NewBuffer();
  }
};

// Runs one system per iteration; build() adds and wires the blocks.
void RunSystems(benchmark::State& state, const std::function<void(CBenchSystem&)>& build) {
  // Building and tearing down the system happen inside the timed loop, so their cost is part of
  // each figure.
  for (auto _ : state) {
    CBenchSystem system;
    build(system);
    system.Execute();
  }
  // Items are source frames, so the rates of all these benchmarks compare directly, even where a
  // filter changes the rate or the channel count.
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void Framework(benchmark::State& state) {
  RunSystems(state, [](CBenchSystem& s) {
    auto* pSrc = new CSource(2, 44100);
    auto* pSink = new CSink(2, 44100);
    s.Connect(pSrc, pSink, 2);
    s.AddBlock(pSrc);
    s.AddBlock(pSink);
  });
}
BENCHMARK(Framework)->Unit(benchmark::kMillisecond);

void PlayFilter(benchmark::State& state) {
  RunSystems(state, [](CBenchSystem& s) {
    auto* pSrc = new CSource(2, 44100);
    auto* pPlay = new zdx::CPlayFilter(Format(2, 44100), 0, 0, 0, 10000, false);
    auto* pSink = new CSink(2, 44100);
    s.Connect(pSrc, pPlay, 2);
    s.Connect(pPlay, pSink, 2);
    // The casts give the braced list one element type; pointers to different classes would not let
    // it be deduced.
    for (SBlock* p :
         {static_cast<SBlock*>(pSrc), static_cast<SBlock*>(pPlay), static_cast<SBlock*>(pSink)})
      s.AddBlock(p);
  });
}
BENCHMARK(PlayFilter)->Unit(benchmark::kMillisecond);

// Arg: output channels (2: gain on both sides; 1: stereo mixed down).
void WavFilter(benchmark::State& state) {
  const int nOut = static_cast<int>(state.range(0));
  RunSystems(state, [nOut](CBenchSystem& s) {
    auto* pSrc = new CSource(2, 44100);
    auto* pWav = new zdx::CWavFilter(Format(2, 44100), nOut, 80);
    auto* pSink = new CSink(nOut, 44100);
    // The filter's input is stereo for both arguments; only its output side changes, so with
    // Arg(1) the sink gets a single ring.
    s.Connect(pSrc, pWav, 2);
    s.Connect(pWav, pSink, nOut);
    for (SBlock* p :
         {static_cast<SBlock*>(pSrc), static_cast<SBlock*>(pWav), static_cast<SBlock*>(pSink)})
      s.AddBlock(p);
  });
}
BENCHMARK(WavFilter)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

// 48000 Hz stereo to 44100 Hz at the converter's high quality.
void Resampler(benchmark::State& state) {
  RunSystems(state, [](CBenchSystem& s) {
    auto* pSrc = new CSource(2, 48000);
    // 441000 frames in become about 405169 out (441000 * 44100 / 48000), while the item rate still
    // counts the input.
    auto* pRes = new zdx::CResampler(48000, 44100, true);
    auto* pSink = new CSink(2, 44100);
    s.Connect(pSrc, pRes, 2);
    s.Connect(pRes, pSink, 2);
    for (SBlock* p :
         {static_cast<SBlock*>(pSrc), static_cast<SBlock*>(pRes), static_cast<SBlock*>(pSink)})
      s.AddBlock(p);
  });
}
BENCHMARK(Resampler)->Unit(benchmark::kMillisecond);

// The hand-over through the helper thread, against Framework above.
void DecodeAhead(benchmark::State& state) {
  RunSystems(state, [](CBenchSystem& s) {
    // The source is handed to the wrapper and is neither connected nor added to the system itself;
    // the system sees only the wrapper as the sink's writer.
    auto* pAhead = new zdx::CDecodeAhead(new CSource(2, 44100));
    auto* pSink = new CSink(2, 44100);
    s.Connect(pAhead, pSink, 2);
    s.AddBlock(pAhead);
    s.AddBlock(pSink);
  });
}
// Part of the work runs on another thread, which the default CPU time of the main thread would
// miss; wall time covers both.
BENCHMARK(DecodeAhead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole chain of a conversion without codecs: play filter, wav filter, sink.
void ConversionChain(benchmark::State& state) {
  RunSystems(state, [](CBenchSystem& s) {
    auto* pSrc = new CSource(2, 44100);
    auto* pPlay = new zdx::CPlayFilter(Format(2, 44100), 0, 0, 0, 10000, false);
    auto* pWav = new zdx::CWavFilter(Format(2, 44100), 2, 100);
    auto* pSink = new CSink(2, 44100);
    // Three links of two channels each make six rings, so the samples are handed over three times
    // against once in Framework.
    s.Connect(pSrc, pPlay, 2);
    s.Connect(pPlay, pWav, 2);
    s.Connect(pWav, pSink, 2);
    for (SBlock* p : {static_cast<SBlock*>(pSrc), static_cast<SBlock*>(pPlay),
                      static_cast<SBlock*>(pWav), static_cast<SBlock*>(pSink)})
      s.AddBlock(p);
  });
}
BENCHMARK(ConversionChain)->Unit(benchmark::kMillisecond);

}  // namespace
