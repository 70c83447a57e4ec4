// The zendrafix command as a user runs it: real processes, real files, exit codes and messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/mpeg_audio.h"
#include "tests/mp3_test_helpers.h"
#include "tests/support/command.h"
#include "tests/support/test_util.h"
#include "zendrafix/zendrafix.h"

namespace zdx {
namespace {

using test::MakeMusic;
using test::Pcm;
using test::ReadWav;
using test::TempDir;
using test::WriteWav;

// The path is joined at compile time from the build directory macro, so the tests run the binary
// that was just built and not one found through PATH.
const std::string kProgram = ZDX_BINARY_DIR "/bin/zendrafix";

using Outcome = test::CommandOutcome;
using test::WaitUntilCatching;

// Starts the command and returns its pid without waiting for it, which the signal tests need to
// act on a running process. The caller still owns its copies of the two write ends and must close
// them before calling Collect.
pid_t Spawn(const std::vector<std::string>& args, int nOutFd, int nErrFd) {
  return test::SpawnProgram(kProgram, args, {}, nOutFd, nErrFd);
}

// Second half of Spawn: takes the read ends of the same two pipes and the pid, and turns them into
// the exit status and the text of both streams.
Outcome Collect(pid_t pid, int nOutFd, int nErrFd) {
  return test::CollectProgram(pid, nOutFd, nErrFd);
}

// Runs the command to its end in one call, for the tests that only look at the outcome. The
// command line is passed as a vector, without the program's name.
Outcome Zendrafix(const std::vector<std::string>& args) {
  return test::RunProgram(kProgram, args);
}

using test::HiddenOutputs;
using test::Lines;

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and its
// own freshly written input file. The tests may therefore rewrite or damage these files freely.
class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    m_strInput = m_dir.File("in.wav");
    // Rate, frames and channels: 44100 frames at 44100 Hz are exactly one second of stereo. The
    // range tests and the expected info texts rely on this length of 1000 ms.
    m_input = MakeMusic(44100, 44100, 2);
    WriteWav(m_strInput, m_input);
  }
  TempDir m_dir;
  std::string m_strInput;
  // The samples behind m_strInput, kept to compare lengths with. Some tests write a longer or
  // shorter input over the file without updating this member, so it describes the file only where
  // the test leaves the input alone.
  Pcm m_input;
};

TEST_F(CliTest, ConvertsToWavWithTheOptionsApplied) {
  const std::string strOut = m_dir.File("out.wav");
  // Every option changes something that can be measured in the result: 250 ms to 750 ms cuts half
  // a second out of the one-second input, while rate, channels and sample size all differ from the
  // source.
  const Outcome run = Zendrafix({"convert", m_strInput, strOut, "--rate", "22050", "--channels",
                                 "1", "--bits", "8", "--begin", "250", "--end", "750", "-q"});
  EXPECT_EQ(run.nStatus, 0) << run.strErr;
  EXPECT_EQ(run.strErr, "") << "quiet";
  const Pcm out = ReadWav(strOut);
  EXPECT_EQ(out.nChannels, 1);
  EXPECT_EQ(out.nRate, 22050);
  // Half a second at 22050 Hz is 11025 frames. The tolerance of 100 frames, about 4.5 ms, leaves
  // room for the resampler and for the rounding of the cut.
  EXPECT_NEAR(static_cast<double>(out.Frames()), 22050 / 2.0, 100.0) << "half a second";
  // In a WAV header whose fmt chunk comes first, the 16-bit little-endian sample size lies at
  // offset 34. A value of 8 fits into the low byte, so one byte is enough to check.
  const auto bytes = test::ReadBytes(strOut);
  EXPECT_EQ(bytes[34], 8) << "8 bits per sample";
}

TEST_F(CliTest, ReencodesAnMp3AtAnotherBitRate) {
  const std::string strSong = m_dir.File("song.mp3");
  const std::string strOut = m_dir.File("out.mp3");
  // The source song is made by the command itself. This is an ASSERT because the second conversion
  // has nothing to read if the first one fails.
  ASSERT_EQ(Zendrafix({"convert", m_strInput, strSong, "-q"}).nStatus, 0);
  const Outcome run = Zendrafix({"convert", strSong, strOut, "--bitrate", "96"});
  EXPECT_EQ(run.nStatus, 0) << run.strErr;
  EXPECT_NE(run.strErr.find("zendrafix: 100 %"), std::string::npos) << run.strErr;
  // LAME may choose a lower output rate at this bit rate; the bit rate is what was asked for.
  const std::vector<uint8_t> bytes = test::ReadBytes(strOut);
  const test::FrameWalk walk = test::WalkFrames(bytes);
  // Guards the loop below: with an empty or very short walk it would check nothing, or next to
  // nothing, and still pass.
  ASSERT_GT(walk.ends.size(), 20u);
  // The end of one frame is the start of the next, so the headers read are those of the second
  // frame onwards. The last end is left out because no further frame is known to start there. With
  // ends at 417, 834 and 1251, the headers at 417 and 834 are checked.
  for (size_t nFrame = 0; nFrame + 1 < walk.ends.size(); ++nFrame) {
    const uint8_t* p = bytes.data() + walk.ends[nFrame];
    // An MPEG audio header is four bytes, most significant first. The casts come before the shifts
    // because a byte promoted to int and moved up by 24 could run into the sign bit.
    const uint32_t h = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                       static_cast<uint32_t>(p[2]) << 8 | p[3];
    ASSERT_EQ(MpegBitrateKbps(h), 96) << "frame " << nFrame + 1;
  }
  // The same result as seen by the command's own reader: the bit rate it reports has to agree with
  // the frame headers checked above.
  const Outcome info = Zendrafix({"info", "--json", strOut});
  EXPECT_NE(info.strOut.find("\"format\": \"mp3\""), std::string::npos) << info.strOut;
  EXPECT_NE(info.strOut.find("\"bitrate_kbps\": 96"), std::string::npos) << info.strOut;
  EXPECT_NE(info.strOut.find("\"channels\": 2"), std::string::npos) << info.strOut;
}

TEST_F(CliTest, FormatComesFromTheExtensionOrFromFormat) {
  const std::string strOut = m_dir.File("noext");
  // With neither a known extension nor --format there is no way to choose an encoder. That is a
  // usage error, status 2, found before the output file is created.
  EXPECT_EQ(Zendrafix({"convert", m_strInput, strOut, "-q"}).nStatus, 2);
  EXPECT_FALSE(std::filesystem::exists(strOut));
  // The upper-case name shows that the format is matched without regard to case.
  const Outcome run = Zendrafix({"convert", m_strInput, strOut, "--format", "WAV", "-q"});
  EXPECT_EQ(run.nStatus, 0) << run.strErr;
  EXPECT_EQ(ReadWav(strOut).Frames(), m_input.Frames());
}

TEST_F(CliTest, ProgressIsOneLinePerTenPercentWhenStderrIsNotATerminal) {
  const std::string strOut = m_dir.File("out.wav");
  // 10 s, so that every tenth is reported on its own.
  WriteWav(m_strInput, MakeMusic(44100, 441000, 2));
  const Outcome run = Zendrafix({"convert", m_strInput, strOut});
  ASSERT_EQ(run.nStatus, 0) << run.strErr;
  // The summary is the last line. It is checked on its own and then removed, so that the rest can
  // be compared as a whole: a tenth that is missing, repeated or out of order makes the vectors
  // differ.
  std::vector<std::string> lines = Lines(run.strErr);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("wrote " + strOut), std::string::npos) << lines.back();
  lines.pop_back();
  std::vector<std::string> expected;
  for (int n = 10; n <= 100; n += 10) expected.push_back("zendrafix: " + std::to_string(n) + " %");
  EXPECT_EQ(lines, expected);
}

TEST_F(CliTest, OnATerminalProgressIsALiveBar) {
  const std::string strOut = m_dir.File("out.wav");
  WriteWav(m_strInput, MakeMusic(44100, 441000, 2));
  int nMaster = -1;
  // The child gets the slave side of a new pseudo-terminal as its stdin, stdout and stderr, so the
  // command finds a terminal on stderr, which a pipe cannot offer. The parent reads everything the
  // child prints from nMaster.
  const pid_t pid = forkpty(&nMaster, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The variadic list must end in a null pointer of type char*, hence the cast.
    execl(kProgram.c_str(), kProgram.c_str(), "convert", m_strInput.c_str(), strOut.c_str(),
          static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit leaves without flushing stdio buffers or running exit
    // handlers, both of which the forked child has copied from the test process; 127 is the
    // shell's status for a command that could not be started.
    _exit(127);
  }
  std::string strTerminal;
  char buffer[4096];
  // Reads until the child has closed its side. On Linux the master then reports an error (EIO)
  // instead of end of file, so a result of -1 ends the loop just as 0 does. Reading comes before
  // waitpid because a child that fills the terminal's buffer would block and never exit.
  for (ssize_t n; (n = read(nMaster, buffer, sizeof buffer)) > 0;)
    strTerminal.append(buffer, static_cast<size_t>(n));
  close(nMaster);
  int nWait = 0;
  waitpid(pid, &nWait, 0);
  // Both halves are needed: WEXITSTATUS means something only if the process exited by itself and
  // was not ended by a signal.
  ASSERT_TRUE(WIFEXITED(nWait) && WEXITSTATUS(nWait) == 0) << strTerminal;
  // Redrawn in place, finished at 100 % with a full bar, then a fresh line for the summary.
  EXPECT_NE(strTerminal.find("\r["), std::string::npos) << strTerminal;
  EXPECT_NE(strTerminal.find("[##############################] 100 %"), std::string::npos)
      << strTerminal;
  EXPECT_NE(strTerminal.find("left"), std::string::npos) << strTerminal;
  // The terminal turns each newline into a carriage return and a newline. The search begins at the
  // newline, so it matches either form and proves that the summary does not share the bar's line.
  EXPECT_NE(strTerminal.find("\nzendrafix: wrote"), std::string::npos) << strTerminal;
}

// In this table status 1 stands for a job that could not be done, such as a missing input or an
// occupied target, and status 2 for a command line that is wrong in itself. A new case should
// follow the same division.
TEST_F(CliTest, RefusalsAndFailuresExitNonZeroWithAMessage) {
  const std::string strExisting = m_dir.File("existing.wav");
  WriteWav(strExisting, MakeMusic(8000, 80, 1));
  // Both snapshots are taken before the first case. They are compared only after the last one, so
  // damage done by any of the refused commands shows up at the end.
  const std::vector<uint8_t> existingBytes = test::ReadBytes(strExisting);
  const std::vector<uint8_t> inputBytes = test::ReadBytes(m_strInput);
  const std::string strOut = m_dir.File("out.wav");
  const struct {
    std::vector<std::string> args;
    int nStatus;
    std::string strMessage;
  } cases[] = {
      {{"convert", m_dir.File("missing.wav"), strOut},
       1,
       "zendrafix: cannot read '" + m_dir.File("missing.wav") + "': No such file or directory\n"},
      {{"convert", m_dir.File("in.xyz"), strOut},
       1,
       "cannot read '" + m_dir.File("in.xyz") + "': No such file or directory"},
      // No extension: the name says nothing of a decoder, the system's reason says it all.
      {{"convert", m_dir.File("Muisc"), strOut},
       1,
       "zendrafix: cannot read '" + m_dir.File("Muisc") + "': No such file or directory\n"},
      {{"convert", m_strInput, strExisting}, 1, "already exists; add -y"},
      {{"convert", m_strInput, m_dir.Path().string()}, 1, "is a folder; name a file as OUTPUT"},
      {{"convert", m_strInput, m_dir.Path().string(), "-y", "--format", "wav"},
       1,
       "is a folder; name a file as OUTPUT"},
      {{"convert", m_strInput, m_strInput, "-y"}, 1, "is the input file; choose another output"},
      {{"convert", m_strInput, m_dir.File("out.xyz")}, 2, "--format"},
      {{"convert", m_strInput, strOut, "--format", "ape"}, 2, "unknown output format"},
      {{"convert", m_strInput, strOut, "--channels", "3"}, 2, "channels"},
      {{"convert", m_strInput, strOut, "--bits", "12"}, 2, "wav takes 8, 16, 24 or 32 bits"},
      {{"convert", m_strInput}, 2, "OUTPUT"},
      {{"convert", m_strInput, strOut, "--dry-run", "-j", "2"},
       2,
       "zendrafix: -j and --dry-run belong to the batch form"},
      // The parser's own messages speak as the command does.
      {{"frobnicate"}, 2, "zendrafix: "},
      {{"convert", m_strInput, strOut, "--rate", "abc"}, 2, "zendrafix: Could not convert"},
      {{"info", m_dir.File("missing.wav")},
       1,
       "cannot read '" + m_dir.File("missing.wav") + "': No such file or directory"},
      {{"play", m_dir.File("in.xyz")},
       1,
       "cannot read '" + m_dir.File("in.xyz") + "': No such file or directory"},
  };
  // The cases run one after the other in the same folder, and the trace shows the full command
  // line when one of them fails.
  for (const auto& c : cases) {
    std::string strCommand;
    for (const std::string& strArg : c.args) strCommand += strArg + " ";
    SCOPED_TRACE(strCommand);
    const Outcome run = Zendrafix(c.args);
    EXPECT_EQ(run.nStatus, c.nStatus) << run.strErr;
    // The expected text may be just a fragment, since some cases fix only the telling part of a
    // message. Where a case gives the whole line with its newline, the match is as strict as the
    // text.
    EXPECT_NE(run.strErr.find(c.strMessage), std::string::npos) << run.strErr;
    // A precise reason stands alone; every line is the command's.
    EXPECT_EQ(run.strErr.find("Cannot access"), std::string::npos) << run.strErr;
    EXPECT_EQ(run.strErr.find("Unable to determine decoder"), std::string::npos) << run.strErr;
    // Picks the cases whose target is a folder by the word in their expected message. Advising -y
    // would mislead there, because overwriting replaces a file and not a folder.
    if (c.strMessage.find("folder") != std::string::npos) {
      EXPECT_EQ(run.strErr.find("-y"), std::string::npos) << "no file -y could replace";
    }
    // rfind with position 0 can match only at the very start of the line, which makes it a test
    // for the prefix. Applied to every line, it also catches output that a library prints
    // directly.
    for (const std::string& strLine : Lines(run.strErr))
      EXPECT_EQ(strLine.rfind("zendrafix: ", 0), 0u) << strLine;
  }
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("-"))) << "nothing is written to a file named -";
  EXPECT_EQ(test::ReadBytes(strExisting), existingBytes) << "refused without -y";
  EXPECT_EQ(test::ReadBytes(m_strInput), inputBytes) << "the input survives -y onto itself";
}

TEST_F(CliTest, OverwriteReplacesAnExistingOutput) {
  const std::string strOut = m_dir.File("out.wav");
  // The old file is far shorter than the result, 80 frames against 44100, so the frame count alone
  // tells whether it was replaced.
  WriteWav(strOut, MakeMusic(8000, 80, 1));
  const Outcome run = Zendrafix({"convert", m_strInput, strOut, "-y", "-q"});
  EXPECT_EQ(run.nStatus, 0) << run.strErr;
  EXPECT_EQ(ReadWav(strOut).Frames(), m_input.Frames());
}

// A full disk, as a device that is always full and as a small file system: the first failed
// write ends the conversion (it never reaches 100 %), the message names the file and the
// system's reason alone, and a file that was at the target stays.
TEST_F(CliTest, AFullDiskEndsTheConversionAtOnceNamingTheFileAndTheReason) {
  WriteWav(m_strInput, MakeMusic(44100, 441000, 2));  // 10 s: 160 kB of MP3
  // 64 kB is less than half of the 160 kB the MP3 needs, so the file system fills up well before
  // the conversion is done.
  const test::CScratchMount disk(m_dir.File("small"), "size=64k");
  const std::string strOld = m_dir.File("small/old.mp3");
  const std::vector<uint8_t> oldBytes{'o', 'l', 'd'};
  // Without the mount there may be no folder to write into, and the case that uses this file is
  // skipped below.
  if (disk.Mounted()) test::WriteBytes(strOld, oldBytes);
  const struct {
    std::string strTarget;
    std::vector<std::string> options;
    bool bMounted;  // needs the small file system
  } cases[] = {
      {"/dev/full", {"--format", "wav", "-y"}, false},
      {"/dev/full", {"--format", "mp3", "-y"}, false},
      {m_dir.File("small/new.mp3"), {}, true},
      {strOld, {"-y"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strTarget + (c.options.empty() ? "" : " " + c.options[0]));
    // Only the cases that need the mount are left out, with the reason printed; the /dev/full
    // cases still run. GTEST_SKIP would end the whole test instead.
    if (c.bMounted && !disk.Mounted()) {
      std::cout << "[  SKIPPED ] " << disk.Reason() << "\n";
      continue;
    }
    if (!c.bMounted && !std::filesystem::exists("/dev/full")) continue;
    std::vector<std::string> args{"convert", m_strInput, c.strTarget};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = Zendrafix(args);
    EXPECT_EQ(run.nStatus, 1);
    const std::vector<std::string> lines = Lines(run.strErr);
    ASSERT_FALSE(lines.empty());
    // Only the last line is compared, because progress lines may come before it. Comparing the
    // whole line ensures that nothing follows the system's reason.
    EXPECT_EQ(lines.back(),
              "zendrafix: cannot write '" + c.strTarget + "': No space left on device");
    EXPECT_EQ(run.strErr.find("Write error."), std::string::npos) << run.strErr;
    EXPECT_EQ(run.strErr.find("100 %"), std::string::npos) << "stopped at the first failure";
    // The checks below look for leftovers inside the small file system, which has no part in the
    // /dev/full cases.
    if (!c.bMounted) continue;
    EXPECT_TRUE(HiddenOutputs(m_dir.File("small")).empty());
    // With -y the old file must survive with the same bytes; a target that did not exist before
    // must not appear as a truncated file.
    if (c.strTarget == strOld)
      EXPECT_EQ(test::ReadBytes(strOld), oldBytes);
    else
      EXPECT_FALSE(std::filesystem::exists(c.strTarget));
  }
}

// A signal while the conversion runs: exit 128 + its number. A file that was at the target
// (replaced with -y) is there byte for byte; where there was none, the shorter file is in place
// and valid. Nothing hidden stays behind.
TEST_F(CliTest, AnInterruptKeepsAFileThatWasThereElseLeavesTheShorterFile) {
  WriteWav(m_strInput, MakeMusic(44100, 441000, 2));
  // The file to be kept holds the full ten seconds, so a shorter file put in its place could not
  // pass for it.
  const std::vector<uint8_t> oldBytes = test::ReadBytes(m_strInput);
  const struct {
    int nSignal;
    const char* pszName;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& signal : signals) {
    // Each signal is tried with and without a file at the target, under a different output name
    // each time, so no round finds the result of an earlier one.
    for (const bool bExisting : {false, true}) {
      SCOPED_TRACE(std::string(signal.pszName) + (bExisting ? ", over a file" : ", no file there"));
      const std::string strOut =
          m_dir.File(std::string(signal.pszName) + (bExisting ? "-old" : "-new") + ".wav");
      std::vector<std::string> args{"convert", m_strInput, strOut};
      if (bExisting) {
        test::WriteBytes(strOut, oldBytes);
        args.push_back("-y");
      }
      int err[2];
      int out[2];
      // The stderr pipe is full from the start, so the command blocks when it writes its first
      // progress line, near 10 %. This keeps the conversion unfinished until the signal has been
      // sent, however fast the machine is; Collect then drains the pipe.
      ASSERT_TRUE(test::MakeFullPipe(err));
      // Close-on-exec keeps the descriptors themselves out of the started program. A stray copy of
      // a write end held there could delay the end of file the reader waits for.
      ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
      const pid_t pid = Spawn(args, out[1], err[1]);
      // The parent has to give up its write ends once the child has them: while one of them stays
      // open, the reading side never sees the end of the output.
      close(out[1]);
      close(err[1]);
      // The output is written under a hidden name once the conversion has started.
      ASSERT_TRUE(WaitUntilCatching(pid, signal.nSignal));
      // The handler alone is not enough: a signal before the first output would leave no shorter
      // file to check. The hidden file shows that writing has begun.
      ASSERT_TRUE(test::WaitFor([&] { return !HiddenOutputs(m_dir.Path().string()).empty(); }));
      EXPECT_EQ(std::filesystem::exists(strOut), bExisting) << "not under its name while written";
      kill(pid, signal.nSignal);
      const Outcome run = Collect(pid, out[0], err[0]);

      // This gives 130 for SIGINT (2), 143 for SIGTERM (15) and 129 for SIGHUP (1), the values a
      // shell reports for a process ended by these signals.
      EXPECT_EQ(run.nStatus, 128 + signal.nSignal);
      // The message must match what happened to the file. In the case without an old file the text
      // stops after "(0:0", since the exact time reached varies from run to run but stays below
      // ten seconds.
      EXPECT_NE(
          run.strErr.find(
              "zendrafix: interrupted by " + std::string(signal.pszName) + "; '" + strOut + "' " +
              (bExisting ? "is kept as it was before\n" : "holds what was converted so far (0:0")),
          std::string::npos)
          << run.strErr;
      if (bExisting) {
        EXPECT_EQ(test::ReadBytes(strOut), oldBytes);
      } else {
        // Reading it back as a WAV file shows that the shorter file was finished properly and not
        // merely cut off.
        const Pcm output = ReadWav(strOut);
        EXPECT_EQ(output.nChannels, 2);
        // The limit is five of the ten seconds, a wide margin over the expected stop near one
        // second, so buffering does not upset the test.
        EXPECT_LT(output.Frames(), 441000u / 2) << "stopped near 10 %";
      }
      // This also matters to the next round, whose wait for a hidden file would be satisfied at
      // once by one left over from here.
      EXPECT_TRUE(HiddenOutputs(m_dir.Path().string()).empty());
    }
  }
}

// A killed run leaves its hidden file; the next run for the same output removes it and says so,
// but never one that a running process holds (locked).
TEST_F(CliTest, ALeftoverOfAKilledRunIsRemovedAndSaidButALiveOneIsLeft) {
  const std::string strOut = m_dir.File("out.wav");
  // Hidden names consist of a dot, the output's name, ".zdx-" and six characters. Both files fit
  // the pattern for out.wav, so only the lock tells them apart.
  const std::string strLeftover = m_dir.File(".out.wav.zdx-ab12cd");
  const std::string strLive = m_dir.File(".out.wav.zdx-zz99zz");
  test::WriteBytes(strLeftover, {'o', 'l', 'd'});
  test::WriteBytes(strLive, {'l', 'i', 'v', 'e'});
  // flock works on a descriptor opened just for reading. Close-on-exec keeps the started command
  // from inheriting the descriptor, and with it the lock.
  const int fdLive = open(strLive.c_str(), O_RDONLY | O_CLOEXEC);
  // The test itself plays the running process. The lock belongs to this open file, so it holds
  // until fdLive is closed, which must not happen before the command has finished.
  ASSERT_EQ(flock(fdLive, LOCK_EX), 0);
  const Outcome run = Zendrafix({"convert", m_strInput, strOut});
  close(fdLive);
  EXPECT_EQ(run.nStatus, 0) << run.strErr;
  EXPECT_NE(
      run.strErr.find("zendrafix: removed '" + strLeftover + "', left by an interrupted run\n"),
      std::string::npos)
      << run.strErr;
  // The live file is not to be mentioned at all, neither as removed nor as a problem.
  EXPECT_EQ(run.strErr.find("zz99zz"), std::string::npos) << run.strErr;
  EXPECT_FALSE(std::filesystem::exists(strLeftover));
  EXPECT_TRUE(std::filesystem::exists(strLive));
  EXPECT_EQ(ReadWav(strOut).Frames(), m_input.Frames());
}

// Each case fails at a different stage: when the encoder is set up or the file is converted at the
// end, when the hidden file is created, or in the middle of writing. The old file has to outlive
// them all.
TEST_F(CliTest, FailuresWithOverwriteLeaveTheExistingFileByteForByte) {
  const std::vector<uint8_t> keep{'k', 'e', 'e', 'p'};
  std::filesystem::create_directory(m_dir.File("locked"));
  const struct {
    const char* pszOutput;
    std::string strOptions;
    std::string strBefore;  // shell words in front of the command
    const char* pszMessage;
    bool bAsRoot;  // whether the case bites when the tests run as root
  } cases[] = {
      {"x.wma", "--vbr", "", "Conversion is not possible.", true},
      {"x.mmf", "--pcm", "", "MMF Encoding Error: Invalid value in ulDllMode.", true},
      {"locked/x.wav", "", "", "Permission denied", false},
      // A failing conversion: the file grows past the process's limit half-way.
      {"y.wav", "", "trap '' XFSZ; ulimit -f 100; exec ", "y.wav': File too large", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszOutput);
    // The case that relies on folder permissions cannot fail as root, so it is left out there.
    if (!c.bAsRoot && geteuid() == 0) continue;  // permissions do not bind root
    const std::string strOut = m_dir.File(c.pszOutput);
    // Must come before the chmod below, because a file cannot be created in a folder without write
    // permission.
    test::WriteBytes(strOut, keep);
    // The existing file stays writable; only the folder refuses new entries. The conversion fails
    // because the hidden file beside the target cannot be created.
    chmod(m_dir.File("locked").c_str(), 0555);
    std::string strOutput;
    // Run through a shell for the words in strBefore. Ignoring XFSZ survives exec, so exceeding
    // the limit makes the write fail with "File too large" instead of killing the process. 100
    // blocks are 51200 or 102400 bytes depending on the shell's unit, both below the 176400 bytes
    // of samples in the one-second input.
    const int nStatus = test::RunCommand(c.strBefore + kProgram + " convert -y -q '" + m_strInput +
                                             "' '" + strOut + "' " + c.strOptions,
                                         &strOutput);
    // Restored before the checks, so that the next round can write here and the folder's contents
    // can be deleted afterwards.
    chmod(m_dir.File("locked").c_str(), 0755);
    EXPECT_EQ(nStatus, 1) << strOutput;
    EXPECT_NE(strOutput.find(c.pszMessage), std::string::npos) << strOutput;
    EXPECT_EQ(test::ReadBytes(strOut), keep);
    // Looks in the target's own folder, since the hidden file is written beside the output and not
    // always at the top of m_dir.
    EXPECT_TRUE(HiddenOutputs(std::filesystem::path(strOut).parent_path().string()).empty());
  }
}

TEST_F(CliTest, ValuesOutsideWhatIsAcceptedAreRefusedNamingTheRange) {
  const std::string strIn = m_strInput;
  // The ending shared by the range messages that had to look at the input: they tell the user how
  // long it is.
  const std::string strLasts = "; '" + strIn + "' lasts 0:01.0 (1000 ms)";
  // Accepted values stand next to refused ones to pin the limits: 320 kbit/s is in and 1000 is
  // out, and --begin 990 leaves the last 10 ms while --begin 1000 equals the length and is
  // refused.
  const struct {
    std::vector<std::string> args;
    int nStatus;
    std::string strMessage;
  } cases[] = {
      {{"convert", strIn, "a.mp3", "--bitrate", "0"}, 2, "--bitrate 0: mp3 takes 8 to 320 kbit/s"},
      {{"convert", strIn, "a.mp3", "--bitrate", "1000"}, 2, "mp3 takes 8 to 320 kbit/s"},
      {{"convert", strIn, "a.mp3", "--bitrate", "-5"}, 2, "mp3 takes 8 to 320 kbit/s"},
      {{"convert", strIn, "a.mp3", "--bitrate", "320"}, 0, ""},
      {{"convert", strIn, "a.mp3", "--rate", "44000"},
       2,
       "--rate 44000: mp3 takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz"},
      {{"convert", strIn, "a.wav", "--rate", "999"}, 2, "wav takes 1000 to 384000 Hz"},
      {{"convert", strIn, "a.ogg", "--quality", "101"}, 2, "ogg takes quality 0 to 100"},
      {{"convert", strIn, "a.aac", "--quality", "9"}, 2, "aac takes quality 10 to 500"},
      {{"convert", strIn, "a.amr", "--mode", "-1"}, 2, "amr takes mode 0 to 7"},
      {{"convert", strIn, "a.mp3", "--volume", "5"},
       2,
       "--volume 5: the volume goes from 10 to 500 %"},
      {{"convert", strIn, "a.mp3", "--volume", "501"}, 2, "from 10 to 500 %"},
      {{"play", strIn, "--volume", "9"}, 2, "from 10 to 500 %"},
      {{"convert", strIn, "a.mp3", "--begin", "-1"}, 2, "--begin -1"},
      {{"convert", strIn, "a.mp3", "--begin", "500", "--end", "200"},
       2,
       "--end 200 is not after --begin 500" + strLasts},
      {{"convert", strIn, "a.mp3", "--begin", "500", "--end", "500"}, 2, "is not after"},
      {{"convert", strIn, "a.mp3", "--begin", "5000"},
       2,
       "--begin 5000 is not before the end of the input" + strLasts},
      {{"convert", strIn, "a.mp3", "--begin", "1000"}, 2, "not before the end"},
      {{"convert", strIn, "a.wav", "--begin", "990"}, 0, ""},
      {{"play", strIn, "--begin", "5000"}, 2, "not before the end"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The table names outputs briefly, such as "a.mp3". An argument of five characters that starts
    // with "a." is replaced by its path in the test's folder; a new case with a longer or
    // different name would not be.
    for (std::string& strArg : args)
      if (strArg.size() == 5 && strArg[0] == 'a' && strArg[1] == '.') strArg = m_dir.File(strArg);
    std::string strCommand;
    for (const std::string& strArg : args) strCommand += strArg + " ";
    SCOPED_TRACE(strCommand);
    if (args[0] == "convert") args.push_back("-q");
    const Outcome run = Zendrafix(args);
    EXPECT_EQ(run.nStatus, c.nStatus) << run.strErr;
    EXPECT_NE(run.strErr.find(c.strMessage), std::string::npos) << run.strErr;
    // For convert, args[2] is the output path. A play case has no output, so its third argument
    // must not be taken for one.
    if (c.nStatus != 0 && args[0] == "convert") {
      EXPECT_FALSE(std::filesystem::exists(args[2])) << "nothing written";
    }
    // Cases share output names: the accepted --bitrate 320 writes the same a.mp3 that later
    // refusals expect to be absent.
    if (c.nStatus == 0) std::filesystem::remove(args[2]);
  }
}

TEST_F(CliTest, FfmpegSpeaksOnlyWhenAskedTo) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  // A WMA file cut short: FFmpeg estimates its length from the bit rate and says so.
  const std::string strWma = m_dir.File("cut.wma");
  ASSERT_EQ(test::RunCommand("ffmpeg -nostdin -v error -y -i '" + m_strInput +
                             "' -c:a wmav2 -b:a 64k '" + strWma + "'"),
            0);
  std::vector<uint8_t> bytes = test::ReadBytes(strWma);
  // The header at the front survives and still describes the whole file, while half of the data is
  // gone. That is enough for info to succeed and for FFmpeg to have something to say.
  bytes.resize(bytes.size() / 2);
  test::WriteBytes(strWma, bytes);
  const Outcome quiet = Zendrafix({"info", strWma});
  EXPECT_EQ(quiet.nStatus, 0) << quiet.strErr;
  EXPECT_EQ(quiet.strErr, "");
  const Outcome verbose = Zendrafix({"info", "-v", strWma});
  EXPECT_EQ(verbose.nStatus, 0) << verbose.strErr;
  // "[asf @" starts a log line of FFmpeg's demuxer for ASF, the container of WMA files. It shows
  // that the text comes from FFmpeg and not from the command.
  EXPECT_NE(verbose.strErr.find("[asf @"), std::string::npos) << verbose.strErr;
}

TEST_F(CliTest, InfoDescribesTheInput) {
  const Outcome text = Zendrafix({"info", m_strInput});
  EXPECT_EQ(text.nStatus, 0) << text.strErr;
  EXPECT_NE(text.strOut.find("Format:      PCM WAV\n"), std::string::npos) << text.strOut;
  EXPECT_NE(text.strOut.find("44100 Hz"), std::string::npos) << text.strOut;
  EXPECT_NE(text.strOut.find("0:01.000 (1000 ms)"), std::string::npos) << text.strOut;

  // Compared as a whole, so the order of the keys, the empty tags and pictures and the final
  // newline are all part of what scripts can rely on. The bit rate is (176400 + 44) bytes * 8 =
  // 1411552 bit/s, given as 1411 and so cut, not rounded.
  const Outcome json = Zendrafix({"info", "--json", m_strInput});
  EXPECT_EQ(json.nStatus, 0) << json.strErr;
  // 1411 kbit/s is 16-bit stereo at 44100 Hz, its 44-byte header spread over the second.
  EXPECT_EQ(
      json.strOut,
      "{\"file\": \"" + m_strInput +
          "\", \"format\": \"wav\", \"codec\": \"PCM WAV\", \"channels\": 2, "
          "\"sample_rate\": 44100, \"duration_ms\": 1000, \"bitrate_kbps\": 1411, \"tags\": {}, "
          "\"pictures\": []}\n");
}

TEST_F(CliTest, PlaysThroughTheNullDevice) {
  WriteWav(m_strInput, MakeMusic(44100, 44100 / 5, 2));  // 200 ms, in real time
  // The options stand before the file here, whereas the convert tests put them after it, so both
  // orders are exercised.
  const Outcome run = Zendrafix({"play", "--volume", "50", "--position", "50", m_strInput});
  EXPECT_EQ(run.nStatus, 0) << run.strErr;
}

// Ctrl-C, SIGTERM and SIGHUP (a closed ssh session) stop a looped playback alike.
TEST_F(CliTest, ASignalStopsALoopedPlaybackAndExits128PlusIt) {
  // A tenth of a second repeats many times while the test waits. With --loop the playback does not
  // end by itself, so the exit status can only come from the signal.
  WriteWav(m_strInput, MakeMusic(44100, 44100 / 10, 1));
  for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(nSignal);
    int out[2];
    int err[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    // Ordinary empty pipes are enough here: the loop keeps the process alive, so it need not be
    // held up by a full stderr as in the conversion test.
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = Spawn({"play", "--loop", m_strInput}, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    // As with conversions, the signal may be sent only once the command handles it; otherwise the
    // default action would end the process.
    ASSERT_TRUE(WaitUntilCatching(pid, nSignal));
    kill(pid, nSignal);
    const Outcome run = Collect(pid, out[0], err[0]);
    EXPECT_EQ(run.nStatus, 128 + nSignal) << run.strErr;
  }
}

// What ffmpeg makes of a file: its complaints while decoding it, and the decoded PCM.
struct FfmpegView {
  std::string strErrors;
  Pcm pcm;
};

// Two passes over the file: the first discards the decoded audio and collects whatever FFmpeg
// reports at error level, the second writes 16-bit WAV that ReadWav can load. All calls in a test
// share one ffmpeg.wav, which -y overwrites each time.
FfmpegView DecodeWithFfmpeg(const std::string& strPath, const TempDir& dir) {
  FfmpegView view;
  test::RunCommand("ffmpeg -nostdin -v error -i '" + strPath + "' -f null -", &view.strErrors);
  const std::string strWav = dir.File("ffmpeg.wav");
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns one.
  EXPECT_EQ(test::RunCommand("ffmpeg -nostdin -v error -y -i '" + strPath +
                             "' -c:a pcm_s16le -f wav '" + strWav + "'"),
            0);
  // If no WAV file came out, the PCM stays empty and the caller's checks on channels and rate
  // report it.
  if (std::filesystem::exists(strWav)) view.pcm = ReadWav(strWav);
  return view;
}

TEST_F(CliTest, WritesEveryFormatWithItsOptionsAndReadsItBack) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  const struct {
    const char* pszFile;
    std::vector<std::string> options;
    const char* pszFormat;  // input format the library reads it as; null: it does not read it
    // Channels and rate are those expected in the output, not in the input. The input is 44100 Hz
    // stereo, yet AMR and plain MMF come out as 8000 Hz mono without being asked to.
    int nChannels;
    int nRate;
  } cases[] = {
      {"a.ogg", {"--quality", "80"}, "ogg", 2, 44100},
      {"b.ogg", {"--rate", "22050", "--channels", "1"}, "ogg", 1, 22050},
      {"a.amr", {"--mode", "5", "--dtx"}, "amr", 1, 8000},
      {"a.aac", {"--rate", "32000", "--channels", "1"}, "aac", 1, 32000},
      {"a.m4a", {}, "mp4", 2, 44100},
      {"a.mp4", {"--quality", "200"}, "mp4", 2, 44100},
      {"a.wma", {"--bitrate", "64"}, "wma", 2, 44100},
      {"b.wma", {"--rate", "16000", "--channels", "1", "--bitrate", "24"}, "wma", 1, 16000},
      {"a.mmf", {}, nullptr, 1, 8000},
      {"b.mmf", {"--rate", "22050", "--adpcm"}, nullptr, 1, 22050},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszFile);
    const std::string strOut = m_dir.File(c.pszFile);
    std::vector<std::string> args{"convert", m_strInput, strOut, "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = Zendrafix(args);
    ASSERT_EQ(run.nStatus, 0) << run.strErr;
    EXPECT_EQ(run.strErr, "");

    // FFmpeg serves as a second opinion, so that a mistake shared by this library's writer and
    // reader does not go unnoticed.
    const FfmpegView view = DecodeWithFfmpeg(strOut, m_dir);
    EXPECT_EQ(view.strErrors, "");
    EXPECT_EQ(view.pcm.nChannels, c.nChannels);
    EXPECT_EQ(view.pcm.nRate, c.nRate);
    // Encoders work in whole frames and add padding, so the length is only close to one second. At
    // 8000 Hz the tolerance of 0.12 s allows 7040 to 8960 frames.
    EXPECT_NEAR(static_cast<double>(view.pcm.Frames()) / c.nRate, 1.0, 0.12);

    const Outcome info = Zendrafix({"info", "--json", strOut});
    // The formats that are written but not read end here: info has to refuse them, and there is no
    // description to compare.
    if (!c.pszFormat) {
      EXPECT_EQ(info.nStatus, 1);
      // One plain sentence: what the file is, and that it is written here but not read.
      EXPECT_EQ(info.strErr, "zendrafix: '" + strOut +
                                 "' is SMAF audio, which this library writes but does "
                                 "not read.\n");
      continue;
    }
    EXPECT_EQ(info.nStatus, 0) << info.strErr;
    EXPECT_NE(info.strOut.find("\"format\": \"" + std::string(c.pszFormat) + "\""),
              std::string::npos)
        << info.strOut;
    EXPECT_NE(info.strOut.find("\"sample_rate\": " + std::to_string(c.nRate)), std::string::npos)
        << info.strOut;
    // FAAD2 announces mono AAC as stereo (room for parametric stereo), so only stereo is certain.
    if (c.nChannels == 2 ||
        (std::string(c.pszFormat) != "aac" && std::string(c.pszFormat) != "mp4")) {
      EXPECT_NE(info.strOut.find("\"channels\": " + std::to_string(c.nChannels)), std::string::npos)
          << info.strOut;
    }
  }
}

// Status 2 marks refusals made from the options alone, status 1 those that come from the encoder
// or converter once the job is under way. The cases with status 0 succeed and only warn about
// options that have no effect on the format.
TEST_F(CliTest, FormatRefusalsExplainWhatTheFormatTakes) {
  const struct {
    const char* pszFile;
    std::vector<std::string> options;
    int nStatus;
    std::vector<std::string> messages;  // each somewhere on stderr
  } cases[] = {
      {"a.wma", {"--vbr"}, 1, {"Conversion is not possible.", "constant bit rate only"}},
      {"b.wma",
       {"--bitrate", "100"},
       2,
       {"--bitrate 100: wma takes 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 256 or 320 kbit/s",
        "constant bit rate only"}},
      {"c.wma",
       {"--rate", "12000"},
       2,
       {"--rate 12000: wma takes 8000, 11025, 16000, 22050, 32000, 44100 or 48000 Hz"}},
      // Within the format's range, refused by the encoder for this channel count.
      {"a.mmf",
       {"--rate", "20000", "--channels", "2"},
       1,
       {"Conversion of source format", "SMAF ADPCM takes"}},
      // Accepted by the encoder, refused by the converter at the end of the job.
      {"b.mmf",
       {"--rate", "12000"},
       1,
       {"zendrafix: MMF Encoding Error: Invalid Sampling Frequency.\n"}},
      {"c.mmf", {"--pcm"}, 1, {"zendrafix: MMF Encoding Error: Invalid value in ulDllMode.\n"}},
      {"d.mmf", {"--pcm", "--adpcm"}, 2, {"excludes"}},
      {"a.amr", {"--mode", "8"}, 2, {"--mode 8: amr takes mode 0 to 7"}},
      {"b.amr",
       {"--rate", "16000", "--quality", "3"},
       0,
       {"warning: --rate does not apply to amr output; ignored",
        "warning: --quality does not apply to amr output; ignored"}},
      {"a.ogg", {"--bitrate", "64"}, 0, {"warning: --bitrate does not apply to ogg output"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszFile);
    const std::string strOut = m_dir.File(c.pszFile);
    std::vector<std::string> args{"convert", m_strInput, strOut, "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = Zendrafix(args);
    EXPECT_EQ(run.nStatus, c.nStatus) << run.strErr;
    // The messages are looked for one by one, so their order and any text between them are left
    // open.
    for (const std::string& strMessage : c.messages)
      EXPECT_NE(run.strErr.find(strMessage), std::string::npos) << run.strErr;
    // A carriage return would mean that a progress bar was drawn, which neither -q nor a stderr
    // that is no terminal should lead to.
    EXPECT_EQ(run.strErr.find('\r'), std::string::npos);
    // A failed command leaves no empty file of its own behind.
    EXPECT_EQ(std::filesystem::exists(strOut), c.nStatus == 0);
  }
}

TEST_F(CliTest, MissingSmafPluginsAreNamedWithWhereTheyBelong) {
  // The library alone in a folder of its own: the plug-ins are looked for in zendrafix/plugins/
  // beside it.
  const std::filesystem::path lonely = m_dir.Path() / "lonely";
  std::filesystem::create_directory(lonely);
  // Only the library is copied, under the name the loader asks for, so no plug-in folder lies
  // beside it.
  std::filesystem::copy_file(ZDX_BINARY_DIR "/lib/libzendrafix.so.0", lonely / "libzendrafix.so.0");
  const std::string strOut = m_dir.File("out.mmf");
  std::string strOutput;
  // LD_LIBRARY_PATH makes the loader take the copy. The library then looks beside itself for its
  // plug-ins, which is why the expected message names the lonely folder and not the build's own.
  const int nStatus = test::RunCommand("LD_LIBRARY_PATH='" + lonely.string() + "' " + kProgram +
                                           " convert '" + m_strInput + "' '" + strOut + "'",
                                       &strOutput);
  EXPECT_EQ(nStatus, 1);
  EXPECT_NE(strOutput.find("wscma5"), std::string::npos) << strOutput;
  EXPECT_NE(strOutput.find("plug-ins wscma5.so and CnvMA5SMAF.so in " + lonely.string() +
                           "/zendrafix/plugins/"),
            std::string::npos)
      << strOutput;
  EXPECT_FALSE(std::filesystem::exists(strOut));
}

TEST_F(CliTest, HelpAndVersionSucceed) {
  const Outcome help = Zendrafix({"convert", "--help"});
  EXPECT_EQ(help.nStatus, 0);
  EXPECT_NE(help.strOut.find("--bitrate"), std::string::npos);
  // Each format's row names every option it reads once.
  for (const std::string& strLine : Lines(help.strOut)) {
    // Only the rows that list options contain this marker; other lines of the help text are passed
    // over.
    const size_t nReads = strLine.find("; reads ");
    if (nReads == std::string::npos) continue;
    // The marker "; reads " is eight characters long, so the rest begins with the first option and
    // is split at white space.
    std::istringstream options(strLine.substr(nReads + 8));
    std::vector<std::string> seen;
    for (std::string strOption; options >> strOption;) {
      // Counts the option among those already seen in the same row, before adding it. The same
      // option may well appear in the rows of several formats.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), strOption), 0) << strLine;
      seen.push_back(strOption);
    }
  }
  const Outcome version = Zendrafix({"--version"});
  EXPECT_EQ(version.nStatus, 0);
  // The macro is joined into the literal at compile time, so the version in the header must be the
  // one the program prints. The commit after it is not checked, as it differs from build to build.
  EXPECT_EQ(version.strOut.rfind("zendrafix " ZENDRAFIX_VERSION_STRING " (commit ", 0), 0u)
      << version.strOut;
  // The library as loaded, then every library that does the audio work.
  for (const char* pszLine : {"\nlibzendrafix " ZENDRAFIX_VERSION_STRING "\n", "\n  LAME 3.",
                              "\n  libmad ", "\n  libvorbis ", "\n  FAAD2 ", "\n  FFmpeg ",
                              "\n  libFLAC ", "\n  libopus ", "\n  TagLib ", "\n  libsoxr "})
    EXPECT_NE(version.strOut.find(pszLine), std::string::npos) << pszLine << version.strOut;
}

TEST_F(CliTest, PlayWithoutASoundDeviceSaysSoInOneLine) {
  // ALSA's own lines about the missing device come only with -v.
  const test::EnvChanges env{{"ZENDRAFIX_AUDIO_DEVICE", "zdx_no_such_device"}};
  const Outcome quiet = test::RunProgram(kProgram, {"play", m_strInput}, env);
  EXPECT_EQ(quiet.nStatus, 1);
  EXPECT_EQ(Lines(quiet.strErr).size(), 1u) << quiet.strErr;
  // The text after the device name is ALSA's reason, which is left open; the line up to that point
  // must match exactly.
  EXPECT_EQ(quiet.strErr.rfind("zendrafix: no sound device: ALSA device 'zdx_no_such_device': ", 0),
            0u)
      << quiet.strErr;
  const Outcome verbose = test::RunProgram(kProgram, {"play", "-v", m_strInput}, env);
  EXPECT_EQ(verbose.nStatus, 1);
  EXPECT_NE(verbose.strErr.find("ALSA lib "), std::string::npos) << verbose.strErr;
  // With -v ALSA's lines are added to the command's own message and do not replace it.
  EXPECT_NE(verbose.strErr.find("zendrafix: no sound device: "), std::string::npos);
}

}  // namespace
}  // namespace zdx
