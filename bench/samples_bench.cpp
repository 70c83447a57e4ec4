// The per-sample paths every conversion crosses, timed alone so regressions show before they reach
// a whole conversion.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/buffer.h"
#include "core/pcm.h"
#include "encoders/enc_mp3.h"

namespace {

std::vector<float> Signal(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = 1.2f * std::sin(static_cast<float>(i) * 0.01f);
  return v;
}

// One writer and one reader moving irregular chunks through a 4096-sample ring.
void RingMoves(benchmark::State& state) {
  zdx::SRingBuffer ring(zdx::kBufferSamples);
  zdx::SBlock reader;
  ring.Reset();
  ring.GetPending(&reader) = 0;
  ring.m_pSlowest = &reader;
  const std::vector<float> in = Signal(4096);
  std::vector<float> out(4096);
  const int32_t n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    ring.Store(ring.Write(n), in.data(), n);
    ring.Load(ring.Read(n, &reader), out.data(), n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(RingMoves)->Arg(1152)->Arg(4096)->Arg(1000);

void ToPcm16(benchmark::State& state) {
  const std::vector<float> in = Signal(8192);
  std::vector<int16_t> out(in.size());
  for (auto _ : state) {
    for (size_t i = 0; i < in.size(); ++i) out[i] = zdx::FloatToPcm16(in[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(ToPcm16);

// The MP3 encoder's in-place quantiser (same results as FloatToPcm16, without floor and branches).
void Mp3Quantise(benchmark::State& state) {
  const std::vector<float> in = Signal(8192);
  std::vector<float> work(in.size());
  for (auto _ : state) {
    work = in;
    zdx::CEncMp3::QuantisePcm16(work.data(), static_cast<int32_t>(work.size()));
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(Mp3Quantise);

}  // namespace
