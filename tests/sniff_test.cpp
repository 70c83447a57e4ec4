// Inputs are read as what they hold, whatever their names say: files written by other programs,
// under every other input extension and under an unknown one, convert through the control to the
// right length; what is not audio is refused with what it looks like; the command warns about a
// misleading name; and an input that promised audio but gave none fails the conversion.
#include "formats/sniff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "jobs/input_formats.h"
#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"

namespace zdx {
namespace {

namespace fs = std::filesystem;
using test::Pcm;
using test::TempDir;

constexpr int kSourceMs = 2000;
const std::string kProgram = ZDX_BINARY_DIR "/bin/zendrafix";
const char* const kExtensions[] = {".wav", ".mp3", ".ogg",  ".aac",  ".m4a",
                                   ".amr", ".wma", ".flac", ".opus", ".xyz"};

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An ID3v2.3 tag of nBodyBytes bytes of (cover-art-like) noise after its 10-byte header.
std::vector<uint8_t> Id3Tag(size_t nBodyBytes) {
  std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0};
  for (const int nShift : {21, 14, 7, 0}) tag.push_back((nBodyBytes >> nShift) & 0x7F);
  std::mt19937 random(11);
  for (size_t i = 0; i < nBodyBytes; ++i) tag.push_back(static_cast<uint8_t>(random()));
  return tag;
}

std::vector<uint8_t> RandomBytes(size_t n, unsigned nSeed) {
  std::mt19937 random(nSeed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The bytes of a string literal, zeros inside it included, without its terminating zero.
template <size_t N>
std::vector<uint8_t> Bytes(const char (&text)[N]) {
  return {text, text + N - 1};
}

// A PCM WAV header for nDataBytes of 16-bit stereo at 44100 Hz, without the samples.
std::vector<uint8_t> WavHeader(uint32_t nDataBytes) {
  std::vector<uint8_t> h = Bytes("RIFF....WAVEfmt ");
  auto put = [&h](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(16, 4);
  put(1, 2);
  put(2, 2);
  put(44100, 4);
  put(44100 * 4, 4);
  put(4, 2);
  put(16, 2);
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put(nDataBytes, 4);
  const uint32_t nRiff = 36 + nDataBytes;
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<uint8_t>(nRiff >> (8 * i));
  return h;
}

// An Ogg stream's first page holding one 30-byte packet that starts with the given bytes.
std::vector<uint8_t> FirstOggPage(const std::vector<uint8_t>& packetStart) {
  std::vector<uint8_t> packet = packetStart;
  packet.resize(30);
  return Concat(Concat(Bytes("OggS\x00\x02"), std::vector<uint8_t>(20)), Concat({1, 30}, packet));
}

// A WAVE file whose format chunk names Microsoft ADPCM (2), a codec no decoder here reads.
std::vector<uint8_t> AdpcmWave() {
  std::vector<uint8_t> bytes = Concat(WavHeader(400), RandomBytes(400, 8));
  bytes[20] = 2;
  return bytes;
}

class CDoneFlag : public IQuillonEvents {
 public:
  void OnConvertEnd() override { ++nEnds; }
  int nEnds = 0;
};

struct SConversion {
  bool bStarted = false;
  EError code = EError::kOk;  // the last error once the job has ended (or the start failed)
  std::string strError;
  Pcm pcm;
};

// Converts the file to a 16-bit WAV at the source's rate and channels through the control, and
// waits for the job to end.
SConversion ConvertToWav(const std::string& strInput, const std::string& strOutput) {
  SConversion result;
  CQuillon quillon;
  CDoneFlag done;
  quillon.Connect(&done);
  quillon.SetInputFile(strInput);
  quillon.SetOutputFile(strOutput);
  SInputInfo info{};
  const bool bInfo = quillon.GetInputInfo(info);
  result.bStarted = bInfo && quillon.ConvertToWav(info.samples_per_sec, info.channels, 16);
  while (quillon.IsBusy()) quillon.WaitMessages(-1);
  result.code = quillon.LastErrorCode();
  result.strError = quillon.LastErrorDesc();
  if (result.bStarted) {
    EXPECT_EQ(done.nEnds, 1);
    if (result.code == EError::kOk) result.pcm = test::ReadWav(strOutput);
  }
  return result;
}

// Files of every input format, written by other programs (or, for AMR without ffmpeg's encoder,
// by this library), made once for the whole suite.
class MisnamedFiles : public ::testing::Test {
 protected:
  struct SFixture {
    std::string strPath;
    const char* pszFormat;  // the row that must read it
    double fSlackMs;        // codec delay and padding the decoder leaves in
  };

  static void SetUpTestSuite() {
    s_pDir = new TempDir;
    s_pFixtures = new std::map<std::string, SFixture>;
    for (const char* pszTool : {"ffmpeg", "lame", "oggenc"})
      if (!test::HaveProgram(pszTool)) return;
    const std::string strWav = s_pDir->File("source.wav");
    test::WriteWav(strWav, test::MakeMusic(44100, 44100 * kSourceMs / 1000, 2));
    auto Make = [](const std::string& strName, const std::string& strCommand) {
      std::string strOutput;
      const int nStatus = test::RunCommand(strCommand, &strOutput);
      EXPECT_EQ(nStatus, 0) << strCommand << "\n" << strOutput;
      return nStatus == 0 ? s_pDir->File(strName) : std::string();
    };
    const std::string strFf = "ffmpeg -nostdin -v error -y -i '" + strWav + "' ";
    auto& fixtures = *s_pFixtures;
    fixtures["wav"] = {strWav, "wav", 1};
    fixtures["mp3"] = {
        Make("lame.mp3", "lame --quiet -b 128 '" + strWav + "' '" + s_pDir->File("lame.mp3") + "'"),
        "mp3", 80};
    fixtures["ogg"] = {Make("oggenc.ogg", "oggenc -Q -q 3 '" + strWav + "' -o '" +
                                              s_pDir->File("oggenc.ogg") + "'"),
                       "ogg", 30};
    fixtures["aac"] = {
        Make("adts.aac", strFf + "-c:a aac -b:a 96k '" + s_pDir->File("adts.aac") + "'"), "aac",
        80};
    fixtures["m4a"] = {
        Make("mp4.m4a", strFf + "-c:a aac -b:a 96k '" + s_pDir->File("mp4.m4a") + "'"), "mp4", 80};
    fixtures["wma"] = {
        Make("wmav2.wma", strFf + "-c:a wmav2 -b:a 64k '" + s_pDir->File("wmav2.wma") + "'"), "wma",
        120};
    fixtures["flac"] = {
        Make("ffmpeg.flac", strFf + "-c:a flac '" + s_pDir->File("ffmpeg.flac") + "'"), "flac", 1};
    fixtures["opus"] = {Make("libopus.opus", strFf + "-c:a libopus -b:a 96k '" +
                                                 s_pDir->File("libopus.opus") + "'"),
                        "opus", 30};
    // MPEG frames wrapped in WAVE (format 0x55): the MP3 decoder reads them past the header.
    fixtures["mp3 in wave"] = {Make("mpeg.wav", strFf + "-c:a libmp3lame -b:a 128k -f wav '" +
                                                    s_pDir->File("mpeg.wav") + "'"),
                               "mp3", 80};
    std::string strEncoders;
    test::RunCommand("ffmpeg -hide_banner -encoders", &strEncoders);
    if (strEncoders.find("libopencore_amrnb") != std::string::npos) {
      fixtures["amr"] = {Make("amrnb.amr", strFf + "-ar 8000 -ac 1 -c:a libopencore_amrnb '" +
                                               s_pDir->File("amrnb.amr") + "'"),
                         "amr", 40};
    } else {
      CQuillon quillon;
      quillon.SetInputFile(strWav);
      quillon.SetOutputFile(s_pDir->File("amrnb.amr"));
      EXPECT_TRUE(quillon.ConvertToAmr(7, 0)) << quillon.LastErrorDesc();
      while (quillon.IsBusy()) quillon.WaitMessages(-1);
      fixtures["amr"] = {s_pDir->File("amrnb.amr"), "amr", 40};
    }
    // Cover art in a big ID3v2 tag ahead of the audio: the tag is stepped over by its size.
    for (const char* pszKind : {"mp3", "aac"}) {
      const std::string strPath = s_pDir->File(std::string("tagged-") + pszKind);
      test::WriteBytes(strPath,
                       Concat(Id3Tag(1 << 20), test::ReadBytes(fixtures[pszKind].strPath)));
      fixtures[std::string("tagged ") + pszKind] = {strPath, fixtures[pszKind].pszFormat,
                                                    fixtures[pszKind].fSlackMs};
    }
  }
  static void TearDownTestSuite() {
    delete s_pFixtures;
    delete s_pDir;
  }
  void SetUp() override {
    if (s_pFixtures->empty()) GTEST_SKIP() << "needs ffmpeg, lame and oggenc";
  }

  static TempDir* s_pDir;
  static std::map<std::string, SFixture>* s_pFixtures;
};

TempDir* MisnamedFiles::s_pDir = nullptr;
std::map<std::string, MisnamedFiles::SFixture>* MisnamedFiles::s_pFixtures = nullptr;

TEST_F(MisnamedFiles, EveryFileConvertsByItsContentsUnderEveryName) {
  TempDir work;
  for (const auto& [strKind, fixture] : *s_pFixtures) {
    ASSERT_FALSE(fixture.strPath.empty()) << strKind;
    const SInputFormat* pHeld = FindInputFormatByName(fixture.pszFormat);
    for (const char* pszExt : kExtensions) {
      const std::string strInput = work.File("input" + std::string(pszExt));
      fs::copy_file(fixture.strPath, strInput, fs::copy_options::overwrite_existing);
      SCOPED_TRACE(strKind + " named " + pszExt);

      const SInputChoice choice = ChooseInputFormat(strInput.c_str());
      ASSERT_NE(choice.pFormat, nullptr);
      EXPECT_STREQ(choice.pFormat->pszName, fixture.pszFormat);
      // The name agrees when it leads to the same decoder (ADTS and MP4 share one) or says nothing.
      const SInputFormat* pNamed = FindInputFormat(strInput.c_str());
      const bool bAgrees = !pNamed || pNamed->pMake == pHeld->pMake;
      EXPECT_EQ(choice.bNameAgrees, bAgrees);

      const SConversion result = ConvertToWav(strInput, work.File("out.wav"));
      ASSERT_TRUE(result.bStarted) << result.strError;
      EXPECT_EQ(result.code, EError::kOk) << result.strError;
      const double fMs = 1000.0 * static_cast<double>(result.pcm.Frames()) / result.pcm.nRate;
      EXPECT_GE(fMs, kSourceMs - 30);
      EXPECT_LE(fMs, kSourceMs + fixture.fSlackMs);
    }
  }
}

TEST_F(MisnamedFiles, InputInfoNamesTheFormatTheNameWronglySuggests) {
  TempDir work;
  const struct {
    const char* pszKind;
    const char* pszName;
    const char* pszNamedAs;  // null: no warning is due
  } cases[] = {
      {"ogg", "song.mp3", "mp3"},   {"wav", "song.wma", "wma"},   {"mp3", "song.wav", "wav"},
      {"m4a", "song.aac", nullptr}, {"aac", "song.m4a", nullptr}, {"ogg", "song.xyz", nullptr},
      {"ogg", "song", nullptr},     {"amr", "song.AMR", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pszKind) + " as " + c.pszName);
    const std::string strInput = work.File(c.pszName);
    fs::copy_file(s_pFixtures->at(c.pszKind).strPath, strInput,
                  fs::copy_options::overwrite_existing);
    CQuillon quillon;
    quillon.SetInputFile(strInput);
    SInputInfo info{};
    ASSERT_TRUE(quillon.GetInputInfo(info)) << quillon.LastErrorDesc();
    EXPECT_STREQ(info.format, s_pFixtures->at(c.pszKind).pszFormat);
    if (c.pszNamedAs)
      EXPECT_STREQ(info.named_as, c.pszNamedAs);
    else
      EXPECT_EQ(info.named_as, nullptr);
  }
}

TEST_F(MisnamedFiles, TheCommandWarnsOnceAboutAMisleadingName) {
  TempDir work;
  const std::string strOgg = work.File("song.mp3");
  fs::copy_file(s_pFixtures->at("ogg").strPath, strOgg);
  const std::string strXyz = work.File("song.xyz");
  fs::copy_file(s_pFixtures->at("ogg").strPath, strXyz);
  const std::string strWarning =
      "zendrafix: warning: '" + strOgg + "' holds Ogg Vorbis audio; reading it as such\n";
  auto Count = [](const std::string& str, const std::string& strPart) {
    size_t n = 0;
    for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) ++n;
    return n;
  };

  std::string strOutput;
  EXPECT_EQ(test::RunCommand(kProgram + " convert '" + strOgg + "' '" + work.File("a.wav") + "'",
                             &strOutput),
            0)
      << strOutput;
  EXPECT_EQ(Count(strOutput, strWarning), 1u) << strOutput;
  EXPECT_EQ(Count(strOutput, "warning"), 1u) << strOutput;

  strOutput.clear();
  EXPECT_EQ(test::RunCommand(kProgram + " info '" + strOgg + "'", &strOutput), 0) << strOutput;
  EXPECT_EQ(Count(strOutput, strWarning), 1u) << strOutput;

  // A name that claims no input format is no mistake.
  strOutput.clear();
  EXPECT_EQ(test::RunCommand(kProgram + " convert '" + strXyz + "' '" + work.File("b.wav") + "'",
                             &strOutput),
            0)
      << strOutput;
  EXPECT_EQ(Count(strOutput, "warning"), 0u) << strOutput;
}

// --- what is not audio ---------------------------------------------------------------------------

TEST(Sniff, WhatIsNotAudioIsRefusedWithWhatItLooksLike) {
  TempDir dir;
  std::vector<uint8_t> loneSync = RandomBytes(20000, 5);
  const uint8_t kSync[] = {0xFF, 0xFB, 0x90, 0x64};  // MPEG-1 Layer III, 128 kbit/s, 44100 Hz
  std::memcpy(loneSync.data(), kSync, sizeof kSync);
  const struct {
    const char* pszName;
    std::vector<uint8_t> bytes;
    std::string strFound;
  } cases[] = {
      {"random", RandomBytes(20000, 3), "(bytes "},
      {"lone MPEG sync", loneSync, "(bytes FF FB 90 64 "},
      {"PNG", Concat(Bytes("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR"), RandomBytes(500, 4)),
       "(it starts with a PNG image)"},
      {"empty", {}, "(an empty file)"},
      {"text", Bytes("# a playlist\nsong one.mp3\nsong two.mp3\n"), "(text)"},
      {"Speex in Ogg", FirstOggPage(Bytes("Speex   ")),
       "(it starts with an Ogg stream of another codec)"},
      {"ADPCM WAVE", AdpcmWave(), "(it starts with WAVE audio of format 0x0002, which is not PCM)"},
      {"AVI",
       Concat(Bytes("RIFF\x10\x00\x00\x00"
                    "AVI LIST"),
              RandomBytes(100, 7)),
       "(it starts with an AVI video)"},
  };
  for (const auto& c : cases) {
    for (const char* pszExt : {".mp3", ".wav", ".xyz"}) {
      const std::string strInput = dir.File(std::string("not-audio") + pszExt);
      test::WriteBytes(strInput, c.bytes);
      SCOPED_TRACE(std::string(c.pszName) + " named " + pszExt);
      EXPECT_EQ(ChooseInputFormat(strInput.c_str()).pFormat, nullptr);
      const SConversion result = ConvertToWav(strInput, dir.File("out.wav"));
      EXPECT_FALSE(result.bStarted);
      EXPECT_EQ(result.code, EError::kInvalidHeader);
      EXPECT_NE(
          result.strError.find("'" + strInput + "' is not audio this library reads " + c.strFound),
          std::string::npos)
          << result.strError;
      EXPECT_FALSE(fs::exists(dir.File("out.wav")));
    }
  }
  // A file that cannot be read is still that, not a format question.
  const SConversion missing = ConvertToWav(dir.File("missing.mp3"), dir.File("out.wav"));
  EXPECT_EQ(missing.code, EError::kInputFile);
}

// MPEG frame headers are short and common in any data: one only counts with a second header of the
// same stream where the first frame's length says.
TEST(Sniff, MpegAudioNeedsASecondFrameWhereTheFirstEnds) {
  // MPEG-1 Layer III, 128 kbit/s, 44100 Hz, no padding: 417 bytes a frame.
  const std::vector<uint8_t> header = {0xFF, 0xFB, 0x90, 0x64};
  auto FrameAt = [&header](std::vector<uint8_t>& bytes, size_t nAt) {
    std::copy(header.begin(), header.end(), bytes.begin() + static_cast<ptrdiff_t>(nAt));
  };
  const struct {
    const char* pszName;
    std::vector<size_t> frames;  // header positions in 4000 bytes of noise
    ESniffMatch expected;
  } cases[] = {
      {"lone header", {0}, ESniffMatch::kNo},
      {"second header one byte late", {0, 418}, ESniffMatch::kNo},
      {"two frames", {0, 417}, ESniffMatch::kSure},
      {"three frames after junk", {100, 517, 934}, ESniffMatch::kWeak},
      {"two frames after junk", {100, 517}, ESniffMatch::kNo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::vector<uint8_t> bytes = RandomBytes(4000, 9);
    for (uint8_t& b : bytes)
      if (b == 0xFF) b = 0xFE;  // no accidental syncs
    for (const size_t nAt : c.frames) FrameAt(bytes, nAt);
    EXPECT_EQ(SniffMpegAudio(SniffHeadOfBytes(bytes)), c.expected);
  }
  // A stream of a single frame ends with the file (or an ID3v1 tag).
  std::vector<uint8_t> single(417, 0);
  FrameAt(single, 0);
  EXPECT_EQ(SniffMpegAudio(SniffHeadOfBytes(single)), ESniffMatch::kSure);
  single.resize(416);
  EXPECT_EQ(SniffMpegAudio(SniffHeadOfBytes(single)), ESniffMatch::kNo);
}

TEST(Sniff, SignaturesOfEveryRow) {
  const std::vector<uint8_t> asf = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  const std::vector<uint8_t> vorbisPage = FirstOggPage(Bytes("\x01vorbis"));
  const std::vector<uint8_t> opusPage = FirstOggPage(Bytes("OpusHead"));
  const struct {
    const char* pszName;
    std::vector<uint8_t> bytes;
    const char* pszRow;  // null: no row
  } cases[] = {
      {"RIFF WAVE", WavHeader(400), "wav"},
      {"RF64 WAVE", Concat(Bytes("RF64\xff\xff\xff\xffWAVEds64"), std::vector<uint8_t>(40)), "wav"},
      {"Ogg Vorbis", Concat(vorbisPage, std::vector<uint8_t>(30)), "ogg"},
      {"Ogg Opus", Concat(opusPage, std::vector<uint8_t>(30)), "opus"},
      {"Ogg FLAC", Concat(FirstOggPage(Bytes("\177FLAC")), std::vector<uint8_t>(30)), "flac"},
      {"native FLAC", Concat(Bytes("fLaC"), std::vector<uint8_t>(38)), "flac"},
      {"ftyp box",
       Concat(Bytes("\x00\x00\x00\x14"
                    "ftypM4A "),
              std::vector<uint8_t>(12)),
       "mp4"},
      {"moov box first", Concat(Bytes("\x00\x00\x00\x10moov"), std::vector<uint8_t>(8)), "mp4"},
      {"box larger than the file", Concat(Bytes("\x00\x01\x00\x00moov"), std::vector<uint8_t>(8)),
       nullptr},
      {"ADIF", Concat(Bytes("ADIF"), std::vector<uint8_t>(40)), "aac"},
      {"AMR-NB", Concat(Bytes("#!AMR\n"), std::vector<uint8_t>(32, 0x3C)), "amr"},
      {"AMR-WB", Concat(Bytes("#!AMR-WB\n"), std::vector<uint8_t>(32)), nullptr},
      {"ASF", Concat(asf, std::vector<uint8_t>(40)), "wma"},
      {"ID3v2 tag over nothing known", Concat(Id3Tag(300), RandomBytes(300, 1)), "mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const SInputChoice choice = ChooseInputFormatOfHead(SniffHeadOfBytes(c.bytes), "x.dat");
    if (c.pszRow) {
      ASSERT_NE(choice.pFormat, nullptr) << choice.strFound;
      EXPECT_STREQ(choice.pFormat->pszName, c.pszRow);
    } else {
      EXPECT_EQ(choice.pFormat, nullptr) << choice.pFormat->pszName;
    }
  }
}

// --- a header that promised audio --------------------------------------------------------------

TEST(Sniff, AHeaderThatPromisedAudioButGaveNoneFailsTheConversion) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  TempDir dir;
  // An MP4 whose index announces 10 s while its media data is gone: the index is read, not one
  // frame decodes.
  const std::string strWhole = dir.File("whole.m4a");
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:d=10 -c:a aac "
                             "-movflags +faststart '" +
                             strWhole + "'"),
            0);
  std::vector<uint8_t> bytes = test::ReadBytes(strWhole);
  const std::string strBytes(bytes.begin(), bytes.end());
  const size_t nMdat = strBytes.find("mdat");
  ASSERT_NE(nMdat, std::string::npos);
  bytes.resize(nMdat + 4);
  const std::string strPromise = dir.File("promise.m4a");
  test::WriteBytes(strPromise, bytes);
  const SConversion promise = ConvertToWav(strPromise, dir.File("promise-out.wav"));
  EXPECT_TRUE(promise.bStarted);
  EXPECT_EQ(promise.code, EError::kInvalidHeader);
  EXPECT_NE(promise.strError.find("promised audio"), std::string::npos) << promise.strError;

  std::string strOutput;
  EXPECT_EQ(test::RunCommand(
                kProgram + " convert -q '" + strPromise + "' '" + dir.File("promise-cli.wav") + "'",
                &strOutput),
            1)
      << strOutput;
  EXPECT_NE(strOutput.find("promised audio"), std::string::npos) << strOutput;

  // A WAV header that announces more than the file holds promises only what is there.
  const std::string strCut = dir.File("cut.wav");
  test::WriteBytes(strCut, WavHeader(60 * 44100 * 4));
  const SConversion cut = ConvertToWav(strCut, dir.File("cut-out.wav"));
  EXPECT_EQ(cut.code, EError::kOk) << cut.strError;
  EXPECT_EQ(cut.pcm.Frames(), 0u);

  // A genuinely empty file converts to an empty file: a WAV header with no samples, and Ogg
  // Vorbis headers without a single sample.
  const std::string strEmptyWav = dir.File("empty.wav");
  test::WriteBytes(strEmptyWav, WavHeader(0));
  const SConversion emptyWav = ConvertToWav(strEmptyWav, dir.File("empty-out.wav"));
  EXPECT_TRUE(emptyWav.bStarted);
  EXPECT_EQ(emptyWav.code, EError::kOk) << emptyWav.strError;
  EXPECT_EQ(emptyWav.pcm.Frames(), 0u);

  if (!test::HaveProgram("oggenc")) GTEST_SKIP() << "needs oggenc";
  const std::string strSilentWav = dir.File("none.wav");
  test::WriteWav(strSilentWav, Pcm{});
  const std::string strEmptyOgg = dir.File("none.ogg");
  ASSERT_EQ(test::RunCommand("oggenc -Q '" + strSilentWav + "' -o '" + strEmptyOgg + "'"), 0);
  const SConversion empty = ConvertToWav(strEmptyOgg, dir.File("none-out.wav"));
  EXPECT_TRUE(empty.bStarted);
  EXPECT_EQ(empty.code, EError::kOk) << empty.strError;
  EXPECT_EQ(empty.pcm.Frames(), 0u);
}

}  // namespace
}  // namespace zdx
