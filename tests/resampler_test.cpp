#include "filters/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/blocks.h"

namespace zdx {
namespace {

using test::CTestSink;
using test::CTestSource;
using test::Pcm;

// Runs pcm through a CResampler to nOutRate and drains it.
Pcm Resample(const Pcm& pcm, int nOutRate, std::vector<int> sourceChunks = {},
             std::vector<int> sinkChunks = {}) {
  test::TestSystem sys;
  auto* pSource = new CTestSource(pcm, std::move(sourceChunks));
  auto* pResampler = new CResampler(pcm.nRate, nOutRate, pcm.nChannels == 2);
  auto* pSink = new CTestSink(pcm.nChannels, nOutRate, std::move(sinkChunks));
  sys.Connect(pSource, pResampler, pcm.nChannels);
  sys.Connect(pResampler, pSink, pcm.nChannels);
  sys.RunBlocks({pSource, pResampler, pSink});
  EXPECT_EQ(sys.m_nState, STATE_FINISHED);
  return pSink->m_received;
}

size_t ExactLength(size_t nFrames, int nFrom, int nTo) {
  return static_cast<size_t>(std::llround(static_cast<double>(nFrames) * nTo / nFrom));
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
// converter adds no delay, so frame i of the output is compared with the ideal at i.
TEST(Resampler, SineKeepsItsShapeAndExactLength) {
  const struct {
    int nFrom, nTo;
    std::vector<double> freqs;
  } cases[] = {
      {44100, 48000, {1000.0, 5000.0}},
      {48000, 44100, {1000.0, 5000.0}},
      {8000, 44100, {440.0}},
      {8000, 44100, {440.0, 1500.0}},
      {44100, 8000, {440.0}},
      {44100, 22050, {1000.0, 3000.0}},
      {96000, 44100, {1000.0, 15000.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.nFrom << " -> " << c.nTo << ", " << c.freqs.size() << " ch");
    // An odd length, so the last frame's rounding shows.
    const size_t nFrames = 2 * static_cast<size_t>(c.nFrom) + 7;
    const Pcm in = test::MakeSines(c.nFrom, nFrames, c.freqs);
    const Pcm out = Resample(in, c.nTo);
    ASSERT_EQ(out.nChannels, in.nChannels);
    EXPECT_EQ(out.Frames(), ExactLength(nFrames, c.nFrom, c.nTo));
    EXPECT_GT(SnrAgainstSines(out, c.freqs, c.nTo), 95.0);
  }
}

// round(n x to / from) whatever n, down to streams shorter than the converter's filter.
TEST(Resampler, OutputLengthIsExactForAnyInputLength) {
  const struct {
    int nFrom, nTo, nChannels;
  } rates[] = {{44100, 48000, 2}, {48000, 44100, 1}, {11025, 48000, 2}, {96000, 8000, 1}};
  for (const auto& r : rates) {
    for (size_t nFrames : {size_t{0}, size_t{1}, size_t{2}, size_t{13}, size_t{4095}, size_t{4096},
                           size_t{4097}, size_t{44101}}) {
      SCOPED_TRACE(testing::Message() << r.nFrom << " -> " << r.nTo << ", " << nFrames);
      const Pcm in = test::MakeMusic(r.nFrom, nFrames, r.nChannels);
      EXPECT_EQ(Resample(in, r.nTo, {777}).Frames(), ExactLength(nFrames, r.nFrom, r.nTo));
    }
  }
}

// The power of x at fFreq, summed over Hann-windowed segments of fSegment seconds (0.1 s:
// whole numbers of samples at 44.1 and 48 kHz, 10 Hz bins).
double PowerAt(const Pcm& x, int nChannel, double fFreq, double fSegment) {
  const auto nLength = static_cast<size_t>(std::llround(fSegment * x.nRate));
  const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * fFreq / x.nRate);
  double fPower = 0.0;
  for (size_t nStart = 0; nStart + nLength <= x.Frames(); nStart += nLength) {
    std::complex<double> sum = 0.0, turn = 1.0;
    for (size_t i = 0; i < nLength; ++i) {
      const double fWindow =
          0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(nLength));
      sum += fWindow * static_cast<double>(x.At(nStart + i, nChannel)) * turn;
      turn *= step;
    }
    fPower += std::norm(sum);
  }
  return fPower;
}

// The level of out at fOutFreq against that of in at fInFreq, in dB. A tone's and a white
// spectrum's segment power both grow with the square of the segment's length in samples, hence
// the rates' ratio squared.
double GainDb(const Pcm& in, double fInFreq, const Pcm& out, double fOutFreq, int nChannel) {
  const double fRates = static_cast<double>(in.nRate) / out.nRate;
  return 10.0 * std::log10(PowerAt(out, nChannel, fOutFreq, 0.1) * fRates * fRates /
                           PowerAt(in, nChannel, fInFreq, 0.1));
}

// A signal as loud in every band: white noise, or a sweep from 20 Hz to 21.5 kHz (a different
// one on each side, so a swap shows).
Pcm MakeBroadband(bool bSweep, int nRate, double fSeconds) {
  Pcm pcm{2, nRate, {}};
  const auto nFrames = static_cast<size_t>(fSeconds * nRate);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  const double fRise = std::log(21500.0 / 20.0);
  for (size_t i = 0; i < nFrames; ++i) {
    const double t = static_cast<double>(i) / nRate;
    for (const double fDirection : {1.0, -1.0}) {
      // A logarithmic sweep's phase: 2 pi f0 T / k (e^(k t / T) - 1), up on the left, down on the
      // right.
      const double tt = fDirection > 0 ? t : fSeconds - t;
      const double fPhase =
          2.0 * M_PI * 20.0 * fSeconds / fRise * (std::exp(fRise * tt / fSeconds) - 1.0);
      pcm.samples.push_back(bSweep ? 0.5f * static_cast<float>(std::sin(fPhase)) : noise(random));
    }
  }
  return pcm;
}

// The top octave stays: within 0.1 dB to 20 kHz both ways between 44.1 and 48 kHz, measured on
// noise and on a sweep (gain = output power / input power over the same stretches of time).
TEST(Resampler, FlatTo20kHz) {
  for (const bool bSweep : {false, true}) {
    for (const auto& [nFrom, nTo] : {std::pair{48000, 44100}, std::pair{44100, 48000}}) {
      SCOPED_TRACE(testing::Message() << (bSweep ? "sweep " : "noise ") << nFrom << " -> " << nTo);
      const Pcm in = MakeBroadband(bSweep, nFrom, 8.0);
      const Pcm out = Resample(in, nTo);
      for (const double fFreq : {1000.0, 10000.0, 18000.0, 20000.0}) {
        for (int nChannel : {0, 1}) {
          EXPECT_NEAR(GainDb(in, fFreq, out, fFreq, nChannel), 0.0, 0.1)
              << fFreq << " Hz, channel " << nChannel;
        }
      }
    }
  }
}

// What lies above the lower rate's Nyquist frequency does not fold back into the band: a 23 kHz
// tone at 48 kHz must not reappear at 21.1 kHz after 44.1 kHz, nor a 21 kHz tone's image at
// 23.1 kHz after 44.1 -> 48 kHz.
TEST(Resampler, AliasesStayBelowMinus100dB) {
  const struct {
    int nFrom, nTo;
    double fTone, fAlias;
  } cases[] = {{48000, 44100, 23000.0, 21100.0}, {44100, 48000, 21000.0, 23100.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nFrom << " -> " << c.nTo);
    const Pcm in = test::MakeSines(c.nFrom, 2 * static_cast<size_t>(c.nFrom), {c.fTone});
    const Pcm out = Resample(in, c.nTo);
    EXPECT_LT(GainDb(in, c.fTone, out, c.fAlias, 0), -100.0);
  }
}

TEST(Resampler, RoundTripComesBackToTheInput) {
  const std::vector<double> freqs = {1000.0, 4000.0};
  const Pcm in = test::MakeSines(44100, 3 * 44100, freqs);
  const Pcm back = Resample(Resample(in, 48000), 44100);
  EXPECT_EQ(back.Frames(), in.Frames());
  EXPECT_GT(SnrAgainstSines(back, freqs, 44100.0), 100.0);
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
    auto* pResampler = new CResampler(1000, 300000, bStereo);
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
  ResamplerRig(int nFrom, int nTo, bool bStereo) : m_resampler(nFrom, nTo, bStereo) {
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
    ResamplerRig rig(8000, 44100, bStereo);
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
    EXPECT_EQ(out.size(), 44100u);
    for (float f : out) ASSERT_EQ(f, 0.0f);
  }
}

}  // namespace
}  // namespace zdx
