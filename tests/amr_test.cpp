#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "decoders/dec_amr.h"
#include "encoders/enc_amr.h"
#include "filters/play_filter.h"
#include "formats/amr_frames.h"
#include "jobs/input_formats.h"
#include "tests/support/blocks.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

using test::Pcm;
using test::TempDir;

// A stand-in for voiced speech at 8000 Hz: a glottal pulse train with a gliding pitch through
// three formant resonators, vowel after vowel, with short pauses between the syllables.
Pcm MakeSpeech(size_t nFrames) {
  Pcm pcm{1, 8000, std::vector<float>(nFrames)};
  const double kVowels[3][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}};
  const double kBandwidths[3] = {90, 110, 170};
  const size_t nSyllable = 2000, nVoiced = 1600;
  double y1[3] = {}, y2[3] = {};
  double fPhase = 0.0, fPeak = 0.0, fLast = 0.0;
  std::vector<double> out(nFrames);
  for (size_t i = 0; i < nFrames; ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    const size_t nPos = i % nSyllable;
    double fEnv = 0.0;
    if (nPos < nVoiced) fEnv = std::sin(M_PI * static_cast<double>(nPos) / nVoiced);
    const double f0 = 120.0 + 35.0 * std::sin(2.0 * M_PI * 0.8 * t);
    fPhase += f0 / 8000.0;
    double x = 0.0;
    if (fPhase >= 1.0) {
      fPhase -= 1.0;
      x = fEnv;
    }
    const double* pFormants = kVowels[(i / nSyllable) % 3];
    for (int k = 0; k < 3; ++k) {
      const double r = std::exp(-M_PI * kBandwidths[k] / 8000.0);
      const double a1 = 2.0 * r * std::cos(2.0 * M_PI * pFormants[k] / 8000.0);
      const double y = (1.0 - r) * x + a1 * y1[k] - r * r * y2[k];
      y2[k] = y1[k];
      y1[k] = y;
      x = y;
    }
    // Radiation at the lips differentiates the sound, which leaves no energy near 0 Hz.
    out[i] = x - fLast;
    fLast = x;
    fPeak = std::max(fPeak, std::abs(x));
  }
  for (size_t i = 0; i < nFrames; ++i) pcm.samples[i] = static_cast<float>(0.5 * out[i] / fPeak);
  return pcm;
}

// Encodes pcm (8000 Hz mono) into an AMR file through the block chain; false when Open refuses.
bool EncodeAmr(const Pcm& pcm, const std::string& strPath, int16_t nMode, bool bDtx = false,
               std::vector<int> sourceChunks = {}) {
  auto pEncoder = std::make_unique<CEncAmr>(strPath.c_str());
  const AmrSettings settings{nMode, static_cast<uint8_t>(bDtx ? 1 : 0)};
  if (!pEncoder->Open(settings)) return false;
  test::EncodeWith(pEncoder.release(), pcm, std::move(sourceChunks));
  return true;
}

// Frame types of a file, walked with the storage format's size table.
std::vector<int> FrameTypes(const std::vector<uint8_t>& bytes) {
  std::vector<int> types;
  size_t i = kAmrMagicBytes;
  while (i < bytes.size()) {
    const int nType = AmrFrameType(bytes[i]);
    types.push_back(nType);
    i += 1 + static_cast<size_t>(kAmrFrameBytes[nType]);
  }
  EXPECT_EQ(i, bytes.size()) << "last frame cut short";
  return types;
}

// CELP coding keeps the waveform only roughly; these bounds sit about 2 dB under what each mode
// reaches on the signal above, far above what a misaligned, mis-scaled or silent output gives.
TEST(AmrRoundTrip, EveryModeKeepsLengthAndSpeech) {
  const double kMinSnr[8] = {5.0, 5.0, 6.0, 6.0, 6.0, 6.0, 7.0, 7.0};
  const Pcm speech = MakeSpeech(16000 + 100);
  for (int16_t nMode = 0; nMode <= 7; ++nMode) {
    SCOPED_TRACE(nMode);
    TempDir dir;
    const std::string strPath = dir.File("out.amr");
    ASSERT_TRUE(EncodeAmr(speech, strPath, nMode, false, {700, 13}));
    const std::vector<int> types = FrameTypes(test::ReadBytes(strPath));
    ASSERT_EQ(types.size(), 100u);
    for (int nType : types) EXPECT_EQ(nType, nMode);

    const Pcm decoded = test::DecodeFile(strPath, {100, 7, 1000});
    EXPECT_EQ(decoded.Frames(), 16000u);
    // The codec pair delays by its 5 ms look-ahead; the best alignment within 10 ms counts.
    double fBest = -100.0;
    for (long nOffset = 0; nOffset <= 80; ++nOffset)
      fBest = std::max(fBest, test::SnrDb(speech, decoded, nOffset));
    EXPECT_GT(fBest, kMinSnr[nMode]);
  }
}

TEST(AmrEncoder, CodesWholeFramesOnly) {
  TempDir dir;
  const std::string strPath = dir.File("short.amr");
  ASSERT_TRUE(EncodeAmr(MakeSpeech(1000), strPath, 7));
  const std::vector<uint8_t> bytes = test::ReadBytes(strPath);
  EXPECT_EQ(bytes.size(), 6u + 6u * 32u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "#!AMR\n");
  EXPECT_EQ(FrameTypes(bytes).size(), 6u);
  EXPECT_EQ(test::DecodeFile(strPath).Frames(), 960u);
}

TEST(AmrEncoder, OpenFailuresCarryTheirCodes) {
  TempDir dir;
  const struct {
    std::string strPath;
    int16_t nMode;
    EError code;
  } cases[] = {{dir.File("m8.amr"), 8, EError::kEncodingParameters},
               {dir.File("m-1.amr"), -1, EError::kEncodingParameters},
               {dir.File("missing/out.amr"), 7, EError::kOutputFile}};
  for (const auto& c : cases) {
    CEncAmr encoder(c.strPath.c_str());
    const AmrSettings settings{c.nMode, 0};
    EXPECT_FALSE(encoder.Open(settings)) << c.strPath;
    EXPECT_EQ(GetLastErrorCode(), c.code) << c.strPath;
  }
  // A refused mode leaves the file it had already created, empty.
  EXPECT_TRUE(std::filesystem::exists(dir.File("m8.amr")));
  EXPECT_EQ(std::filesystem::file_size(dir.File("m8.amr")), 0u);
}

TEST(AmrEncoder, DtxCodesSilenceAsShortFrames) {
  TempDir dir;
  Pcm signal = MakeSpeech(8000);
  signal.samples.resize(40000, 0.0f);  // four seconds of silence after the speech
  ASSERT_TRUE(EncodeAmr(signal, dir.File("plain.amr"), 7, false));
  ASSERT_TRUE(EncodeAmr(signal, dir.File("dtx.amr"), 7, true));
  const std::vector<uint8_t> plain = test::ReadBytes(dir.File("plain.amr"));
  const std::vector<uint8_t> dtx = test::ReadBytes(dir.File("dtx.amr"));
  EXPECT_LT(dtx.size(), plain.size() / 2);
  const std::vector<int> types = FrameTypes(dtx);
  EXPECT_EQ(types.size(), 250u);
  EXPECT_NE(std::count(types.begin(), types.end(), 15), 0);
  EXPECT_EQ(test::DecodeFile(dir.File("dtx.amr")).Frames(), 40000u);
}

TEST(AmrEncoder, FullDiskIsAWriteError) {
  auto pEncoder = std::make_unique<CEncAmr>("/dev/full");
  CEncAmr* pRaw = pEncoder.get();
  const AmrSettings settings{7, 0};
  ASSERT_TRUE(pEncoder->Open(settings));  // the magic still fits in stdio's buffer
  auto* pSource = new test::CTestSource(MakeSpeech(80000));
  test::TestSystem system;
  system.Connect(pSource, pRaw, 1);
  system.AddBlock(pSource);
  system.AddBlock(pEncoder.release());
  system.Execute();
  EXPECT_TRUE(pRaw->HasWriteError());
  EXPECT_EQ(GetLastErrorCode(), EError::kWrite);
}

// Files of silent frames of one type: every frame lasts 20 ms, whatever its mode or size.
TEST(AmrDecoder, DurationEstimateAndDecodedLength) {
  const struct {
    int nType;
    size_t nFrames;
    size_t nFileBytes;
    int32_t nDurationMs;
  } cases[] = {
      {7, 0, 6, 0},       {7, 500, 16006, 10000}, {0, 500, 6506, 10000},
      {8, 50, 306, 1000}, {15, 50, 56, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nType);
    TempDir dir;
    std::vector<uint8_t> bytes(kAmrMagic, kAmrMagic + kAmrMagicBytes);
    for (size_t i = 0; i < c.nFrames; ++i) {
      bytes.push_back(static_cast<uint8_t>(c.nType << 3 | 0x04));
      bytes.resize(bytes.size() + static_cast<size_t>(kAmrFrameBytes[c.nType]), 0);
    }
    ASSERT_EQ(bytes.size(), c.nFileBytes);
    test::WriteBytes(dir.File("f.amr"), bytes);
    CDecAmr decoder(dir.File("f.amr").c_str());
    EXPECT_EQ(decoder.GetDuration(), c.nDurationMs);
    EXPECT_EQ(test::DecodeFile(dir.File("f.amr")).Frames(), c.nFrames * 160);
  }
}

// At 4.75 kbit/s 10 s of speech take a third of the bytes of 12.2 kbit/s; the length is still 10 s
// and the selection filter in front of the encoder passes all of it on.
TEST(AmrDecoder, LowModeLengthCoversTheWholeConversion) {
  TempDir dir;
  ASSERT_TRUE(EncodeAmr(MakeSpeech(80000), dir.File("low.amr"), 0));
  auto* pDecoder = new CDecAmr(dir.File("low.amr").c_str());
  ASSERT_TRUE(pDecoder->Open());
  ASSERT_EQ(pDecoder->GetDuration(), 10000);
  auto* pFilter = new CPlayFilter(pDecoder->m_wfx, 0, 0, 0, pDecoder->GetDuration(), false);
  auto* pSink = new test::CTestSink(1, 8000);
  test::TestSystem system;
  system.Connect(pDecoder, pFilter, 1);
  system.Connect(pFilter, pSink, 1);
  system.RunBlocks({pDecoder, pFilter, pSink});
  EXPECT_EQ(pSink->m_received.Frames(), 80000u);
}

// A file cut inside a frame yields the whole frames before the cut and nothing made up for the
// cut one.
TEST(AmrDecoder, FrameCutShortByTheEndIsDropped) {
  TempDir dir;
  ASSERT_TRUE(EncodeAmr(MakeSpeech(1600), dir.File("full.amr"), 7));
  const std::vector<uint8_t> full = test::ReadBytes(dir.File("full.amr"));
  ASSERT_EQ(full.size(), 6u + 10u * 32u);
  for (const size_t nCut : {0u, 1u, 5u, 31u}) {
    const size_t nSize = 6 + 4 * 32 + nCut;
    test::WriteBytes(dir.File("cut.amr"),
                     std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(nSize)));
    EXPECT_EQ(test::DecodeFile(dir.File("cut.amr")).Frames(), 4u * 160u) << nCut;
  }
}

TEST(AmrDecoder, RefusesWhatIsNotNarrowBandAmr) {
  TempDir dir;
  const std::string strWide = "#!AMR-WB\n";
  test::WriteBytes(dir.File("wb.amr"), std::vector<uint8_t>(strWide.begin(), strWide.end()));
  test::WriteBytes(dir.File("short.amr"), {'#', '!', 'A', 'M'});
  const struct {
    std::string strPath;
    EError code;
  } cases[] = {{dir.File("none.amr"), EError::kInputFile},
               {dir.File("wb.amr"), EError::kInvalidHeader},
               {dir.File("short.amr"), EError::kInvalidHeader}};
  for (const auto& c : cases) {
    CDecAmr decoder(c.strPath.c_str());
    EXPECT_FALSE(decoder.Open()) << c.strPath;
    EXPECT_EQ(GetLastErrorCode(), c.code) << c.strPath;
    EXPECT_EQ(decoder.GetDuration(), 0);
    EXPECT_EQ(GetLastErrorCode(), EError::kInvalidHeader) << "a second Open answers from the first";
  }
}

// ffmpeg's own AMR-NB decoder refuses comfort-noise and no-data frames, which DTX files are made
// of by design; those files are checked at the container level (stream copy) instead.
TEST(AmrFiles, FfmpegReadsOurOutputWithoutComplaint) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  TempDir dir;
  Pcm signal = MakeSpeech(8000);
  signal.samples.resize(24000, 0.0f);
  const struct {
    int16_t nMode;
    bool bDtx;
  } cases[] = {{0, false}, {4, false}, {7, false}, {7, true}};
  for (const auto& c : cases) {
    const std::string strPath =
        dir.File("m" + std::to_string(c.nMode) + (c.bDtx ? "d" : "") + ".amr");
    ASSERT_TRUE(EncodeAmr(signal, strPath, c.nMode, c.bDtx));
    std::string strOutput;
    const std::string strCopy = c.bDtx ? " -c copy" : "";
    EXPECT_EQ(
        test::RunCommand("ffmpeg -nostdin -v error -i '" + strPath + "'" + strCopy + " -f null -",
                         &strOutput),
        0);
    EXPECT_EQ(strOutput, "") << strPath;
  }
}

}  // namespace
}  // namespace zdx
