// Lengths and bit rates as the audio holds them: what `info` and the library's input info say
// against what the file decodes to and the bytes of its coded audio, on files other programs wrote;
// and, for every output format, the line a conversion ends with against `info` and the decoded
// sample count of what it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"

namespace zdx {
namespace {

const std::string kProgram = ZDX_BINARY_DIR "/bin/zendrafix";

std::string Quote(const std::string& str) {
  return "'" + str + "'";
}

// 9.5 s, so that no coded frame ends with the audio.
constexpr int kSourceMs = 9500;

struct SMaker {
  const char* pszFile;
  const char* pszCommand;  // %s: the sources' folder, where the file is written too
};

// The varied files: MP3 with and without a Xing/Info frame, MPEG-2 and 2.5, covers in the tags of
// MP3, M4A, Opus and FLAC, Ogg, every PCM WAV layout, AMR and both WMA versions.
const SMaker kMakers[] = {
    {"cbr_info.mp3", "lame --silent -b 128 %s/s44.wav %s/cbr_info.mp3"},
    {"vbr_xing.mp3", "lame --silent -V 2 %s/s44.wav %s/vbr_xing.mp3"},
    {"vbr_plain.mp3", "lame --silent -V 2 -t %s/s44.wav %s/vbr_plain.mp3"},
    {"cbr_plain.mp3", "lame --silent -b 192 -t %s/s44.wav %s/cbr_plain.mp3"},
    {"cover_vbr_plain.mp3",
     "lame --silent -V 5 -t --ti %s/cover.png %s/s44.wav %s/cover_vbr_plain.mp3"},
    {"mpeg2.mp3", "lame --silent -V 4 %s/s22m.wav %s/mpeg2.mp3"},
    {"mpeg25_plain.mp3", "lame --silent -b 16 -t %s/s8m.wav %s/mpeg25_plain.mp3"},
    {"adts.aac", "ffmpeg -nostdin -v error -i %s/s44.wav -c:a aac -b:a 128k -f adts %s/adts.aac"},
    {"cover.m4a",
     "ffmpeg -nostdin -v error -i %s/s44.wav -i %s/cover.png -map 0:a -map 1 -c:a aac -b:a 128k "
     "-c:v copy -disposition:v attached_pic %s/cover.m4a"},
    {"vorbis.ogg", "oggenc -Q -q 4 -o %s/vorbis.ogg %s/s44.wav"},
    {"vorbis_mono.ogg", "oggenc -Q -q 0 -o %s/vorbis_mono.ogg %s/s22m.wav"},
    {"cover.opus", "opusenc --quiet --bitrate 96 --picture %s/cover.png %s/s44.wav %s/cover.opus"},
    {"from8k.opus", "opusenc --quiet --bitrate 24 %s/s8m.wav %s/from8k.opus"},
    {"cover24.flac", "flac -s --picture=%s/cover.png -o %s/cover24.flac %s/s44x24.wav"},
    {"plain48.flac", "flac -s -8 -o %s/plain48.flac %s/s48.wav"},
    {"u8.wav", "ffmpeg -nostdin -v error -i %s/s22m.wav -c:a pcm_u8 %s/u8.wav"},
    {"s24.wav", "ffmpeg -nostdin -v error -i %s/s44.wav -c:a pcm_s24le %s/s24.wav"},
    {"float.wav", "ffmpeg -nostdin -v error -i %s/s48.wav -c:a pcm_f32le %s/float.wav"},
    {"wma2.wma", "ffmpeg -nostdin -v error -i %s/s44.wav -c:a wmav2 -b:a 128k %s/wma2.wma"},
    {"wma1.wma", "ffmpeg -nostdin -v error -i %s/s22m.wav -c:a wmav1 -b:a 48k %s/wma1.wma"},
    // No program of the test setup writes AMR-NB: the command's own encoder does.
    {"speech.amr", "%z convert -q %s/s8m.wav %s/speech.amr"},
};

// Every %s becomes the folder, %z the command.
std::string Expand(std::string strCommand, const std::string& strDir) {
  for (size_t n; (n = strCommand.find("%s")) != std::string::npos;)
    strCommand.replace(n, 2, Quote(strDir));
  if (const size_t n = strCommand.find("%z"); n != std::string::npos)
    strCommand.replace(n, 2, Quote(kProgram));
  return strCommand;
}

// The sum of the audio packets' sizes as ffprobe reads them: the coded audio alone.
int64_t AudioBytes(const std::string& strPath) {
  std::string strOut;
  EXPECT_EQ(test::RunCommand("ffprobe -v error -select_streams a:0 -show_entries packet=size -of "
                             "csv=p=0 " +
                                 Quote(strPath),
                             &strOut),
            0);
  std::istringstream lines(strOut);
  int64_t nBytes = 0;
  for (std::string strLine; std::getline(lines, strLine);) nBytes += std::atoll(strLine.c_str());
  return nBytes;
}

// What the library decodes the file to, written out through the command as WAV.
test::Pcm DecodeWithCommand(const std::string& strPath, const test::TempDir& dir) {
  const std::string strWav = dir.File("decoded.wav");
  const test::CommandOutcome run =
      test::RunProgram(kProgram, {"convert", "-q", "-y", strPath, strWav});
  EXPECT_EQ(run.nStatus, 0) << run.strErr;
  return test::ReadWav(strWav);
}

double LengthMs(const test::Pcm& pcm) {
  return pcm.nRate > 0 ? static_cast<double>(pcm.Frames()) * 1000.0 / pcm.nRate : 0.0;
}

class ExactLengthsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* psz : {"ffmpeg", "ffprobe", "lame", "oggenc", "opusenc", "flac"})
      if (!test::HaveProgram(psz)) s_strMissing = psz;
    if (!s_strMissing.empty()) return;
    s_pDir = new test::TempDir;
    s_bMade = test::MakeFixturesOnce("exact-lengths", __FILE__, test::EMadeBy::kThisBuild, *s_pDir,
                                     MakeFixtures);
  }
  static void TearDownTestSuite() {
    delete s_pDir;
    s_pDir = nullptr;
  }
  void SetUp() override {
    if (!s_strMissing.empty()) GTEST_SKIP() << "no " << s_strMissing;
    ASSERT_TRUE(s_bMade);
  }
  static bool MakeFixtures() {
    const auto Frames = [](int nRate) { return static_cast<size_t>(nRate) * kSourceMs / 1000; };
    test::WriteWav(s_pDir->File("s44.wav"), test::MakeMusic(44100, Frames(44100), 2));
    test::WriteWav(s_pDir->File("s44x24.wav"), test::MakeMusic(44100, Frames(44100), 2), 24);
    test::WriteWav(s_pDir->File("s48.wav"), test::MakeMusic(48000, Frames(48000), 2));
    test::WriteWav(s_pDir->File("s22m.wav"), test::MakeMusic(22050, Frames(22050), 1));
    test::WriteWav(s_pDir->File("s8m.wav"), test::MakeMusic(8000, Frames(8000), 1));
    test::WriteWav(s_pDir->File("empty.wav"), test::MakeMusic(44100, 0, 2));
    // Noise does not compress: a cover of some 45 kB, large beside 9.5 s of audio at low rates.
    bool bOk = test::RunCommand(
                   "ffmpeg -nostdin -v error -f lavfi -i "
                   "\"nullsrc=s=160x160,geq=random(1)*255:random(2)*255:128\" "
                   "-frames:v 1 " +
                   Quote(s_pDir->File("cover.png"))) == 0;
    for (const SMaker& maker : kMakers) {
      std::string strOutput;
      const std::string strCommand = Expand(maker.pszCommand, s_pDir->Path().string());
      const bool bMade = test::RunCommand(strCommand, &strOutput) == 0;
      EXPECT_TRUE(bMade) << strCommand << "\n" << strOutput;
      bOk = bOk && bMade;
    }
    return bOk;
  }
  static std::string File(const std::string& strName) { return s_pDir->File(strName); }

  test::TempDir m_dir;
  static inline test::TempDir* s_pDir = nullptr;
  static inline bool s_bMade = false;
  static inline std::string s_strMissing;
};

TEST_F(ExactLengthsTest, LengthAndBitRateAreTheAudiosOwnInEveryInputFormat) {
  for (const SMaker& maker : kMakers) {
    SCOPED_TRACE(maker.pszFile);
    const std::string strPath = File(maker.pszFile);
    CQuillon quillon;
    quillon.SetInputFile(strPath);
    SInputInfo info{};
    ASSERT_TRUE(quillon.GetInputInfo(info));
    SInputCoding coding{};
    ASSERT_TRUE(quillon.GetInputCoding(coding));

    const double fDecodedMs = LengthMs(DecodeWithCommand(strPath, m_dir));
    EXPECT_NEAR(info.duration_ms, fDecodedMs, std::max(1.0, fDecodedMs * 0.001));
    if (coding.duration_ms > 0) {
      EXPECT_EQ(coding.duration_ms, info.duration_ms);
    }

    const double fKbps = static_cast<double>(AudioBytes(strPath)) * 8.0 / fDecodedMs;
    EXPECT_NEAR(info.bitrate_kbps, fKbps, std::max(1.0, fKbps * 0.02));
  }
}

// The last duration ("1:02.345") a text gives, or "none".
std::string LastDuration(const std::string& strText) {
  const auto Digits = [&](size_t nAt, size_t nCount) {
    if (nAt + nCount > strText.size()) return false;
    for (size_t i = nAt; i < nAt + nCount; ++i)
      if (!std::isdigit(static_cast<unsigned char>(strText[i]))) return false;
    return true;
  };
  std::string strFound = "none";
  for (size_t nColon = strText.find(':'); nColon != std::string::npos;
       nColon = strText.find(':', nColon + 1)) {
    size_t nStart = nColon;
    while (nStart > 0 && std::isdigit(static_cast<unsigned char>(strText[nStart - 1]))) --nStart;
    if (nStart < nColon && Digits(nColon + 1, 2) && nColon + 3 < strText.size() &&
        strText[nColon + 3] == '.' && Digits(nColon + 4, 3))
      strFound = strText.substr(nStart, nColon + 7 - nStart);
  }
  return strFound;
}

// The line of a text that starts with strStart, or "".
std::string LineStarting(const std::string& strText, const std::string& strStart) {
  std::string strFound;
  for (const std::string& strLine : test::Lines(strText))
    if (strLine.rfind(strStart, 0) == 0) strFound = strLine;
  return strFound;
}

TEST_F(ExactLengthsTest, WroteLineInfoAndDecodedLengthAgreeForEveryOutputFormat) {
  const struct {
    const char* pszSource;
    std::vector<std::string> options;
    int nRate;  // the source's
    size_t nFrames;
  } sources[] = {
      {"s44.wav", {}, 44100, 44100u * kSourceMs / 1000},
      {"s8m.wav", {}, 8000, 8000u * kSourceMs / 1000},
      {"s44.wav", {"--begin", "1000", "--end", "3000"}, 44100, 2 * 44100},
      {"empty.wav", {}, 44100, 0},
  };
  const char* const formats[] = {"wav", "mp3", "ogg", "aac", "m4a", "wma", "amr", "flac", "opus"};
  for (const auto& source : sources) {
    for (const char* pszFormat : formats) {
      // An ADTS or MP4 stream of no frame is not a file anything reads back.
      if (source.nFrames == 0 &&
          (std::string(pszFormat) == "aac" || pszFormat == std::string("m4a")))
        continue;
      const std::string strOut = m_dir.File(std::string("out.") + pszFormat);
      SCOPED_TRACE(std::string(source.pszSource) + " -> " + strOut);
      std::vector<std::string> args{"convert", "-y", File(source.pszSource), strOut};
      args.insert(args.end(), source.options.begin(), source.options.end());
      const test::CommandOutcome run = test::RunProgram(kProgram, args);
      ASSERT_EQ(run.nStatus, 0) << run.strErr;
      // The closing line; a note on what the encoder changed may follow it.
      const std::string strWrote = LineStarting(run.strErr, "zendrafix: wrote ");
      const test::CommandOutcome info = test::RunProgram(kProgram, {"info", strOut});
      ASSERT_EQ(info.nStatus, 0) << info.strErr;
      const std::string strInfo = LastDuration(LineStarting(info.strOut, "Duration:"));
      EXPECT_EQ(LastDuration(strWrote), strInfo) << run.strErr << "\n" << info.strOut;

      const test::Pcm decoded = DecodeWithCommand(strOut, m_dir);
      char text[32];
      const int64_t nMs = static_cast<int64_t>(LengthMs(decoded));
      std::snprintf(text, sizeof text, "%d:%02d.%03d", static_cast<int>(nMs / 60000),
                    static_cast<int>(nMs / 1000 % 60), static_cast<int>(nMs % 1000));
      EXPECT_EQ(strInfo, text) << decoded.Frames() << " frames at " << decoded.nRate << " Hz";

      // Opus is coded at 48 kHz: the source's frames at that rate, as other decoders read it too.
      if (std::string(pszFormat) == "opus" && source.nFrames > 0) {
        const size_t nExpected = static_cast<size_t>(
            std::llround(static_cast<double>(source.nFrames) * 48000.0 / source.nRate));
        EXPECT_EQ(decoded.Frames(), nExpected);
        const std::string strWav = m_dir.File("ffmpeg.wav");
        ASSERT_EQ(test::RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(strOut) + " " +
                                   Quote(strWav)),
                  0);
        EXPECT_EQ(test::ReadWav(strWav).Frames(), nExpected);
      }
      // WMA's header holds a duration of its own, which players show.
      if (std::string(pszFormat) == "wma") {
        std::string strProbe;
        test::RunCommand(
            "ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(strOut),
            &strProbe);
        EXPECT_NEAR(std::atof(strProbe.c_str()) * 1000.0, LengthMs(decoded), 1.0) << strProbe;
      }
    }
  }
}

}  // namespace
}  // namespace zdx
