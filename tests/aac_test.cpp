#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "decoders/dec_aac.h"
#include "decoders/mp4_reader.h"
#include "encoders/enc_aac.h"
#include "formats/aac_stream_scan.h"
#include "jobs/input_formats.h"
#include "tests/support/blocks.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

using test::Pcm;
using test::TempDir;

constexpr long kAacFrame = 1024;

// Encodes pcm through the block chain source -> CEncAac; the source hands it over in the given
// chunk sizes. Returns whether Open succeeded.
bool Encode(const Pcm& pcm, const std::string& strPath, bool bMp4, int nQuality = 100,
            std::vector<int> chunks = {}) {
  auto pEncoder = std::make_unique<CEncAac>(strPath.c_str(), bMp4);
  AacSettings settings;
  settings.nSamplesPerSec = pcm.nRate;
  settings.nChannels = static_cast<int16_t>(pcm.nChannels);
  settings.nQuality = nQuality;
  if (!pEncoder->Open(settings)) return false;
  test::EncodeWith(pEncoder.release(), pcm, std::move(chunks));
  return true;
}

// Decodes a file through CDecAac -> sink; the sink takes the given chunk sizes per pass.
Pcm Decode(const std::string& strPath, std::vector<int> chunks = {}) {
  auto pDecoder = std::make_unique<CDecAac>(strPath.c_str());
  if (!pDecoder->Open()) {
    ADD_FAILURE() << strPath << " does not open: " << GetLastErrorCode();
    return {};
  }
  return test::DecodeWith(pDecoder.release(), std::move(chunks));
}

struct AdtsFrame {
  size_t nOffset;
  uint32_t nLength, nId, nLayer, nProfile, nRateIndex, nChannels;
};

// Walks the ADTS frames of a file; fails the test when they do not chain up to the file's end.
std::vector<AdtsFrame> ParseAdts(const std::vector<uint8_t>& bytes) {
  std::vector<AdtsFrame> frames;
  size_t nPos = 0;
  while (nPos + 7 <= bytes.size()) {
    const uint8_t* p = bytes.data() + nPos;
    if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) {
      ADD_FAILURE() << "no ADTS sync at " << nPos;
      return frames;
    }
    const uint32_t b1 = p[1], b2 = p[2], b3 = p[3], b4 = p[4], b5 = p[5];
    const AdtsFrame f{nPos,
                      (b3 & 3) << 11 | b4 << 3 | b5 >> 5,
                      (b1 >> 3) & 1,
                      (b1 >> 1) & 3,
                      b2 >> 6,
                      (b2 >> 2) & 15,
                      (b2 & 1) << 2 | b3 >> 6};
    if (f.nLength < 7) {
      ADD_FAILURE() << "frame length " << f.nLength << " at " << nPos;
      return frames;
    }
    frames.push_back(f);
    nPos += f.nLength;
  }
  EXPECT_EQ(nPos, bytes.size()) << "frames do not end with the file";
  return frames;
}

// ffmpeg's reading of our file as float WAV; fails the test when ffmpeg has anything to say.
// strFormat forces the demuxer: a bare stream of two frames is too short for ffmpeg's probe,
// which takes the 0xFFF9 of an MPEG-2 ADTS header for a FLAC frame.
Pcm DecodeWithFfmpeg(const std::string& strPath, const TempDir& dir,
                     const std::string& strFormat = "") {
  const std::string strWav = dir.File("ffmpeg.wav");
  std::string strOutput;
  const int nStatus = test::RunCommand("ffmpeg -v error -nostdin -y " +
                                           (strFormat.empty() ? "" : "-f " + strFormat) + " -i '" +
                                           strPath + "' -c:a pcm_f32le '" + strWav + "'",
                                       &strOutput);
  EXPECT_EQ(nStatus, 0);
  EXPECT_EQ(strOutput, "") << "ffmpeg complains about " << strPath;
  return test::ReadWav(strWav);
}

// The length the container announces, in seconds.
double FfprobeDuration(const std::string& strPath) {
  std::string strOutput;
  EXPECT_EQ(test::RunCommand("ffprobe -v error -show_entries format=duration -of "
                             "default=nw=1:nk=1 '" +
                                 strPath + "'",
                             &strOutput),
            0);
  return std::atof(strOutput.c_str());
}

// --- decoder ---------------------------------------------------------------------------------

TEST(AacDecoder, FactoryGivesTheAacDecoderForItsExtensions) {
  for (const char* pszPath : {"a.aac", "b.MP4", "c.m4a", "d.M4p"}) {
    std::unique_ptr<CDecoder> pDecoder(CreateDecoder(pszPath));
    EXPECT_NE(dynamic_cast<CDecAac*>(pDecoder.get()), nullptr) << pszPath;
  }
}

TEST(AacDecoder, RoundTripKeepsTheSignalThroughBothContainers) {
  TempDir dir;
  const Pcm music = test::MakeMusic(44100, 3 * 44100 + 321, 2);
  const Pcm tone = test::MakeSines(32000, 32000 + 77, {700.0}, 0.5f);
  const struct {
    const char* pszName;
    const Pcm* pPcm;
    bool bMp4;
  } cases[] = {
      {"stereo.aac", &music, false},
      {"stereo.m4a", &music, true},
      {"mono.aac", &tone, false},
      {"mono.mp4", &tone, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string strPath = dir.File(c.pszName);
    // Odd chunk sizes on both sides: the encoder has to collect whole frames, and the decoder
    // has to hand its frames over in pieces.
    ASSERT_TRUE(Encode(*c.pPcm, strPath, c.bMp4, 100, {1000, 37, 4096, 1}));
    const Pcm decoded = Decode(strPath, {333, 4095, 1});
    ASSERT_EQ(decoded.nRate, c.pPcm->nRate);
    // FAAD2 widens mono to two equal channels; the stream's own count comes out.
    ASSERT_EQ(decoded.nChannels, c.pPcm->nChannels);
    const Pcm& got = decoded;

    // MP4 carries the encoder's priming and the input's length in its edit list: exactly the
    // input comes out. ADTS says neither: every frame but FAAD2's silent first one comes out,
    // input plus the encoder's priming rounded up to whole frames.
    const long nInput = static_cast<long>(c.pPcm->Frames());
    const long nFrames = (nInput + kAacFrame + kAacFrame - 1) / kAacFrame;
    EXPECT_EQ(static_cast<long>(got.Frames()), c.bMp4 ? nInput : (nFrames - 1) * kAacFrame);

    const long nOffset = test::BestOffset(*c.pPcm, got, 3000);
    // FAAD2 gives nothing for the first frame, which takes the priming away again.
    EXPECT_EQ(nOffset, 0);
    EXPECT_GT(test::SnrDb(*c.pPcm, got, nOffset), 20.0);
  }
}

TEST(AacDecoder, DurationTable) {
  TempDir dir;
  // 3.9 s of ADTS: the priming frame and 168 more of 1024 samples; the length is what FAAD2
  // decodes (it gives nothing for the first frame), to the millisecond.
  const std::string strAdts = dir.File("a.aac");
  ASSERT_TRUE(Encode(test::MakeSines(44100, 171990, {440.0, 660.0}), strAdts, false));
  CDecAac adts(strAdts.c_str());
  EXPECT_EQ(adts.GetDuration(), 168 * 1024 * 1000 / 44100);

  // 10 s in MP4: the track's media holds 441000 units at time scale 44100 after the encoder's
  // 1024 priming ones, and its edit list presents just the 441000.
  const std::string strMp4 = dir.File("a.m4a");
  ASSERT_TRUE(Encode(test::MakeSines(44100, 441000, {440.0}), strMp4, true));
  FILE* pFile = std::fopen(strMp4.c_str(), "rb");
  ASSERT_NE(pFile, nullptr);
  {
    CMp4Reader reader;
    ASSERT_TRUE(reader.Open(pFile));
    EXPECT_EQ(reader.GetTimeScale(0), 44100);
    EXPECT_EQ(reader.GetDuration(0), 441000 + kAacFrame);
  }
  std::fclose(pFile);
  CDecAac mp4(strMp4.c_str());
  EXPECT_EQ(mp4.GetDuration(), 10000);
  EXPECT_TRUE(mp4.m_bMp4);
  EXPECT_EQ(mp4.m_nSampleCount, (441000 + kAacFrame + kAacFrame - 1) / kAacFrame);
}

TEST(AacDecoder, PathFollowsTheBytesNotTheExtension) {
  TempDir dir;
  const Pcm pcm = test::MakeSines(44100, 20000, {440.0, 550.0});
  ASSERT_TRUE(Encode(pcm, dir.File("real.m4a"), true));
  ASSERT_TRUE(Encode(pcm, dir.File("real.aac"), false));
  std::filesystem::rename(dir.File("real.m4a"), dir.File("mp4-named.aac"));
  std::filesystem::rename(dir.File("real.aac"), dir.File("adts-named.m4a"));

  CDecAac mp4(dir.File("mp4-named.aac").c_str());
  ASSERT_TRUE(mp4.Open());
  EXPECT_TRUE(mp4.m_bMp4);
  CDecAac adts(dir.File("adts-named.m4a").c_str());
  ASSERT_TRUE(adts.Open());
  EXPECT_FALSE(adts.m_bMp4);
  // Each path as its container allows: MP4 exactly the input (its edit list), ADTS whole frames.
  EXPECT_EQ(Decode(dir.File("mp4-named.aac")).Frames(), pcm.Frames());
  EXPECT_EQ(Decode(dir.File("adts-named.m4a")).Frames(),
            (pcm.Frames() + kAacFrame - 1) / kAacFrame * kAacFrame);
}

TEST(AacDecoder, RefusedInputs) {
  TempDir dir;
  test::WriteBytes(dir.File("text.aac"), std::vector<uint8_t>(3000, 'x'));
  test::WriteBytes(dir.File("empty.aac"), {});
  // An "ftyp" box and no movie: the container cannot be read at all.
  test::WriteBytes(dir.File("box.mp4"),
                   {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0});
  const struct {
    std::string strPath;
    EError code;
  } cases[] = {
      {dir.File("missing.aac"), EError::kInputFile},
      {dir.File("text.aac"), EError::kInvalidHeader},
      {dir.File("empty.aac"), EError::kInvalidHeader},
      {dir.File("box.mp4"), EError::kInputFile},
  };
  for (const auto& c : cases) {
    CDecAac decoder(c.strPath.c_str());
    EXPECT_FALSE(decoder.Open()) << c.strPath;
    EXPECT_EQ(GetLastErrorCode(), c.code) << c.strPath;
    EXPECT_EQ(decoder.GetDuration(), 0);
    // A second attempt gives the same answer without trying again.
    EXPECT_FALSE(decoder.Open());
    EXPECT_EQ(GetLastErrorCode(), EError::kInvalidHeader);
  }
}

TEST(AacDecoder, Mp4WithOnlyVideoHasNoUsableTrack) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  TempDir dir;
  const std::string strPath = dir.File("video.mp4");
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=d=0.2:s=32x24 "
                             "-c:v mpeg4 '" +
                             strPath + "'"),
            0);
  CDecAac decoder(strPath.c_str());
  EXPECT_FALSE(decoder.Open());
  EXPECT_EQ(GetLastErrorCode(), EError::kInvalidHeader);
}

TEST(AacDecoder, Id3TagInFrontIsSkipped) {
  TempDir dir;
  const std::string strPlain = dir.File("plain.aac");
  ASSERT_TRUE(Encode(test::MakeSines(44100, 3 * 44100, {440.0, 660.0}), strPlain, false));
  std::vector<uint8_t> tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 1, 0};  // 128 bytes of body
  tagged.resize(10 + 128, 0);
  const std::vector<uint8_t> plain = test::ReadBytes(strPlain);
  tagged.insert(tagged.end(), plain.begin(), plain.end());
  const std::string strTagged = dir.File("tagged.aac");
  test::WriteBytes(strTagged, tagged);

  CDecAac decoder(strTagged.c_str());
  EXPECT_EQ(decoder.GetDuration(), 130 * 1024 * 1000 / 44100);
  const Pcm a = Decode(strPlain), b = Decode(strTagged);
  ASSERT_GT(a.Frames(), 0u);
  EXPECT_EQ(a.samples, b.samples);
}

TEST(AacDecoder, FramesLongerThan1024BytesAreDecodedWhole) {
  // Loud noise at the best quality makes stereo frames of well over 1024 bytes.
  Pcm noise;
  noise.nChannels = 2;
  noise.nRate = 48000;
  uint32_t nSeed = 12345;
  for (int i = 0; i < 2 * 48000; ++i) {
    nSeed = nSeed * 1664525u + 1013904223u;
    noise.samples.push_back(static_cast<float>(static_cast<int32_t>(nSeed) / 2147483648.0 * 0.9));
  }
  TempDir dir;
  const std::string strPath = dir.File("noise.aac");
  ASSERT_TRUE(Encode(noise, strPath, false, 500));
  const std::vector<AdtsFrame> frames = ParseAdts(test::ReadBytes(strPath));
  ASSERT_FALSE(frames.empty());
  const auto nLongest = std::max_element(frames.begin(), frames.end(), [](auto& a, auto& b) {
                          return a.nLength < b.nLength;
                        })->nLength;
  ASSERT_GT(nLongest, 1024u) << "the fixture needs long frames";

  const Pcm decoded = Decode(strPath);
  EXPECT_EQ(static_cast<long>(decoded.Frames()), static_cast<long>(frames.size() - 1) * kAacFrame);
}

TEST(AacDecoder, StreamEndsWhereTheRateChanges) {
  TempDir dir;
  ASSERT_TRUE(Encode(test::MakeSines(44100, 44100, {440.0, 660.0}), dir.File("a.aac"), false));
  ASSERT_TRUE(Encode(test::MakeSines(22050, 44100, {440.0, 660.0}), dir.File("b.aac"), false));
  std::vector<uint8_t> joined = test::ReadBytes(dir.File("a.aac"));
  const size_t nFirstFrames = ParseAdts(joined).size();
  const std::vector<uint8_t> second = test::ReadBytes(dir.File("b.aac"));
  joined.insert(joined.end(), second.begin(), second.end());
  test::WriteBytes(dir.File("joined.aac"), joined);

  const Pcm decoded = Decode(dir.File("joined.aac"));
  EXPECT_EQ(decoded.nRate, 44100);
  EXPECT_EQ(static_cast<long>(decoded.Frames()), static_cast<long>(nFirstFrames - 1) * kAacFrame);
}

// --- the bare-stream scan ----------------------------------------------------------------------

std::vector<uint8_t> AdifHeader(uint32_t nBitRate, bool bCopyright, size_t nTotal) {
  std::vector<uint8_t> bytes = {'A', 'D', 'I', 'F'};
  bytes.push_back(bCopyright ? 0x80 : 0x00);
  if (bCopyright) bytes.insert(bytes.end(), 9, 0);  // the rest of the flags byte is in here too
  const size_t nFields = bCopyright ? 4 + 10 - 1 : 4;
  bytes.resize(nFields + 4, 0);
  // Four flag bits, then the 23-bit bit rate.
  bytes[nFields] = static_cast<uint8_t>(0x10 | (nBitRate >> 19));
  bytes[nFields + 1] = static_cast<uint8_t>(nBitRate >> 11);
  bytes[nFields + 2] = static_cast<uint8_t>(nBitRate >> 3);
  bytes[nFields + 3] = static_cast<uint8_t>(nBitRate << 5);
  bytes.resize(nTotal, 0);
  return bytes;
}

TEST(AacStreamScan, Table) {
  std::vector<uint8_t> zeroLengthAdts = {0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC, 0, 0, 0};
  const struct {
    const char* pszName;
    std::vector<uint8_t> bytes;
    bool bOk;
    int32_t nLengthMs;
  } cases[] = {
      // 16000 bytes at 128000 bit/s last one second.
      {"adif", AdifHeader(128000, false, 16000), true, 1000},
      {"adif with copyright id", AdifHeader(64000, true, 16000), true, 2000},
      {"adif without bit rate", AdifHeader(0, false, 16000), true, 0},
      {"adif cut short", AdifHeader(128000, false, 20), true, 0},
      {"ad but not adif", {'A', 'D', 'X', 'Y', 0, 0}, true, 0},
      {"adts frame claiming length 0", zeroLengthAdts, true, 0},
      {"neither", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, false, 0},
      {"empty", {}, false, 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string strPath = dir.File("scan.aac");
    test::WriteBytes(strPath, c.bytes);
    FILE* pFile = std::fopen(strPath.c_str(), "rb");
    ASSERT_NE(pFile, nullptr);
    int32_t nLength = -1;
    EXPECT_EQ(ScanAacStream(pFile, &nLength), c.bOk) << c.pszName;
    EXPECT_EQ(nLength, c.nLengthMs) << c.pszName;
    std::fclose(pFile);
  }
}

// --- encoder -------------------------------------------------------------------------------

TEST(AacEncoder, AdtsHeadersCarryMpeg2LcAndTheFormat) {
  TempDir dir;
  const struct {
    int nRate, nChannels;
    uint32_t nRateIndex;
  } cases[] = {{44100, 2, 4}, {22050, 1, 7}, {48000, 2, 3}, {8000, 1, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nRate);
    const std::string strPath = dir.File("out.aac");
    std::vector<double> freqs(static_cast<size_t>(c.nChannels), 440.0);
    const Pcm pcm = test::MakeSines(c.nRate, static_cast<size_t>(c.nRate / 2), freqs);
    ASSERT_TRUE(Encode(pcm, strPath, false));
    const std::vector<AdtsFrame> frames = ParseAdts(test::ReadBytes(strPath));
    ASSERT_EQ(static_cast<long>(frames.size()),
              (static_cast<long>(pcm.Frames()) + 2 * kAacFrame - 1) / kAacFrame);
    for (const AdtsFrame& f : frames) {
      EXPECT_EQ(f.nId, 1u) << "MPEG-2 identifier";
      EXPECT_EQ(f.nLayer, 0u);
      EXPECT_EQ(f.nProfile, 1u) << "AAC LC";
      EXPECT_EQ(f.nRateIndex, c.nRateIndex);
      EXPECT_EQ(f.nChannels, static_cast<uint32_t>(c.nChannels));
    }
  }
}

TEST(AacEncoder, Mp4HoldsOneAacTrackWithItsConfig) {
  TempDir dir;
  const std::string strPath = dir.File("out.m4a");
  ASSERT_TRUE(Encode(test::MakeSines(22050, 30000, {440.0}), strPath, true));
  FILE* pFile = std::fopen(strPath.c_str(), "rb");
  ASSERT_NE(pFile, nullptr);
  {
    CMp4Reader reader;
    ASSERT_TRUE(reader.Open(pFile));
    ASSERT_EQ(reader.GetTrackCount(), 1);
    const std::vector<uint8_t> asc = reader.GetDecoderConfig(0);
    ASSERT_GE(asc.size(), 2u);
    EXPECT_EQ(asc[0] >> 3, 2) << "object type AAC LC";
    EXPECT_EQ((asc[0] & 7) << 1 | asc[1] >> 7, 7) << "22050 Hz";
    EXPECT_EQ((asc[1] >> 3) & 15, 1) << "mono";
    EXPECT_EQ(reader.GetTimeScale(0), 22050);
  }
  std::fclose(pFile);
}

TEST(AacEncoder, FfmpegReadsOurFilesFromTheFirstSample) {
  if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffmpeg";
  TempDir dir;
  const struct {
    int nRate, nChannels;
    long nFrames;
  } cases[] = {{44100, 2, 2500}, {44100, 2, 3 * 44100 + 5}, {16000, 1, 16000}, {48000, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nRate) + " Hz, " + std::to_string(c.nFrames) + " frames");
    const Pcm pcm = c.nChannels == 2
                        ? test::MakeMusic(c.nRate, static_cast<size_t>(c.nFrames), 2)
                        : test::MakeSines(c.nRate, static_cast<size_t>(c.nFrames), {500.0});
    // Whole AAC frames the encoder emits: the priming one plus the input's.
    const long nCoded = (c.nFrames + 2 * kAacFrame - 1) / kAacFrame * kAacFrame;
    const bool bLong = c.nFrames > 10 * kAacFrame;

    // MP4: the edit list skips the priming, and the track's length is the input's exactly.
    // (ffmpeg 5.1 still plays the last frame's padding.)
    const std::string strMp4 = dir.File("out.mp4");
    ASSERT_TRUE(Encode(pcm, strMp4, true, 150, {777}));
    EXPECT_NEAR(FfprobeDuration(strMp4), static_cast<double>(c.nFrames) / c.nRate, 0.0005);
    const Pcm fromMp4 = DecodeWithFfmpeg(strMp4, dir);
    EXPECT_EQ(fromMp4.nRate, c.nRate);
    EXPECT_EQ(fromMp4.nChannels, c.nChannels);
    EXPECT_EQ(static_cast<long>(fromMp4.Frames()), nCoded - kAacFrame);
    if (bLong) {
      EXPECT_EQ(test::BestOffset(pcm, fromMp4, 2000), 0);
      EXPECT_GT(test::SnrDb(pcm, fromMp4), 20.0);
    }

    // ADTS has no place for the delay: the priming frame comes first.
    const std::string strAdts = dir.File("out.aac");
    ASSERT_TRUE(Encode(pcm, strAdts, false, 150, {777}));
    const Pcm fromAdts = DecodeWithFfmpeg(strAdts, dir, bLong ? "" : "aac");
    EXPECT_EQ(static_cast<long>(fromAdts.Frames()), nCoded);
    if (bLong) {
      EXPECT_EQ(test::BestOffset(pcm, fromAdts, 2000), kAacFrame);
      EXPECT_GT(test::SnrDb(pcm, fromAdts, kAacFrame), 20.0);
    }
  }
}

TEST(AacEncoder, ToolItemNamesTheEncoderReallyUsed) {
  if (!test::HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffprobe";
  TempDir dir;
  const std::string strPath = dir.File("out.m4a");
  ASSERT_TRUE(Encode(test::MakeSines(44100, 5000, {440.0, 550.0}), strPath, true));
  std::string strOutput;
  ASSERT_EQ(test::RunCommand("ffprobe -v error -show_entries format_tags=encoder -of "
                             "default=nw=1:nk=1 '" +
                                 strPath + "'",
                             &strOutput),
            0);
  EXPECT_EQ(strOutput, CEncAac::ToolName() + "\n");
  EXPECT_EQ(CEncAac::ToolName().rfind("libavcodec ", 0), 0u);
}

TEST(AacEncoder, QualityIsClampedAndRaisesTheBitRate) {
  EXPECT_EQ(CEncAac::GlobalQualityOf(5), CEncAac::GlobalQualityOf(10));
  EXPECT_EQ(CEncAac::GlobalQualityOf(1000), CEncAac::GlobalQualityOf(500));

  TempDir dir;
  const Pcm pcm = test::MakeMusic(44100, 3 * 44100, 2);
  const int qualities[] = {5, 10, 50, 100, 300, 500, 1000};
  std::vector<std::vector<uint8_t>> files;
  for (int q : qualities) {
    const std::string strPath = dir.File("q" + std::to_string(q) + ".aac");
    ASSERT_TRUE(Encode(pcm, strPath, false, q));
    files.push_back(test::ReadBytes(strPath));
  }
  EXPECT_EQ(files.front(), files[1]) << "5 is taken as 10";
  EXPECT_EQ(files.back(), files[files.size() - 2]) << "1000 is taken as 500";
  for (size_t i = 2; i + 1 < files.size(); ++i)
    EXPECT_GT(files[i].size(), files[i - 1].size()) << "quality " << qualities[i];
}

TEST(AacEncoder, OpenErrors) {
  TempDir dir;
  const struct {
    const char* pszName;
    std::string strPath;
    int nRate, nChannels;
    EError code;
  } cases[] = {
      {"folder missing", dir.File("no/such/out.aac"), 44100, 2, EError::kOutputFile},
      {"rate AAC has no index for", dir.File("out.aac"), 44000, 2, EError::kConversionImpossible},
      {"three channels", dir.File("out.aac"), 44100, 3, EError::kOutputChannels},
  };
  for (const auto& c : cases) {
    for (bool bMp4 : {false, true}) {
      CEncAac encoder(c.strPath.c_str(), bMp4);
      AacSettings settings;
      settings.nSamplesPerSec = c.nRate;
      settings.nChannels = static_cast<int16_t>(c.nChannels);
      EXPECT_FALSE(encoder.Open(settings)) << c.pszName;
      EXPECT_EQ(GetLastErrorCode(), c.code) << c.pszName << (bMp4 ? " (mp4)" : " (adts)");
    }
  }
}

TEST(AacEncoder, FullDiskIsAWriteError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  for (bool bMp4 : {false, true}) {
    SCOPED_TRACE(bMp4 ? "mp4" : "adts");
    auto pEncoder = std::make_unique<CEncAac>("/dev/full", bMp4);
    CEncAac* pSeen = pEncoder.get();
    AacSettings settings;
    if (!pEncoder->Open(settings)) {
      EXPECT_EQ(GetLastErrorCode(), EError::kWrite);  // the head did not fit
      continue;
    }
    auto* pSource = new test::CTestSource(test::MakeMusic(44100, 44100, 2));
    test::TestSystem system;
    system.Connect(pSource, pEncoder.get(), 2);
    system.RunBlocks({pSource, pEncoder.release()});
    EXPECT_TRUE(pSeen->HasWriteError());
    EXPECT_EQ(GetLastErrorCode(), EError::kWrite);
  }
}

}  // namespace
}  // namespace zdx
