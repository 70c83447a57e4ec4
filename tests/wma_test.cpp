#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/last_error.h"
#include "decoders/dec_wma.h"
#include "encoders/enc_wma.h"
#include "jobs/input_formats.h"
#include "tests/support/blocks.h"
#include "tests/support/test_util.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace zdx {
namespace {

using test::CTestSink;
using test::CTestSource;
using test::Pcm;
using test::TempDir;
using test::TestSystem;

// Runs pcm through a WMA encoder into strPath; answers the encoder's Open result.
bool EncodeWma(const std::string& strPath, const Pcm& pcm, int nKbps,
               std::vector<int> chunks = {}) {
  TestSystem system;
  auto* pSource = new CTestSource(pcm, std::move(chunks));
  auto* pEncoder = new CEncWma(strPath.c_str());
  WmaSettings settings;
  settings.nSamplesPerSec = pcm.nRate;
  settings.nChannels = static_cast<int16_t>(pcm.nChannels);
  settings.nBitrate = nKbps;
  if (!pEncoder->Open(settings)) {
    delete pSource;
    delete pEncoder;
    return false;
  }
  system.Connect(pSource, pEncoder, pcm.nChannels);
  system.RunBlocks({pSource, pEncoder});
  return true;
}

// Decodes a file with CDecWma (already opened by the caller or not) into PCM, taking odd chunks.
Pcm DecodeWith(CDecWma* pDecoder) {
  EXPECT_TRUE(pDecoder->Open()) << GetLastErrorDesc();
  TestSystem system;
  auto* pSink = new CTestSink(pDecoder->m_wfx.nChannels,
                              static_cast<int>(pDecoder->m_wfx.nSamplesPerSec), {1000, 4096, 333});
  system.Connect(pDecoder, pSink, pDecoder->m_wfx.nChannels);
  system.RunBlocks({pDecoder, pSink});
  return pSink->m_received;
}

Pcm DecodeWma(const std::string& strPath) {
  return DecodeWith(new CDecWma(strPath.c_str()));
}

bool FfmpegDecodesCleanly(const std::string& strPath) {
  std::string strOut;
  const int nStatus =
      test::RunCommand("ffmpeg -nostdin -v error -i '" + strPath + "' -f null - 2>&1", &strOut);
  EXPECT_EQ(strOut, "") << strPath;
  return nStatus == 0 && strOut.empty();
}

TEST(WmaRoundTrip, EncodesAndDecodesThroughBlocks) {
  const struct {
    int nRate, nChannels, nKbps;
    double fMinSnr;
  } cases[] = {{44100, 2, 128, 30.0}, {22050, 1, 48, 30.0}, {8000, 1, 24, 22.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nRate) + "/" + std::to_string(c.nChannels));
    TempDir dir;
    const std::string strPath = dir.File("round.wma");
    const Pcm input = test::MakeMusic(c.nRate, static_cast<size_t>(c.nRate) * 3, c.nChannels);
    ASSERT_TRUE(EncodeWma(strPath, input, c.nKbps, {1000, 4096, 17})) << GetLastErrorDesc();

    auto* pDecoder = new CDecWma(strPath.c_str());
    EXPECT_NEAR(pDecoder->GetDuration(), 3000, 100);
    const Pcm output = DecodeWith(pDecoder);
    ASSERT_EQ(output.nChannels, c.nChannels);
    ASSERT_EQ(output.nRate, c.nRate);
    // Every input sample comes back in place; only the padding of the last frame is added.
    EXPECT_GE(output.Frames(), input.Frames());
    EXPECT_LT(output.Frames(), input.Frames() + 2048);
    EXPECT_EQ(test::BestOffset(input, output, 4096), 0);
    EXPECT_GT(test::SnrDb(input, output), c.fMinSnr);
    if (test::HaveProgram("ffmpeg")) {
      EXPECT_TRUE(FfmpegDecodesCleanly(strPath));
    }
  }
}

TEST(WmaDecoder, MatchesFfmpegOnFilesItWrote) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const struct {
    const char* pszCodec;
    int nRate, nChannels;
  } cases[] = {{"wmav1", 44100, 2}, {"wmav2", 32000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCodec);
    TempDir dir;
    test::WriteWav(dir.File("in.wav"),
                   test::MakeSines(c.nRate, static_cast<size_t>(c.nRate), {440.0, 660.0}));
    const std::string strCommon = "ffmpeg -nostdin -v error -y ";
    ASSERT_EQ(test::RunCommand(strCommon + "-i " + dir.File("in.wav") + " -ac " +
                               std::to_string(c.nChannels) + " -c:a " + c.pszCodec + " -b:a 64k " +
                               dir.File("a.wma")),
              0);
    ASSERT_EQ(test::RunCommand(strCommon + "-i " + dir.File("a.wma") + " -c:a pcm_s16le " +
                               dir.File("ref.wav")),
              0);
    const Pcm ref = test::ReadWav(dir.File("ref.wav"));
    const Pcm ours = DecodeWma(dir.File("a.wma"));
    ASSERT_EQ(ours.nChannels, c.nChannels);
    ASSERT_EQ(ours.nRate, c.nRate);
    EXPECT_EQ(ours.Frames(), ref.Frames());
    EXPECT_GT(test::SnrDb(ref, ours), 80.0);
  }
}

TEST(WmaDecoder, OpenFailuresAndLaterAnswers) {
  TempDir dir;
  test::WriteBytes(dir.File("junk.wma"), std::vector<uint8_t>(5000, 0x5A));
  test::WriteWav(dir.File("wave.wma"), test::MakeSines(8000, 800, {440.0}));
  const struct {
    std::string strPath;
    EError code;
  } cases[] = {{dir.File("missing.wma"), EError::kInputFile},
               {dir.File("junk.wma"), EError::kInvalidHeader},
               {dir.File("wave.wma"), EError::kInvalidHeader}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strPath);
    CDecWma decoder(c.strPath.c_str());
    EXPECT_FALSE(decoder.Open());
    EXPECT_EQ(GetLastErrorCode(), c.code);
    // A later open answers from the first attempt, with the WMA system's code.
    EXPECT_FALSE(decoder.Open());
    EXPECT_EQ(GetLastErrorCode(), EError::kWmaInit);
    EXPECT_EQ(decoder.GetDuration(), 0);
  }
}

TEST(WmaDecoder, FactoryAndAvailability) {
  CDecoder* pDecoder = CreateDecoder("/x/song.WMA");
  ASSERT_NE(pDecoder, nullptr);
  EXPECT_NE(dynamic_cast<CDecWma*>(pDecoder), nullptr);
  EXPECT_TRUE(pDecoder->IsAvailable());
  delete pDecoder;
  EXPECT_TRUE(CEncWma(nullptr).IsAvailable());
}

// A container whose reads fail without end.
class CFailingDecWma : public CDecWma {
 public:
  CFailingDecWma(const char* pszPath, int* pReads) : CDecWma(pszPath), m_pReads(pReads) {}

 protected:
  int ReadContainerPacket(AVPacket*) override {
    // Gives in after 1000 reads so that a missing bound shows as a count, not a hang.
    return ++*m_pReads < 1000 ? -5 /* EIO */ : -541478725 /* end of file */;
  }

 private:
  int* m_pReads;
};

TEST(WmaDecoder, EndsAfterRepeatedReadFailures) {
  TempDir dir;
  const std::string strPath = dir.File("a.wma");
  ASSERT_TRUE(EncodeWma(strPath, test::MakeSines(8000, 8000, {440.0}), 32));
  int nReads = 0;
  const Pcm output = DecodeWith(new CFailingDecWma(strPath.c_str(), &nReads));
  EXPECT_EQ(output.Frames(), 0u);
  EXPECT_EQ(nReads, CDecWma::kMaxReadFailures);
  EXPECT_EQ(GetLastErrorCode(), EError::kWmaInit);
}

// Cuts the audio packets from the nFirst-th on (nCount of them) to one byte, which the WMA
// decoder refuses as too short for a block.
class CDamagingDecWma : public CDecWma {
 public:
  CDamagingDecWma(const char* pszPath, int nFirst, int nCount)
      : CDecWma(pszPath), m_nFirst(nFirst), m_nCount(nCount) {}

 protected:
  int ReadContainerPacket(AVPacket* pPacket) override {
    const int nResult = CDecWma::ReadContainerPacket(pPacket);
    if (nResult == 0 && m_nRead >= m_nFirst && m_nRead < m_nFirst + m_nCount) pPacket->size = 1;
    ++m_nRead;
    return nResult;
  }

 private:
  int m_nFirst, m_nCount, m_nRead = 0;
};

// Packets the decoder refuses are dropped one by one: decoding goes on with the next packet, the
// lost packets come out as silence of their length, and everything after them is exactly what
// the undamaged file gives.
TEST(WmaDecoder, RefusedPacketsAreSkippedInPlace) {
  TempDir dir;
  const std::string strPath = dir.File("a.wma");
  ASSERT_TRUE(EncodeWma(strPath, test::MakeMusic(44100, 5 * 44100, 2), 128));
  const Pcm whole = DecodeWma(strPath);
  const Pcm ours = DecodeWith(new CDamagingDecWma(strPath.c_str(), 40, 4));
  ASSERT_EQ(ours.Frames(), whole.Frames());
  // One packet is one frame of 2048 samples; the decoder's overlap reaches one frame on, and
  // the first packets give no output.
  const size_t nBefore = 36 * 2048 * 2, nAfter = 46 * 2048 * 2;
  EXPECT_TRUE(std::equal(ours.samples.begin(), ours.samples.begin() + static_cast<long>(nBefore),
                         whole.samples.begin()));
  EXPECT_TRUE(std::equal(ours.samples.begin() + static_cast<long>(nAfter), ours.samples.end(),
                         whole.samples.begin() + static_cast<long>(nAfter)));
  const auto nZeros =
      static_cast<size_t>(std::count(ours.samples.begin() + static_cast<long>(nBefore),
                                     ours.samples.begin() + static_cast<long>(nAfter), 0.0f));
  EXPECT_GE(nZeros, 3u * 2048 * 2);
}

// Every packet refused: the stream ends, with nothing made up.
TEST(WmaDecoder, EndsWhenEveryPacketIsRefused) {
  TempDir dir;
  const std::string strPath = dir.File("a.wma");
  ASSERT_TRUE(EncodeWma(strPath, test::MakeMusic(44100, 2 * 44100, 2), 128));
  EXPECT_EQ(DecodeWith(new CDamagingDecWma(strPath.c_str(), 0, 1 << 30)).Frames(), 0u);
}

TEST(WmaEncoder, FormatSearch) {
  const struct {
    int nRate, nChannels, nKbps, bVBR;
    EError code;
  } cases[] = {
      {44100, 2, 128, 0, EError::kOk},
      {48000, 1, 24, 0, EError::kOk},
      {8000, 2, 320, 0, EError::kOk},
      {44100, 2, 100, 0, EError::kConversionImpossible},  // between the offered 96 and 128
      {44100, 2, 16, 0, EError::kConversionImpossible},   // below what the codec accepts
      {44100, 2, 128, 1, EError::kConversionImpossible},  // no VBR formats
      {96000, 2, 128, 0, EError::kConversionImpossible},
      {44100, 3, 128, 0, EError::kConversionImpossible},
      {44100, 2, -5, 0, EError::kConversionImpossible},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nRate) + "/" + std::to_string(c.nChannels) + "/" +
                 std::to_string(c.nKbps));
    TempDir dir;
    CEncWma encoder(dir.File("o.wma").c_str());
    WmaSettings settings{c.nRate, static_cast<int16_t>(c.nChannels), c.nKbps,
                         static_cast<int16_t>(c.bVBR)};
    EXPECT_EQ(encoder.Open(settings), c.code == EError::kOk);
    EXPECT_EQ(GetLastErrorCode(), c.code);
    EXPECT_EQ(encoder.m_wfx.nAvgBytesPerSec, static_cast<uint32_t>(c.nRate * c.nChannels * 2));
  }
}

TEST(WmaEncoder, OutputErrors) {
  // The format is searched before the file matters.
  WmaSettings bad{44100, 2, 100, 0};
  CEncWma unreachable("/nonexistent-dir/o.wma");
  EXPECT_FALSE(unreachable.Open(bad));
  EXPECT_EQ(GetLastErrorCode(), EError::kConversionImpossible);
  WmaSettings good{44100, 2, 128, 0};
  CEncWma unreachable2("/nonexistent-dir/o.wma");
  EXPECT_FALSE(unreachable2.Open(good));
  EXPECT_EQ(GetLastErrorCode(), EError::kOutputFile);

  // A full disk is a write error.
  TestSystem system;
  auto* pSource = new CTestSource(test::MakeSines(44100, 44100 * 2, {440.0, 550.0}));
  auto* pEncoder = new CEncWma("/dev/full");
  ASSERT_TRUE(pEncoder->Open(good));
  system.Connect(pSource, pEncoder, 2);
  system.RunBlocks({pSource, pEncoder});
  EXPECT_TRUE(pEncoder->HasWriteError());
  EXPECT_EQ(GetLastErrorCode(), EError::kWrite);
}

TEST(WmaEncoder, EveryOfferedFormatOpens) {
  // The codec must accept everything the search can pick.
  TempDir dir;
  for (const WmaFormat& format : CEncWma::OfferedFormats()) {
    CEncWma encoder(dir.File("o.wma").c_str());
    WmaSettings settings{format.nSamplesPerSec, format.nChannels, format.nAvgBytesPerSec * 8 / 1000,
                         0};
    EXPECT_TRUE(encoder.Open(settings))
        << format.nSamplesPerSec << "/" << format.nChannels << "/" << format.nAvgBytesPerSec;
  }
}

}  // namespace
}  // namespace zdx
