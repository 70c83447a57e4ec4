// The zendrafix command with "-" for a file: standard input read as any input (an MP3 lame wrote,
// through a pipe), standard output written for ffmpeg to read through a pipe, the formats that
// cannot stream refused, messages on stderr only, and never a file named "-".
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/shared_files.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const std::string kProgram = ZDX_BINARY_DIR "/bin/zendrafix";
constexpr size_t kFrames = 88200;  // 2 s at 44100 Hz

std::string Quote(const std::string& str) {
  std::string strOut = "'";
  for (const char c : str) strOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return strOut + "'";
}

// A shell pipeline run in a folder of its own, each stage's failure failing the whole.
int Pipeline(const TempDir& dir, const std::string& strCommands, std::string* pOutput = nullptr) {
  return test::RunCommand("cd " + Quote(dir.Path().string()) +
                              " && TMPDIR=" + Quote(dir.File("tmp")) + " bash -c " +
                              Quote("set -o pipefail; " + strCommands),
                          pOutput);
}

// A WAV and the MP3 lame makes of it, made once per build.
class CliStreamsTest : public test::SharedFilesTest<CliStreamsTest> {
 protected:
  static void SetUpTestSuite() {
    if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("lame")) return;
    MakeSharedFiles("cli-streams", __FILE__, test::EMadeBy::kOutsidePrograms, [] {
      test::WriteWav(s_pFixtures->File("music.wav"), test::MakeMusic(44100, kFrames, 2));
      return test::RunCommand("lame --silent -b 128 " + Quote(s_pFixtures->File("music.wav")) +
                              " " + Quote(s_pFixtures->File("music.mp3"))) == 0;
    });
  }
  void SetUp() override {
    if (!s_pFixtures) GTEST_SKIP() << "ffmpeg or lame is not installed";
    fs::create_directory(m_dir.File("tmp"));
    fs::copy_file(s_pFixtures->File("music.wav"), m_dir.File("music.wav"));
    fs::copy_file(s_pFixtures->File("music.mp3"), m_dir.File("music.mp3"));
  }
  void TearDown() override {
    if (!s_pFixtures) return;
    EXPECT_FALSE(fs::exists(m_dir.File("-"))) << "nothing is ever written to a file named -";
    EXPECT_TRUE(fs::is_empty(m_dir.File("tmp"))) << "standard input's copy is gone";
  }

  TempDir m_dir;
};

// Standard input is read by its contents (no name to go by), and the WAV on standard output
// leaves its sizes open for ffmpeg to read to the end: every sample of lame's MP3 arrives.
TEST_F(CliStreamsTest, AnMp3OnStandardInputBecomesAWavThatFfmpegReadsThroughAPipe) {
  std::string strOutput;
  ASSERT_EQ(Pipeline(m_dir,
                     "cat music.mp3 | " + Quote(kProgram) +
                         " convert - - --format wav 2>messages.txt | ffmpeg -v error -f wav -i - "
                         "-f s16le -c:a pcm_s16le samples.raw",
                     &strOutput),
            0)
      << strOutput;
  EXPECT_EQ(strOutput, "");
  EXPECT_EQ(fs::file_size(m_dir.File("samples.raw")), kFrames * 2 * 2) << "frames x 2 x 16 bits";
  const std::vector<uint8_t> messages = test::ReadBytes(m_dir.File("messages.txt"));
  const std::string strMessages(messages.begin(), messages.end());
  EXPECT_NE(strMessages.find("zendrafix: wrote wav to standard output"), std::string::npos)
      << strMessages;

  // The same WAV kept: a stream's header, sizes all ones.
  ASSERT_EQ(Pipeline(m_dir, Quote(kProgram) + " convert - - --format wav -q < music.mp3 | cat > "
                                              "piped.wav"),
            0);
  const std::vector<uint8_t> wav = test::ReadBytes(m_dir.File("piped.wav"));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::vector<uint8_t>(wav.begin() + 4, wav.begin() + 8), std::vector<uint8_t>(4, 0xFF));
  EXPECT_EQ(std::vector<uint8_t>(wav.begin() + 40, wav.begin() + 44),
            std::vector<uint8_t>(4, 0xFF));
  EXPECT_EQ(wav.size(), 44 + kFrames * 4);

  // info reads standard input the same way.
  ASSERT_EQ(Pipeline(m_dir, "cat music.mp3 | " + Quote(kProgram) + " info --json -", &strOutput),
            0);
  EXPECT_NE(strOutput.find("\"format\": \"mp3\""), std::string::npos) << strOutput;
  EXPECT_NE(strOutput.find("\"file\": \"-\""), std::string::npos) << strOutput;
}

// Every format that can stream goes to a pipe whole: ffmpeg decodes it without a complaint and
// finds the length; stdout carries the audio alone.
TEST_F(CliStreamsTest, EveryStreamingFormatGoesToAPipeForFfmpegToDecode) {
  const struct {
    const char* pszFormat;
    int nRate;  // what the output holds
  } cases[] = {{"wav", 44100},  {"mp3", 44100}, {"flac", 44100}, {"ogg", 44100},
               {"opus", 48000}, {"aac", 44100}, {"amr", 8000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszFormat);
    const std::string strFile = std::string("out.") + c.pszFormat;
    std::string strOutput;
    ASSERT_EQ(Pipeline(m_dir,
                       Quote(kProgram) + " convert music.wav - -q --format " + c.pszFormat +
                           " | cat > " + strFile,
                       &strOutput),
              0)
        << strOutput;
    EXPECT_EQ(strOutput, "") << "-q: nothing on stderr";
    std::string strComplaints;
    test::RunCommand("ffmpeg -nostdin -v error -i " + Quote(m_dir.File(strFile)) + " -f null -",
                     &strComplaints);
    EXPECT_EQ(strComplaints, "");
    const std::string strRaw = m_dir.File(strFile + ".raw");
    ASSERT_EQ(test::RunCommand("ffmpeg -nostdin -v error -i " + Quote(m_dir.File(strFile)) +
                               " -f s16le -c:a pcm_s16le -ac 1 " + Quote(strRaw)),
              0);
    const double fSeconds = static_cast<double>(fs::file_size(strRaw)) / 2 / c.nRate;
    EXPECT_NEAR(fSeconds, 2.0, 0.1);
  }
}

// Formats whose file is completed at its start once the audio is written need a file; a terminal
// gets no audio and gives none; "-" as OUTPUT needs the format named. Nothing starts.
TEST_F(CliStreamsTest, WhatCannotStreamIsRefusedBeforeAnythingStarts) {
  const struct {
    std::string strCommand;
    const char* pszMessage;
  } cases[] = {
      {"convert music.wav - --format mp4 | cat", "mp4 cannot go to a pipe"},
      {"convert music.wav - --format wma | cat", "wma cannot go to a pipe"},
      {"convert music.wav - --format mmf | cat", "mmf cannot go to a pipe"},
      {"convert music.wav - | cat", "writing to standard output (OUTPUT -) needs --format"},
      {"convert music.wav - -o out --format wav",
       "'-' (standard input or output) belongs to the single form"},
      {"convert - -o out < music.mp3", "'-' (standard input or output) belongs to the single form"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strCommand);
    std::string strOutput;
    EXPECT_EQ(Pipeline(m_dir, Quote(kProgram) + " " + c.strCommand, &strOutput), 2);
    EXPECT_NE(strOutput.find("zendrafix: " + std::string(c.pszMessage)), std::string::npos)
        << strOutput;
  }
  // A terminal on every stream: neither audio out nor audio in.
  for (const char* pszArgs : {"music.wav - --format mp3", "- out.mp3"}) {
    SCOPED_TRACE(pszArgs);
    int nMaster = -1;
    const pid_t pid = forkpty(&nMaster, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(m_dir.Path().c_str()) != 0) _exit(126);
      execl("/bin/sh", "sh", "-c", (Quote(kProgram) + " convert " + pszArgs).c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string strTerminal;
    char buffer[4096];
    for (ssize_t n; (n = read(nMaster, buffer, sizeof buffer)) > 0;)
      strTerminal.append(buffer, static_cast<size_t>(n));
    close(nMaster);
    int nWait = 0;
    waitpid(pid, &nWait, 0);
    EXPECT_TRUE(WIFEXITED(nWait) && WEXITSTATUS(nWait) == 2) << strTerminal;
    EXPECT_NE(strTerminal.find("is a terminal"), std::string::npos) << strTerminal;
  }
  EXPECT_FALSE(fs::exists(m_dir.File("out.mp3")));
  EXPECT_FALSE(fs::exists(m_dir.File("out")));
}

// Standard output that is a file (`> o.mp3`) is written as any file: the MP3 gets its Info tag,
// so its length is exact.
TEST_F(CliStreamsTest, StandardOutputThatIsAFileIsWrittenAsAFile) {
  std::string strOutput;
  ASSERT_EQ(
      Pipeline(m_dir, Quote(kProgram) + " convert music.wav - --format mp3 > o.mp3", &strOutput), 0)
      << strOutput;
  EXPECT_NE(strOutput.find("zendrafix: wrote standard output: MP3, 44100 Hz"), std::string::npos)
      << strOutput;
  const std::string strRaw = m_dir.File("o.raw");
  ASSERT_EQ(test::RunCommand("ffmpeg -nostdin -v error -i " + Quote(m_dir.File("o.mp3")) +
                             " -f s16le -c:a pcm_s16le " + Quote(strRaw)),
            0);
  EXPECT_EQ(fs::file_size(strRaw), kFrames * 4) << "the Info tag's exact length";
}

}  // namespace
}  // namespace zdx
