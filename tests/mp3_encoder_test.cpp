// MP3 output: what LAME gets and what comes back out of the stream. LAME's bytes are never
// compared; the decoded sound is, by length and measured SNR.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/last_error.h"
#include "core/pcm.h"
#include "formats/mp3_header_info.h"
#include "formats/mpeg_audio.h"
#include "tests/mp3_test_helpers.h"

namespace zdx {
namespace {

using test::DecodeMp3;
using test::EncodeMp3;
using test::Pcm;
using test::TempDir;

// Clean tones and simple music come back far above this; a swap, a gap or a wrong scale does not.
constexpr double kMinSnrDb = 35.0;

// SNR after the decoded sound is scaled to the source's level: LAME lowers the level a little at
// some bit rates (0.95 at 128 kbit/s CBR). The scale itself must stay near 1 (within 0.6 dB).
double LevelMatchedSnrDb(const Pcm& ref, Pcm test, long nOffset) {
  double fCross = 0.0, fPower = 0.0;
  for (size_t i = 0; i < ref.Frames(); ++i) {
    const long j = static_cast<long>(i) + nOffset;
    if (j < 0 || static_cast<size_t>(j) >= test.Frames()) continue;
    for (int c = 0; c < std::min(ref.nChannels, test.nChannels); ++c) {
      fCross += static_cast<double>(ref.At(i, c)) * test.At(static_cast<size_t>(j), c);
      fPower += static_cast<double>(test.At(static_cast<size_t>(j), c)) *
                test.At(static_cast<size_t>(j), c);
    }
  }
  const double fGain = fPower > 0.0 ? fCross / fPower : 1.0;
  EXPECT_NEAR(fGain, 1.0, 0.07);
  for (float& x : test.samples) x = static_cast<float>(x * fGain);
  return test::SnrDb(ref, test, nOffset);
}

TEST(Mp3Encoder, QuantisingMatchesFloatToPcm16) {
  std::vector<float> values = {0.0f,
                               -0.0f,
                               1.0f,
                               -1.0f,
                               1.5f,
                               -1.5f,
                               0.99999f,
                               32767.0f / 32768.0f,
                               -32767.0f / 32768.0f,
                               32766.5f / 32768.0f,
                               -32767.5f / 32768.0f,
                               -32768.5f / 32768.0f,
                               std::numeric_limits<float>::denorm_min(),
                               -std::numeric_limits<float>::denorm_min(),
                               1e-30f,
                               -1e-30f,
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(),
                               1e30f,
                               -1e30f};
  // Every half step (the ties) and the floats right next to them, across the whole range.
  for (int k = -65540; k <= 65540; ++k) {
    const float fTie = static_cast<float>(k) / 65536.0f;
    values.push_back(fTie);
    values.push_back(std::nextafter(fTie, 2.0f));
    values.push_back(std::nextafter(fTie, -2.0f));
  }
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-1.2f, 1.2f);
  for (int i = 0; i < 200000; ++i) values.push_back(uniform(random));

  std::vector<float> quantised = values;
  CEncMp3::QuantisePcm16(quantised.data(), static_cast<int32_t>(quantised.size()));
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(quantised[i], static_cast<float>(FloatToPcm16(values[i]))) << "x = " << values[i];
}

struct RoundTripCase {
  const char* pszName;
  int nRate, nChannels, nBitrate;
  bool bVbr;
};

// WAV-like PCM -> CEncMp3 -> file -> CDecMp3Mad -> PCM: the channel count and rate survive, the
// length and the timing are exactly the source's (the Info tag carries the encoder's delay and
// padding), the sound matches, and the stream is clean for an independent decoder.
TEST(Mp3Encoder, RoundTripThroughBlocks) {
  const RoundTripCase cases[] = {
      {"stereo 44100 Hz 128 kbit/s", 44100, 2, 128, false},
      {"mono 22050 Hz 64 kbit/s", 22050, 1, 64, false},
      {"stereo 48000 Hz VBR up to 192 kbit/s", 48000, 2, 192, true},
      {"stereo 32000 Hz 320 kbit/s", 32000, 2, 320, false},
  };
  const bool bFfmpeg = test::HaveProgram("ffmpeg");
  TempDir dir;
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    // A different tone per channel shows a swap or a leak between them.
    const Pcm source = c.nChannels == 2
                           ? test::MakeSines(c.nRate, static_cast<size_t>(c.nRate), {440.0, 1000.0})
                           : test::MakeSines(c.nRate, static_cast<size_t>(c.nRate), {660.0});
    const std::string strMp3 = dir.File("out.mp3");
    // Uneven chunks make the encoder's passes uneven too.
    ASSERT_TRUE(EncodeMp3(strMp3, source, c.nBitrate, c.bVbr, {1000, 7, 4096, 333}));

    const Pcm decoded = DecodeMp3(strMp3);
    EXPECT_EQ(decoded.nChannels, c.nChannels);
    EXPECT_EQ(decoded.nRate, c.nRate);
    const long nSource = static_cast<long>(source.Frames());
    const long nDecoded = static_cast<long>(decoded.Frames());
    EXPECT_EQ(nDecoded, nSource);
    const long nOffset = test::BestOffset(source, decoded, 4000);
    EXPECT_EQ(nOffset, 0);
    EXPECT_GT(LevelMatchedSnrDb(source, decoded, nOffset), kMinSnrDb);

    // No ID3 tag at either end.
    const std::vector<uint8_t> bytes = test::ReadBytes(strMp3);
    ASSERT_GT(bytes.size(), 128u);
    EXPECT_NE(std::memcmp(bytes.data(), "ID3", 3), 0);
    EXPECT_NE(std::memcmp(bytes.data() + bytes.size() - 128, "TAG", 3), 0);

    if (bFfmpeg) {
      std::string strOutput;
      EXPECT_EQ(
          test::RunCommand("ffmpeg -nostdin -v error -i '" + strMp3 + "' -f null -", &strOutput),
          0);
      EXPECT_EQ(strOutput, "");
    }
  }
  if (!bFfmpeg) GTEST_SKIP() << "ffmpeg not installed: the independent decode was not checked";
}

// The system's central task: an MP3 decoded and encoded again at another bit rate, one block
// system from file to file.
TEST(Mp3Encoder, ReencodesAnMp3AtAnotherBitRate) {
  TempDir dir;
  const Pcm source = test::MakeMusic(44100, 44100 * 2, 2);
  const std::string strIn = dir.File("in.mp3"), strOut = dir.File("out.mp3");
  ASSERT_TRUE(EncodeMp3(strIn, source, 256));
  const Pcm original = DecodeMp3(strIn);

  auto* pDecoder = new CDecMp3Mad(strIn.c_str());
  auto* pEncoder = new CEncMp3(strOut.c_str());
  ASSERT_TRUE(pDecoder->Open());
  Mp3Settings settings;
  settings.nBitrate = 128;
  ASSERT_TRUE(pEncoder->Open(settings));
  test::TestSystem system;
  system.Connect(pDecoder, pEncoder, 2);
  system.RunBlocks({pDecoder, pEncoder});
  EXPECT_EQ(system.m_nState, STATE_FINISHED);

  const std::vector<uint8_t> bytes = test::ReadBytes(strOut);
  const test::FrameWalk walk = test::WalkFrames(bytes);
  ASSERT_FALSE(walk.ends.empty());
  EXPECT_EQ(walk.ends.back(), bytes.size()) << "the stream is whole frames from start to end";
  const uint32_t nFirst = static_cast<uint32_t>(bytes[0]) << 24 |
                          static_cast<uint32_t>(bytes[1]) << 16 |
                          static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  EXPECT_EQ(MpegBitrateKbps(nFirst), 128);
  EXPECT_EQ(MpegSampleRate(nFirst), 44100);

  const Pcm reencoded = DecodeMp3(strOut);
  ASSERT_EQ(reencoded.nChannels, 2);
  // Both files give back exactly what their encoder was given.
  EXPECT_EQ(original.Frames(), source.Frames());
  EXPECT_EQ(reencoded.Frames(), original.Frames());
  EXPECT_GT(LevelMatchedSnrDb(original, reencoded, test::BestOffset(original, reencoded, 4000)),
            kMinSnrDb);
}

TEST(Mp3Encoder, OpenFailures) {
  TempDir dir;
  Mp3Settings settings;

  CEncMp3 badPath(dir.File("missing/folder/a.mp3").c_str());
  EXPECT_FALSE(badPath.Open(settings));
  EXPECT_EQ(GetLastErrorCode(), EError::kOutputFile);
}

TEST(Mp3Encoder, EmptyInputFinishesAndStopStillFlushes) {
  TempDir dir;
  Pcm empty;
  empty.nChannels = 2;
  const std::string strPath = dir.File("empty.mp3");
  ASSERT_TRUE(EncodeMp3(strPath, empty, 128));
  // Whatever LAME's flush gave is whole frames.
  const std::vector<uint8_t> bytes = test::ReadBytes(strPath);
  const test::FrameWalk walk = test::WalkFrames(bytes);
  EXPECT_EQ(walk.ends.empty() ? 0 : walk.ends.back(), bytes.size());
}

TEST(Mp3Encoder, FullDiskIsAWriteError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto* pSource = new test::CTestSource(test::MakeSines(44100, 44100, {440.0, 880.0}));
  auto* pEncoder = new CEncMp3("/dev/full");
  Mp3Settings settings;
  ASSERT_TRUE(pEncoder->Open(settings));
  test::TestSystem system;
  system.Connect(pSource, pEncoder, 2);
  system.RunBlocks({pSource, pEncoder});
  EXPECT_TRUE(pEncoder->HasWriteError());
  EXPECT_EQ(GetLastErrorCode(), EError::kWrite);
}

}  // namespace
}  // namespace zdx
