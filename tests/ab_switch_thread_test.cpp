// The A/B switch: a flip joins the two clips without a click and keeps the place, the two sides
// are level-matched, a flip from another thread while the stream renders is safe; and a comparison
// through the control of a WAV with lame's MP3 of it, whose decoded length must equal the WAV's.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "playback/ab_switch.h"
#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"

namespace zdx {
namespace {

using test::Pcm;

constexpr int32_t kRate = 44100;

std::shared_ptr<SPcmClip> ClipOf(const Pcm& pcm) {
  auto pClip = std::make_shared<SPcmClip>();
  pClip->nSamplesPerSec = pcm.nRate;
  pClip->nChannels = static_cast<int16_t>(pcm.nChannels);
  for (size_t i = 0; i < pcm.Frames(); ++i) {
    pClip->left.push_back(pcm.At(i, 0));
    if (pcm.nChannels == 2) pClip->right.push_back(pcm.At(i, 1));
  }
  return pClip;
}

// A stereo tone whose phase and amplitude the cases vary, with optional noise: an "encoding" of
// the same tone that differs from it in level and detail.
Pcm Tone(double dPhase, float fAmp, float fNoise, size_t nFrames = kRate) {
  Pcm pcm;
  pcm.nChannels = 2;
  pcm.nRate = kRate;
  uint32_t nSeed = 12345;
  for (size_t i = 0; i < nFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    for (int c = 0; c < 2; ++c) {
      nSeed = nSeed * 1664525u + 1013904223u;
      const float fRandom = static_cast<float>(nSeed >> 8) / static_cast<float>(1u << 24) - 0.5f;
      pcm.samples.push_back(
          fAmp * static_cast<float>(std::sin(2.0 * M_PI * (440.0 + 110.0 * c) * t + dPhase)) +
          fNoise * fRandom);
    }
  }
  return pcm;
}

double RmsDb(const std::vector<float>& left, const std::vector<float>& right) {
  double dSum = 0.0;
  for (size_t i = 0; i < left.size(); ++i) dSum += left[i] * left[i] + right[i] * right[i];
  return 10.0 * std::log10(dSum / (2.0 * static_cast<double>(left.size())));
}

float LargestStep(const std::vector<float>& x, size_t nBegin, size_t nEnd) {
  float fMost = 0.0f;
  for (size_t i = nBegin + 1; i < nEnd && i < x.size(); ++i)
    fMost = std::max(fMost, std::abs(x[i] - x[i - 1]));
  return fMost;
}

// Renders the whole stream in blocks of nBlock, flipping to the other side before each block that
// starts at one of flipFrames.
struct SRendered {
  std::vector<float> left, right;
};
SRendered RenderWithFlips(CAbSwitch& ab, int32_t nBlock, const std::vector<int64_t>& flipFrames) {
  SRendered out;
  std::vector<float> l(static_cast<size_t>(nBlock)), r(static_cast<size_t>(nBlock));
  for (int64_t nFrame = 0; nFrame < ab.Frames(); nFrame += nBlock) {
    for (int64_t nFlip : flipFrames)
      if (nFlip == nFrame) ab.SetSource(1 - ab.Source());
    const int32_t n = ab.Render(nFrame, l.data(), r.data(), nBlock);
    out.left.insert(out.left.end(), l.begin(), l.begin() + n);
    out.right.insert(out.right.end(), r.begin(), r.begin() + n);
  }
  return out;
}

struct SFlipCase {
  const char* pszName;
  double dPhaseB;  // radians against A
  float fAmpA, fAmpB;
  float fNoiseB;
};

class AbFlip : public ::testing::TestWithParam<SFlipCase> {};

// A hard switch between these signals jumps by up to twice the amplitude, 20 to 30 times the
// largest step a 440 Hz tone makes; the fade keeps every step within what the two level-matched
// signals make themselves (a fade between two different waveforms adds a slope of its own, a few
// per cent at most). Outside the fades the stream is exactly one side, sample for sample at its
// own place.
TEST_P(AbFlip, JoinsWithoutAStepLargerThanTheSignalsAndKeepsThePlace) {
  const SFlipCase& c = GetParam();
  const auto pA = ClipOf(Tone(0.0, c.fAmpA, 0.0f));
  const auto pB = ClipOf(Tone(c.dPhaseB, c.fAmpB, c.fNoiseB));
  CAbSwitch ab(pA, pB);
  const int32_t nBlock = 512;
  const std::vector<int64_t> flips = {10 * nBlock, 40 * nBlock, 41 * nBlock};  // the last mid-fade
  const SRendered out = RenderWithFlips(ab, nBlock, flips);
  ASSERT_EQ(static_cast<int64_t>(out.left.size()), ab.Frames());

  const auto Gained = [&](const SPcmClip& clip, int32_t nSource) {
    std::vector<float> x = clip.left;
    for (float& f : x) f *= ab.Gain(nSource);
    return x;
  };
  const std::vector<float> a = Gained(*pA, 0), b = Gained(*pB, 1);
  const float fSignalStep = std::max(LargestStep(a, 0, a.size()), LargestStep(b, 0, b.size()));
  const size_t nFade = static_cast<size_t>(kRate * CAbSwitch::kCrossfadeMs / 1000);
  for (int64_t nFlip : flips) {
    const auto nAt = static_cast<size_t>(nFlip);
    EXPECT_LE(LargestStep(out.left, nAt - 64, nAt + 3 * nFade), fSignalStep * 1.05f)
        << "flip at " << nFlip;
  }
  // Between the first two flips: B alone, at the same frames as A would have been.
  for (size_t i = static_cast<size_t>(flips[0]) + nFade + 1; i < static_cast<size_t>(flips[1]); ++i)
    ASSERT_FLOAT_EQ(out.left[i], b[i]) << i;
  for (size_t i = 0; i < static_cast<size_t>(flips[0]); ++i) ASSERT_FLOAT_EQ(out.left[i], a[i]);
  // Three flips: B is heard at the end.
  EXPECT_FLOAT_EQ(out.left.back(), b.back());
}

INSTANTIATE_TEST_SUITE_P(Cases, AbFlip,
                         ::testing::Values(SFlipCase{"QuarterTurnApart", M_PI / 2, 0.5f, 0.5f,
                                                     0.0f},
                                           SFlipCase{"LouderNoisyCopy", 0.3, 0.3f, 0.6f, 0.02f},
                                           SFlipCase{"QuieterOpposite", M_PI, 0.8f, 0.2f, 0.0f}),
                         [](const auto& param) { return std::string(param.param.pszName); });

// Either side heard alone has the same RMS within 0.5 dB; the quieter keeps its level.
TEST(AbSwitch, MatchesTheLevelsByTurningTheLouderDown) {
  for (const float fAmpB : {0.1f, 0.5f, 0.9f}) {
    const auto pA = ClipOf(Tone(0.0, 0.5f, 0.0f));
    const auto pB = ClipOf(Tone(1.0, fAmpB, 0.01f));
    double dLevel[2];
    for (int32_t nSource = 0; nSource < 2; ++nSource) {
      CAbSwitch ab(pA, pB);
      ab.SetSource(nSource);
      const SRendered out = RenderWithFlips(ab, 4096, {});
      EXPECT_EQ(std::max(ab.Gain(0), ab.Gain(1)), 1.0f) << "only the louder is changed";
      // Past the fade a switch to B makes at the start.
      const size_t nSkip = 1024;
      dLevel[nSource] = RmsDb({out.left.begin() + nSkip, out.left.end()},
                              {out.right.begin() + nSkip, out.right.end()});
    }
    EXPECT_NEAR(dLevel[0], dLevel[1], 0.5) << "B at " << fAmpB;
  }
}

TEST(AbSwitch, RefusesAnotherSourceAndPairsOnlyEqualFormats) {
  const auto pA = ClipOf(Tone(0.0, 0.5f, 0.0f, 1000));
  auto pShort = ClipOf(Tone(0.0, 0.5f, 0.0f, 700));
  CAbSwitch ab(pA, pShort);
  EXPECT_EQ(ab.Frames(), 700) << "as long as the shorter";
  EXPECT_FALSE(ab.SetSource(2));
  EXPECT_FALSE(ab.SetSource(-1));
  EXPECT_EQ(ab.Source(), 0);
  std::vector<float> l(100), r(100);
  EXPECT_EQ(ab.Render(650, l.data(), r.data(), 100), 50);
  EXPECT_EQ(ab.Render(700, l.data(), r.data(), 100), 0);

  SPcmClip other = *pA;
  other.nSamplesPerSec = 48000;
  EXPECT_FALSE(CAbSwitch::CanPair(*pA, other));
  other = *pA;
  other.nChannels = 1;
  other.right.clear();
  EXPECT_FALSE(CAbSwitch::CanPair(*pA, other));
  EXPECT_TRUE(CAbSwitch::CanPair(*pA, *pShort));
}

// The lag of a delayed copy is found whichever way it goes, and Shift undoes it; a copy of other
// material gives none.
TEST(AbSwitch, FindsTheLagOfADelayedCopyAndShiftLinesItUp) {
  const auto pA = ClipOf(test::MakeMusic(kRate, kRate, 2));
  for (const int32_t nLag : {0, 1105, -300, 4000}) {
    SPcmClip b = *pA;
    CAbSwitch::Shift(b, -nLag);  // b now lies nLag behind a
    ASSERT_EQ(CAbSwitch::FindLag(*pA, b, 4096), nLag);
    CAbSwitch::Shift(b, nLag);
    // A copy that ran ahead lost its first frames; the silence in their place stays.
    const size_t nFrom = static_cast<size_t>(std::max(-nLag, 0));
    for (size_t i = nFrom; i < std::min<size_t>(b.left.size(), 20000); ++i)
      ASSERT_EQ(b.left[i], pA->left[i]) << "lag " << nLag << " frame " << i;
  }
  const auto pOther = ClipOf(Tone(0.0, 0.5f, 0.3f));
  EXPECT_EQ(CAbSwitch::FindLag(*pA, *pOther, 4096), 0);
}

// The host flips while the worker renders: every frame is one side, the other or a blend on the
// way, never torn (ThreadSanitizer watches the shared state).
TEST(AbSwitch, FlipsFromAnotherThreadWhileRendering) {
  CAbSwitch ab(ClipOf(Tone(0.0, 0.5f, 0.0f)), ClipOf(Tone(0.0, 0.5f, 0.0f)));
  std::atomic<bool> bDone{false};
  std::thread host([&] {
    for (int i = 0; !bDone.load(); ++i) {
      ab.SetSource(i & 1);
      std::this_thread::yield();
    }
  });
  const SRendered out = RenderWithFlips(ab, 256, {});
  bDone = true;
  host.join();
  // Both clips are the same tone, so whatever was flipped the stream is that tone.
  for (size_t i = 0; i < out.left.size(); ++i) ASSERT_NEAR(out.left[i], ab.Clip(0).left[i], 1e-5f);
}

// Through the control: a WAV and lame's MP3 of it, played as a pair on the null device.
class CompareThroughControl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("lame")) GTEST_SKIP() << "lame is not installed";
    setenv("ZENDRAFIX_AUDIO_DEVICE", "null", 1);
    m_strWav = m_dir.File("span.wav");
    m_strMp3 = m_dir.File("span.mp3");
    test::WriteWav(m_strWav, test::MakeMusic(kRate, kRate * 2, 2));
  }
  void Encode(int nKbps) {
    ASSERT_EQ(test::RunCommand("lame --silent --cbr -b " + std::to_string(nKbps) + " " + m_strWav +
                               " " + m_strMp3),
              0);
  }
  void Pump(int nMs) {
    for (int i = 0; i < nMs / 10; ++i) m_quillon.WaitMessages(10), m_quillon.ProcessMessages();
  }
  test::TempDir m_dir;
  std::string m_strWav, m_strMp3;
  CQuillon m_quillon;
};

// lame picks 32000 Hz for 96 kbit/s and 24000 Hz for 56: the comparison brings both back to
// 44100 Hz. At 24000 Hz the decoded MP3 still holds LAME's delay (576 + 529 frames at its rate),
// which the comparison finds by the content and takes out.
TEST_F(CompareThroughControl, LinesTheMp3UpWithTheInputAtTheInputsRate) {
  struct SCase {
    int nKbps;
    int32_t nLag;  // at 44100 Hz
  };
  for (const SCase& c : {SCase{96, 0}, SCase{192, 0}, SCase{56, (576 + 529) * 44100 / 24000}}) {
    Encode(c.nKbps);
    m_quillon.SetInputFile(m_strWav);
    m_quillon.SetCompareFile(m_strMp3);
    ASSERT_TRUE(m_quillon.PlayStart()) << m_quillon.JobErrorDesc();
    SCompareInfo info{};
    info.size = sizeof info;
    ASSERT_TRUE(m_quillon.GetCompareInfo(info));
    EXPECT_EQ(info.samples_per_sec, kRate);
    EXPECT_EQ(info.input_frames, kRate * 2);
    EXPECT_NEAR(info.compare_lag_frames, c.nLag, 2) << c.nKbps << " kbit/s";
    // Two seconds make whole frames at 32000 Hz too, so even the resampled length is exact.
    if (c.nLag == 0) {
      EXPECT_EQ(info.compare_frames, info.input_frames) << c.nKbps << " kbit/s";
    }
    EXPECT_EQ(info.frames, info.input_frames) << "the whole span is compared";
    EXPECT_NEAR(info.input_level_db + info.input_gain_db,
                info.compare_level_db + info.compare_gain_db, 0.5);
    EXPECT_EQ(std::max(info.input_gain_db, info.compare_gain_db), 0.0f);
    EXPECT_EQ(info.crossfade_ms, CAbSwitch::kCrossfadeMs);
    m_quillon.PlayStop();
    while (m_quillon.IsBusy()) m_quillon.WaitMessages(-1), m_quillon.ProcessMessages();
  }
}

TEST_F(CompareThroughControl, FlipsInPlaceWhilePlaying) {
  Encode(128);
  m_quillon.SetInputFile(m_strWav);
  m_quillon.SetCompareFile(m_strMp3);
  ASSERT_TRUE(m_quillon.PlayStart()) << m_quillon.JobErrorDesc();
  Pump(300);
  const int32_t nBefore = m_quillon.GetPlayPosition();
  ASSERT_TRUE(m_quillon.SetPlaySource(1));
  const int32_t nAfter = m_quillon.GetPlayPosition();
  EXPECT_EQ(m_quillon.PlaySource(), 1);
  // A flip does not restart or move the stream: the position goes on from where it was.
  EXPECT_GE(nAfter, nBefore);
  EXPECT_LE(nAfter - nBefore, 1000 * 4096 / kRate);
  EXPECT_FALSE(m_quillon.SetPlaySource(3));
  m_quillon.PlayStop();
  while (m_quillon.IsBusy()) m_quillon.WaitMessages(-1), m_quillon.ProcessMessages();
}

TEST_F(CompareThroughControl, RefusesAPairOfDifferentFormatsOrAMissingFile) {
  Encode(128);
  const std::string strMono = m_dir.File("mono.wav");
  test::WriteWav(strMono, test::MakeMusic(kRate, kRate, 1));
  m_quillon.SetInputFile(m_strWav);
  for (const std::string& strOther : {strMono, m_dir.File("missing.mp3")}) {
    m_quillon.SetCompareFile(strOther);
    EXPECT_FALSE(m_quillon.PlayStart()) << strOther;
    EXPECT_FALSE(m_quillon.IsBusy());
    EXPECT_NE(m_quillon.JobErrorCode(), EError::kOk);
    SCompareInfo info{};
    info.size = sizeof info;
    EXPECT_FALSE(m_quillon.GetCompareInfo(info));
  }
  EXPECT_EQ(m_quillon.JobErrorCode(), EError::kInputFile);
  m_quillon.SetCompareFile(strMono);
  EXPECT_FALSE(m_quillon.PlayStart());
  EXPECT_EQ(m_quillon.JobErrorCode(), EError::kPlaybackFormat);
}

}  // namespace
}  // namespace zdx
