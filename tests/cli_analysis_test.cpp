// What `info --analyze` says about inputs other programs wrote, and the rate `convert --bitrate
// auto` chooses for them: full-band noise, that noise through lame at 96 to 320 kbit/s and back to
// WAV (decoded by ffmpeg and by us), the MP3 itself, a Vorbis file, a recording-like signal whose
// level rolls off, a mono 22.05 kHz file and silence.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/shared_files.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

namespace fs = std::filesystem;
const std::string kProgram = ZDX_BINARY_DIR "/bin/zendrafix";

std::string Quote(const std::string& str) {
  return "'" + str + "'";
}

// ffmpeg's noise with a fixed seed, so that the kept fixtures and a fresh run agree.
std::string Noise(const std::string& strColour, int nRate, int nChannels, const std::string& strOut,
                  const std::string& strFilter = "") {
  return "ffmpeg -v error -y -f lavfi -i 'anoisesrc=d=6:c=" + strColour +
         ":r=" + std::to_string(nRate) + ":a=0.3:seed=7' " +
         (strFilter.empty() ? "" : "-af '" + strFilter + "' ") + "-ac " +
         std::to_string(nChannels) + " " + Quote(strOut);
}

struct SCase {
  const char* pszFile;
  bool bLossy;         // lossy_origin.likely
  int nOriginKbps;     // lossy_origin.bitrate_kbps when likely
  int nAutoKbps;       // what --bitrate auto chooses
  const char* pszWhy;  // a part of the reason it gives
};

// Each lame rate cuts where its own row says, so the choice for its decoded output is that rate
// again; full-band content takes the highest rate; a lossy input caps the choice at its own rate.
const SCase kInputs[] = {
    {"noise.wav", false, 0, 320, "reaches past every rate's low-pass"},
    {"lame96-ffmpeg.wav", true, 96, 96, "looks like a 96 kbit/s MP3 source"},
    {"lame128-ffmpeg.wav", true, 128, 128, "looks like a 128 kbit/s MP3 source"},
    {"lame128-ours.wav", true, 128, 128, "looks like a 128 kbit/s MP3 source"},
    {"lame192-ffmpeg.wav", true, 192, 192, "looks like a 192 kbit/s MP3 source"},
    {"lame320-ffmpeg.wav", true, 320, 320, "looks like a 320 kbit/s MP3 source"},
    {"lame128.mp3", true, 128, 128, "keeps all of the content"},
    {"oggenc96.ogg", true, 96, 64, "itself lossy"},
    {"recording.wav", false, 0, 320, "keeps all of the content"},
    {"mono22k.wav", false, 0, 64, "keeps all of the content up to 11.0 kHz"},
    {"silence.wav", false, 0, 32, "silent"},
};

class AnalysisCommandTest : public test::SharedFilesTest<AnalysisCommandTest> {
 protected:
  static void SetUpTestSuite() {
    for (const char* pszProgram : {"ffmpeg", "lame", "oggenc"})
      if (!test::HaveProgram(pszProgram)) return;
    const auto File = [](const char* pszName) { return s_pFixtures->File(pszName); };
    MakeSharedFiles("cli-analysis", __FILE__, test::EMadeBy::kThisBuild, [&] {
      std::vector<std::string> commands = {
          Noise("white", 44100, 2, File("noise.wav")),
          // A level that falls with frequency and a gentle filter at the top, as microphones and
          // mastering leave it: content to the top, but no shelf.
          Noise("pink", 44100, 2, File("recording.wav"), "lowpass=f=15000,lowpass=f=15000"),
          Noise("white", 22050, 1, File("mono22k.wav")),
          "ffmpeg -v error -y -f lavfi -i anullsrc=r=44100:cl=stereo -t 3 " +
              Quote(File("silence.wav")),
          "oggenc -Q -b 96 " + Quote(File("noise.wav")) + " -o " + Quote(File("oggenc96.ogg")),
      };
      for (const int nKbps : {96, 128, 192, 320}) {
        const std::string strMp3 = File(("lame" + std::to_string(nKbps) + ".mp3").c_str());
        commands.push_back("lame --silent -b " + std::to_string(nKbps) + " " +
                           Quote(File("noise.wav")) + " " + Quote(strMp3));
        commands.push_back("ffmpeg -v error -y -i " + Quote(strMp3) + " " +
                           Quote(File(("lame" + std::to_string(nKbps) + "-ffmpeg.wav").c_str())));
      }
      commands.push_back(Quote(kProgram) + " convert -q " + Quote(File("lame128.mp3")) + " " +
                         Quote(File("lame128-ours.wav")));
      for (const std::string& strCommand : commands)
        if (test::RunCommand(strCommand) != 0) return false;
      return true;
    });
  }
  void SetUp() override {
    if (!s_pFixtures) GTEST_SKIP() << "ffmpeg, lame or oggenc is not installed";
  }

  test::TempDir m_dir;
};

// The value of a JSON member in the command's one-line objects ("likely": true).
std::string Member(const std::string& strJson, const std::string& strName) {
  const std::string strKey = "\"" + strName + "\": ";
  const size_t nAt = strJson.find(strKey);
  if (nAt == std::string::npos) return "";
  const size_t nFrom = nAt + strKey.size();
  return strJson.substr(nFrom, strJson.find_first_of(",}", nFrom) - nFrom);
}

TEST_F(AnalysisCommandTest, VerdictAndAutoBitrateOnInputsOtherProgramsWrote) {
  for (const SCase& kCase : kInputs) {
    SCOPED_TRACE(kCase.pszFile);
    const std::string strInput = s_pFixtures->File(kCase.pszFile);
    const test::CommandOutcome info =
        test::RunProgram(kProgram, {"info", "--analyze", "--json", strInput});
    ASSERT_EQ(info.nStatus, 0) << info.strErr;
    const std::string strOrigin = info.strOut.substr(info.strOut.find("\"lossy_origin\""));
    EXPECT_EQ(Member(strOrigin, "likely"), kCase.bLossy ? "true" : "false") << info.strOut;
    if (kCase.bLossy) {
      EXPECT_EQ(Member(strOrigin, "bitrate_kbps"), std::to_string(kCase.nOriginKbps));
    }
    const std::string strOutput = m_dir.File(fs::path(kCase.pszFile).stem().string() + ".mp3");
    const test::CommandOutcome convert =
        test::RunProgram(kProgram, {"convert", strInput, strOutput, "--bitrate", "auto"});
    ASSERT_EQ(convert.nStatus, 0) << convert.strErr;
    const std::string strRate = std::to_string(kCase.nAutoKbps) + " kbit/s";
    EXPECT_NE(convert.strErr.find("bit rate " + strRate + ": "), std::string::npos)
        << convert.strErr;
    EXPECT_NE(convert.strErr.find(kCase.pszWhy), std::string::npos) << convert.strErr;
    // The file was written at that rate: the summary reads it back from the frames.
    EXPECT_NE(convert.strErr.find(strRate + " CBR"), std::string::npos) << convert.strErr;
  }
}

// The batch form chooses per input, says so per input, and leaves {bitrate} in names as "auto".
TEST_F(AnalysisCommandTest, BatchChoosesPerInput) {
  const std::string strOut = m_dir.File("out");
  const test::CommandOutcome outcome = test::RunProgram(
      kProgram, {"convert", s_pFixtures->File("noise.wav"), s_pFixtures->File("lame128-ffmpeg.wav"),
                 s_pFixtures->File("silence.wav"), "-o", strOut, "--bitrate", "auto", "-j", "2",
                 "--name", "{stem}-{bitrate}.{ext}"});
  ASSERT_EQ(outcome.nStatus, 0) << outcome.strErr;
  const struct {
    const char* pszStem;
    int nKbps;
  } kExpected[] = {{"noise", 320}, {"lame128-ffmpeg", 128}, {"silence", 32}};
  for (const auto& expected : kExpected) {
    SCOPED_TRACE(expected.pszStem);
    const std::string strFile = strOut + "/" + expected.pszStem + "-auto.mp3";
    EXPECT_NE(outcome.strErr.find(std::string(expected.pszStem) + ".wav: bit rate " +
                                  std::to_string(expected.nKbps) + " kbit/s: "),
              std::string::npos)
        << outcome.strErr;
    const test::CommandOutcome info = test::RunProgram(kProgram, {"info", "--json", strFile});
    ASSERT_EQ(info.nStatus, 0) << info.strErr;
    EXPECT_EQ(Member(info.strOut, "bitrate_kbps"), std::to_string(expected.nKbps)) << info.strOut;
  }
}

// auto suits only a format whose encoder low-passes by constant rate, and no --vbr.
TEST_F(AnalysisCommandTest, RefusesAutoWhereItCannotChoose) {
  const std::string strInput = s_pFixtures->File("noise.wav");
  const struct {
    std::vector<std::string> args;
    const char* pszReason;
  } kCases[] = {
      {{"convert", strInput, m_dir.File("a.ogg"), "--bitrate", "auto"}, "only mp3 output"},
      {{"convert", strInput, m_dir.File("a.mp3"), "--bitrate", "auto", "--vbr"}, "--vbr"},
      {{"convert", strInput, m_dir.File("a.mp3"), "--bitrate", "best"}, "neither kbit/s nor auto"},
      {{"convert", strInput, "-o", m_dir.File("dir"), "--format", "ogg", "--bitrate", "auto"},
       "only mp3 output"},
  };
  for (const auto& kCase : kCases) {
    const test::CommandOutcome outcome = test::RunProgram(kProgram, kCase.args);
    EXPECT_EQ(outcome.nStatus, 2) << kCase.pszReason;
    EXPECT_NE(outcome.strErr.find(kCase.pszReason), std::string::npos) << outcome.strErr;
    EXPECT_EQ(outcome.strErr.find("ignored"), std::string::npos) << outcome.strErr;
    EXPECT_FALSE(fs::exists(m_dir.File("a.ogg")) || fs::exists(m_dir.File("a.mp3")));
  }
}

}  // namespace
}  // namespace zdx
