#include "filters/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/blocks.h"

namespace zdx {
namespace {

using test::CTestSink;
using test::CTestSource;
using test::Pcm;

float Ratio(int nFrom, int nTo) {
  return static_cast<float>(nTo) / static_cast<float>(nFrom);
}

// Runs pcm through a CResampler to nOutRate and drains it.
Pcm Resample(const Pcm& pcm, int nOutRate, std::vector<int> sourceChunks = {},
             std::vector<int> sinkChunks = {}) {
  test::TestSystem sys;
  auto* pSource = new CTestSource(pcm, std::move(sourceChunks));
  auto* pResampler = new CResampler(Ratio(pcm.nRate, nOutRate), pcm.nChannels == 2);
  auto* pSink = new CTestSink(pcm.nChannels, nOutRate, std::move(sinkChunks));
  sys.Connect(pSource, pResampler, pcm.nChannels);
  sys.Connect(pResampler, pSink, pcm.nChannels);
  sys.RunBlocks({pSource, pResampler, pSink});
  EXPECT_EQ(sys.m_nState, STATE_FINISHED);
  return pSink->m_received;
}

// SNR of every channel of out against the ideal tones (amplitude 0.5, as MakeSines makes them)
// sampled at fRate, over the steady part between the fade-in and fade-out.
double SnrAgainstSines(const Pcm& out, const std::vector<double>& freqs, double fRate) {
  const auto nSkip = static_cast<size_t>(fRate / 50.0);
  double fSignal = 0.0, fNoise = 0.0;
  for (size_t i = nSkip; i + nSkip < out.Frames(); ++i) {
    for (size_t c = 0; c < freqs.size(); ++c) {
      const double fIdeal = 0.5 * std::sin(2.0 * M_PI * freqs[c] * static_cast<double>(i) / fRate);
      const double fError = static_cast<double>(out.At(i, static_cast<int>(c))) - fIdeal;
      fSignal += fIdeal * fIdeal;
      fNoise += fError * fError;
    }
  }
  return 10.0 * std::log10(fSignal / std::max(fNoise, 1e-30));
}

// Measured against the ideal tones at the output rate, every channel with its own frequency; the
// converter adds no delay, so frame i of the output is compared with the ideal at i. The ideal is
// sampled at the rate the float ratio really asks for (a few parts per billion off the nominal
// one, which over seconds would otherwise show up as phase drift, not as converter noise).
TEST(Resampler, SineKeepsItsShapeAndLength) {
  const struct {
    int nFrom, nTo;
    std::vector<double> freqs;
  } cases[] = {
      {44100, 48000, {1000.0, 5000.0}}, {48000, 44100, {1000.0, 5000.0}},
      {8000, 44100, {440.0}},           {8000, 44100, {440.0, 1500.0}},
      {44100, 8000, {440.0}},           {44100, 22050, {1000.0, 3000.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.nFrom << " -> " << c.nTo << ", " << c.freqs.size() << " ch");
    const size_t nSeconds = 2;
    const Pcm in = test::MakeSines(c.nFrom, nSeconds * static_cast<size_t>(c.nFrom), c.freqs);
    const Pcm out = Resample(in, c.nTo);
    ASSERT_EQ(out.nChannels, in.nChannels);
    const double fRate = c.nFrom * static_cast<double>(Ratio(c.nFrom, c.nTo));
    EXPECT_NEAR(static_cast<double>(out.Frames()), static_cast<double>(nSeconds) * c.nTo, 3.0);
    EXPECT_GT(SnrAgainstSines(out, c.freqs, fRate), 90.0);
  }
}

TEST(Resampler, RoundTripComesBackToTheInput) {
  const std::vector<double> freqs = {1000.0, 4000.0};
  const Pcm in = test::MakeSines(44100, 3 * 44100, freqs);
  const Pcm back = Resample(Resample(in, 48000), 44100);
  EXPECT_NEAR(static_cast<double>(back.Frames()), static_cast<double>(in.Frames()), 3.0);
  const double fRate =
      44100.0 * static_cast<double>(Ratio(44100, 48000)) * static_cast<double>(Ratio(48000, 44100));
  EXPECT_GT(SnrAgainstSines(back, freqs, fRate), 90.0);
}

// How the source offers its frames and how much room the sink gives never changes the result.
TEST(Resampler, OutputDoesNotDependOnChunking) {
  const struct {
    int nFrom, nTo, nChannels;
  } cases[] = {{44100, 48000, 2}, {8000, 44100, 1}, {48000, 22050, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nFrom << " -> " << c.nTo);
    const Pcm in = test::MakeMusic(c.nFrom, 50000, c.nChannels);
    const Pcm ref = Resample(in, c.nTo);
    for (const auto& [src, sink] : std::vector<std::pair<std::vector<int>, std::vector<int>>>{
             {{1, 4096, 77}, {}}, {{}, {1, 4096, 500}}, {{300}, {2000, 9}}}) {
      const Pcm out = Resample(in, c.nTo, src, sink);
      ASSERT_EQ(out.samples.size(), ref.samples.size());
      double fMaxDiff = 0.0;
      for (size_t i = 0; i < out.samples.size(); ++i)
        fMaxDiff = std::max(fMaxDiff, std::fabs(static_cast<double>(out.samples[i]) -
                                                static_cast<double>(ref.samples[i])));
      EXPECT_LT(fMaxDiff, 1e-6);
    }
  }
}

TEST(Resampler, RefusedRatiosAreKnownBeforehand) {
  const struct {
    double fRatio;
    bool bSupported;
  } cases[] = {{1.0, true},
               {5.5125, true},
               {1.0 / 256.0, true},
               {256.0, true},
               {257.0, false},
               {1.0 / 300.0, false},
               {0.0, false},
               {-1.0, false},
               {std::numeric_limits<double>::quiet_NaN(), false},
               {std::numeric_limits<double>::infinity(), false}};
  for (const auto& c : cases)
    EXPECT_EQ(CResampler::IsRatioSupported(c.fRatio), c.bSupported) << c.fRatio;
}

// A ratio the converter refuses still drains its input and finishes (with nothing), so the
// blocks upstream never wait forever.
TEST(Resampler, RefusedRatioFinishesEmpty) {
  for (bool bStereo : {false, true}) {
    test::TestSystem sys;
    const Pcm in = test::MakeSines(
        1000, 20000, bStereo ? std::vector<double>{10.0, 20.0} : std::vector<double>{10.0});
    auto* pSource = new CTestSource(in);
    auto* pResampler = new CResampler(300.0f, bStereo);
    auto* pSink = new CTestSink(in.nChannels, 300000);
    sys.Connect(pSource, pResampler, in.nChannels);
    sys.Connect(pResampler, pSink, in.nChannels);
    sys.RunBlocks({pSource, pResampler, pSink});
    EXPECT_EQ(sys.m_nState, STATE_FINISHED);
    EXPECT_TRUE(pSink->m_received.samples.empty());
  }
}

// A block driven by hand, so the test can stop it in the middle of the stream and reset it.
class ResamplerRig {
 public:
  ResamplerRig(float fRatio, bool bStereo) : m_resampler(fRatio, bStereo) {
    m_resampler.m_pIn0 = &m_in0;
    m_resampler.m_pOut0 = &m_out0;
    if (bStereo) {
      m_resampler.m_pIn1 = &m_in1;
      m_resampler.m_pOut1 = &m_out1;
    }
  }

  // What the system's reset does for this block and its buffers.
  void Reset() {
    m_in0.m_nState = m_in1.m_nState = STATE_READY;
    m_resampler.m_nState = STATE_RESETTING;
    m_resampler.Reset();
    ASSERT_EQ(m_resampler.m_nState, STATE_READY);
    m_resampler.m_nState = STATE_RUNNING;
    for (SBuffer* pBuffer : {&m_in0, &m_in1, &m_out0, &m_out1}) {
      pBuffer->Reset();
      pBuffer->m_nState = STATE_LIVE;
    }
    for (SBuffer* pOut : {&m_out0, &m_out1}) {
      pOut->GetPending(&m_reader) = 0;
      pOut->m_pSlowest = &m_reader;
    }
  }

  // Feeds frames (the same values on both sides), ends the input when bEnd, runs until the block
  // finished or stalls, and returns channel 0 of what came out.
  std::vector<float> Feed(const std::vector<float>& frames, bool bEnd) {
    std::vector<float> out;
    size_t nFed = 0;
    for (int nIdle = 0; nIdle < 4 && m_resampler.m_nState == STATE_RUNNING;) {
      const size_t n = std::min<size_t>(frames.size() - nFed, static_cast<size_t>(m_in0.GetFree()));
      const auto n32 = static_cast<int32_t>(n);
      if (n > 0) {
        m_in0.Store(m_in0.Write(n32), frames.data() + nFed, n32);
        m_in1.Store(m_in1.Write(n32), frames.data() + nFed, n32);
        nFed += n;
      }
      if (nFed == frames.size() && bEnd) m_in0.m_nState = m_in1.m_nState = STATE_END;
      m_resampler.Run();
      const int32_t nOut = m_out0.GetPending(&m_reader);
      nIdle = (n == 0 && nOut == 0) ? nIdle + 1 : 0;
      if (nOut > 0) {
        std::vector<float> chunk(static_cast<size_t>(nOut));
        m_out0.Load(m_out0.Read(nOut, &m_reader), chunk.data(), nOut);
        m_out1.Read(nOut, &m_reader);
        out.insert(out.end(), chunk.begin(), chunk.end());
      }
    }
    return out;
  }

  // Writes what fits of frames and runs the block once, leaving its output unread.
  void Push(const std::vector<float>& frames) {
    const auto n = std::min(static_cast<int32_t>(frames.size()), m_in0.GetFree());
    m_in0.Store(m_in0.Write(n), frames.data(), n);
    m_in1.Store(m_in1.Write(n), frames.data(), n);
    m_resampler.Run();
  }

  CResampler m_resampler;

 private:
  SRingBuffer m_in0{kBufferSamples}, m_in1{kBufferSamples}, m_out0{0}, m_out1{0};
  SBlock m_reader;
};

TEST(Resampler, ResetLeavesNothingBehind) {
  for (bool bStereo : {false, true}) {
    ResamplerRig rig(Ratio(8000, 44100), bStereo);
    rig.Reset();
    // Full-scale noise-like input, left in the converter's history and pending output.
    std::vector<float> loud(20000);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i * 7919 % 13) < 6 ? 0.9f : -0.9f;
    EXPECT_FALSE(rig.Feed(loud, false).empty());
    // Stopped in the middle: input staged, converted output waiting for room.
    rig.Push(loud);
    rig.Push(loud);
    EXPECT_EQ(rig.m_resampler.m_nState, STATE_RUNNING);

    rig.Reset();
    const std::vector<float> silence(8000, 0.0f);
    const std::vector<float> out = rig.Feed(silence, true);
    EXPECT_EQ(rig.m_resampler.m_nState, STATE_FINISHED);
    EXPECT_NEAR(static_cast<double>(out.size()), 44100.0, 3.0);
    for (float f : out) ASSERT_EQ(f, 0.0f);
  }
}

}  // namespace
}  // namespace zdx
