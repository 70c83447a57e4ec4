// The loudness meter and the gain tags made from it: a sine of known level reads as its level,
// whatever the block sizes; channels count as BS.1770 counts them; an album of tracks is their
// audio together; the tag texts round and clamp as players read them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/loudness_meter.h"
#include "tags/gain_tags.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

constexpr double kPi = 3.14159265358979323846;

// n frames of a 1 kHz sine, the same on both channels.
std::vector<float> Sine(int nRate, size_t nFrames, double fAmp) {
  std::vector<float> samples(nFrames);
  for (size_t i = 0; i < nFrames; ++i)
    samples[i] =
        static_cast<float>(fAmp * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(i) / nRate));
  return samples;
}

// Feeds the buffers in blocks of the sizes given, over and over.
void FeedInBlocks(CLoudnessMeter& meter, const std::vector<float>& left,
                  const std::vector<float>* pRight, const std::vector<int>& sizes) {
  size_t nDone = 0;
  for (size_t k = 0; nDone < left.size(); ++k) {
    const int n = std::min<int>(sizes[k % sizes.size()], static_cast<int>(left.size() - nDone));
    meter.Feed(left.data() + nDone, pRight ? pRight->data() + nDone : nullptr, n);
    nDone += static_cast<size_t>(n);
  }
}

TEST(LoudnessMeterTest, SineReadsAsItsLevelInAnyBlockSizes) {
  // A 1 kHz sine of amplitude A on both channels is 20 log10(A) LUFS (K-weighting is ~0 dB there
  // and the two channels make up the sine's 3 dB of mean square); on one channel, 3 dB less.
  const struct {
    int nRate;
    int nChannels;
    double fAmp;
    double fLufs;
    std::vector<int> blocks;
  } kCases[] = {
      {44100, 2, 0.1, -20.0, {4096}}, {44100, 2, 0.1, -20.0, {1, 7, 1023, 4096, 333}},
      {48000, 2, 0.5, -6.0, {480}},   {48000, 1, 0.1, -23.0, {4096, 17}},
      {22050, 1, 1.0, -3.0, {2048}},
  };
  for (const auto& kCase : kCases) {
    SCOPED_TRACE(std::to_string(kCase.nRate) + " Hz, " + std::to_string(kCase.nChannels) + " ch");
    const std::vector<float> sine =
        Sine(kCase.nRate, static_cast<size_t>(kCase.nRate) * 5, kCase.fAmp);
    CLoudnessMeter meter;
    ASSERT_TRUE(meter.Start(kCase.nRate, kCase.nChannels));
    FeedInBlocks(meter, sine, kCase.nChannels == 2 ? &sine : nullptr, kCase.blocks);
    const SLoudness result = meter.Result();
    ASSERT_TRUE(result.bMeasured);
    EXPECT_NEAR(result.fIntegratedLufs, kCase.fLufs, 0.05);
    EXPECT_NEAR(result.fRangeLu, 0.0, 0.1);  // a steady tone has no range
    EXPECT_NEAR(result.fSamplePeak, kCase.fAmp, 1e-3);
    // Between-sample peaks of a sine sampled well above its frequency stay at its amplitude.
    EXPECT_NEAR(result.TruePeakDbtp(), 20.0 * std::log10(kCase.fAmp), 0.1);
  }
}

TEST(LoudnessMeterTest, SilenceAndRefusedFormats) {
  CLoudnessMeter meter;
  EXPECT_FALSE(meter.Start(44100, 3));
  EXPECT_FALSE(meter.Start(0, 2));
  EXPECT_FALSE(meter.Result().bMeasured);
  ASSERT_TRUE(meter.Start(44100, 2));
  const std::vector<float> zeros(44100 * 2, 0.0f);
  meter.Feed(zeros.data(), zeros.data(), static_cast<int32_t>(zeros.size()));
  const SLoudness result = meter.Result();
  EXPECT_TRUE(result.bMeasured);
  EXPECT_TRUE(result.Silent());
  EXPECT_EQ(result.fSamplePeak, 0.0);
  EXPECT_TRUE(std::isinf(result.TruePeakDbtp()));
}

// An album is the tracks' audio as one programme, gated as one: not an average of their figures.
TEST(LoudnessMeterTest, AlbumIsTheTracksTogether) {
  const int nRate = 48000;
  const std::vector<float> loud = Sine(nRate, nRate * 4, 0.5);
  const std::vector<float> soft = Sine(nRate, nRate * 4, 0.05);
  CLoudnessMeter one, two, both;
  for (CLoudnessMeter* pMeter : {&one, &two, &both}) ASSERT_TRUE(pMeter->Start(nRate, 2));
  FeedInBlocks(one, loud, &loud, {4096});
  FeedInBlocks(two, soft, &soft, {4096});
  FeedInBlocks(both, loud, &loud, {4096});
  FeedInBlocks(both, soft, &soft, {4096});
  const double fAlbum = CLoudnessMeter::CombinedLufs({&one, &two});
  // -6 and -26 LUFS: the soft track lies below the relative gate (-10 LU), so the album is -6.
  EXPECT_NEAR(fAlbum, -6.0, 0.05);
  // Played in one go, the few blocks that straddle the join pass the gate too.
  EXPECT_NEAR(fAlbum, both.Result().fIntegratedLufs, 0.25);
  EXPECT_TRUE(std::isinf(CLoudnessMeter::CombinedLufs({})));
}

TEST(GainTagsTest, TextsAndContainers) {
  EXPECT_EQ(ReplayGainText(-18.0), "0.00 dB");
  EXPECT_EQ(ReplayGainText(-9.5), "-8.50 dB");
  EXPECT_EQ(ReplayGainText(-30.256), "12.26 dB");
  EXPECT_EQ(PeakText(0.98765432), "0.987654");
  // Q7.8: 256 steps a dB, relative to -23 LUFS, clamped to 16 bits.
  EXPECT_EQ(R128Text(-23.0), "0");
  EXPECT_EQ(R128Text(-10.0), "-3328");
  EXPECT_EQ(R128Text(-33.5), "2688");
  EXPECT_EQ(R128Text(-500.0), "32767");
  EXPECT_EQ(R128Text(200.0), "-32768");

  STags tags;
  tags.Set("REPLAYGAIN_TRACK_GAIN", "+9.99 dB");
  tags.Set("REPLAYGAIN_REFERENCE_LOUDNESS", "89 dB");
  tags.Set("R128_ALBUM_GAIN", "100");
  tags.Set("TITLE", "kept");
  RemoveGainTags(tags);
  ASSERT_EQ(tags.m_fields.size(), 1u);
  EXPECT_EQ(tags.Get("TITLE"), "kept");

  STags vorbis;
  EXPECT_TRUE(SetGainTags(vorbis, -12.0, 0.5, false, ETagContainer::kFlac));
  EXPECT_EQ(vorbis.Get("REPLAYGAIN_TRACK_GAIN"), "-6.00 dB");
  EXPECT_EQ(vorbis.Get("REPLAYGAIN_TRACK_PEAK"), "0.500000");
  STags opus;
  EXPECT_TRUE(SetGainTags(opus, -12.0, 0.5, true, ETagContainer::kOpus));
  EXPECT_EQ(opus.Get("R128_ALBUM_GAIN"), "-2816");
  EXPECT_EQ(opus.m_fields.size(), 1u);  // Opus players read no REPLAYGAIN_* there
  STags none;
  EXPECT_FALSE(SetGainTags(none, -12.0, 0.5, false, ETagContainer::kNone));
  EXPECT_FALSE(SetGainTags(none, -INFINITY, 0.0, false, ETagContainer::kMpeg));
  EXPECT_TRUE(none.Empty());
}

}  // namespace
}  // namespace zdx
