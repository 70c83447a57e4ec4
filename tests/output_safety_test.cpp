// An output appears under its name only when it is right: the control writes beside the target
// under a hidden name and puts the file in place at the end of a good job, before the end event;
// failed starts, failed conversions and cancels leave a file that was there byte for byte, and no
// hidden file stays behind. Failures name the file and the system's reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"

namespace zdx {
namespace {

using test::MakeMusic;
using test::Pcm;
using test::ReadWav;
using test::TempDir;
using test::WriteWav;

// Runs conversions through one CQuillon into a temporary folder, then compares the target's bytes,
// the hidden names in the folder and the reported outcome with what each case expects. Events
// reach CHooks, which counts or stores them and passes some on to callbacks a test has set, so a
// test can look at the disk or cancel while a job is still running. A test sets its callbacks and
// output first, then starts the job, and reads results only once RunToEnd has seen the control go
// idle.
class CHooks : public IQuillonEvents {
 public:
  void OnConvertBegin() override { ++nBegins; }
  void OnConvertEnd() override {
    ++nEnds;
    // Calling an empty std::function throws, so the check lets a test set only the callbacks it
    // needs.
    if (onEnd) onEnd();
  }
  void OnConvertProgress(int32_t nPercent) override {
    if (onProgress) onProgress(nPercent);
  }
  void OnConverterMessage(const char*, const char* pszText) override {
    // The text is copied into the string, so it can still be read after the job; a later message
    // replaces an earlier one.
    strConverterMessage = pszText;
  }

  int nBegins = 0;
  int nEnds = 0;
  std::string strConverterMessage;
  std::function<void()> onEnd;
  std::function<void(int32_t)> onProgress;
};

// The hidden files the library writes in the folder (".<name>.zdx-XXXXXX").
std::vector<std::string> HiddenOutputs(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string strName = entry.path().filename().string();
    // Matches leftovers of any output, not just the one under test, so an empty result speaks for
    // the whole folder.
    if (strName.front() == '.' && strName.find(".zdx-") != std::string::npos)
      names.push_back(strName);
  }
  return names;
}

class OutputSafetyTest : public ::testing::Test {
 protected:
  // Leaves the control connected and with its input set, so a test has only to choose an output
  // and start. The input is kept in memory as well, because tests compare its frame count with the
  // output's.
  OutputSafetyTest() {
    m_strInput = m_dir.File("in.wav");
    m_input = MakeMusic(44100, 441000, 2);  // 10 s, so that a cancel lands part-way
    WriteWav(m_strInput, m_input);
    m_quillon.Connect(&m_hooks);
    m_quillon.SetInputFile(m_strInput);
  }

  // Returns at once when the control is not busy, so it can also be called after a start that was
  // refused.
  void RunToEnd() {
    while (m_quillon.IsBusy()) m_quillon.WaitMessages(-1);
  }

  TempDir m_dir;
  std::string m_strInput;
  Pcm m_input;
  CHooks m_hooks;
  // Declared last and so destroyed first: the hooks it points to and the folder it writes in
  // outlive it.
  CQuillon m_quillon;
};

TEST_F(OutputSafetyTest, TheOutputAppearsWholeBeforeTheEndEventAndNotEarlier) {
  const std::string strOut = m_dir.File("out.wav");
  // The old file is 80 mono frames at 8000 Hz, unlike the stereo 44100 Hz output, so an early
  // replacement would show in the bytes.
  WriteWav(strOut, MakeMusic(8000, 80, 1));
  const std::vector<uint8_t> before = test::ReadBytes(strOut);
  bool bCheckedRunning = false;
  m_hooks.onProgress = [&](int32_t nPercent) {
    // Progress comes many times, but only the first report at 10 or more makes the check. The flag
    // is tested after the run, so a job that never got here cannot pass unnoticed.
    if (bCheckedRunning || nPercent < 10) return;
    bCheckedRunning = true;
    EXPECT_EQ(test::ReadBytes(strOut), before) << "the old file stays while the job runs";
    EXPECT_EQ(HiddenOutputs(m_dir.Path()).size(), 1u);
  };
  size_t nFramesAtEnd = 0;
  m_hooks.onEnd = [&] {
    // Read inside the event itself: reading after RunToEnd could not tell whether the file was in
    // place before the event or only after it.
    nFramesAtEnd = ReadWav(strOut).Frames();
    EXPECT_TRUE(HiddenOutputs(m_dir.Path()).empty());
  };
  m_quillon.SetOutputFile(strOut);
  ASSERT_TRUE(m_quillon.ConvertToWav(44100, 2, 16));
  RunToEnd();
  EXPECT_TRUE(bCheckedRunning);
  EXPECT_EQ(m_hooks.nEnds, 1);
  EXPECT_EQ(nFramesAtEnd, m_input.Frames()) << "complete when the end event runs";
  EXPECT_EQ(m_quillon.LastErrorCode(), EError::kOk);
}

// A cancel never costs a file that was there; where none was, it leaves the shorter valid file.
TEST_F(OutputSafetyTest, ACancelKeepsAnExistingFileElseLeavesAValidShorterOne) {
  for (const bool bExisting : {true, false}) {
    SCOPED_TRACE(bExisting ? "a file was there" : "no file was there");
    // Each round has its own name, so the second one really starts with no file at its target.
    const std::string strOut = m_dir.File(bExisting ? "old.wav" : "new.wav");
    if (bExisting) WriteWav(strOut, MakeMusic(8000, 80, 1));
    const std::vector<uint8_t> before =
        bExisting ? test::ReadBytes(strOut) : std::vector<uint8_t>{};
    // Assigning a fresh value clears the counts and callbacks but keeps the object's address, so
    // the control's connection still holds.
    m_hooks = CHooks{};
    m_hooks.onProgress = [&](int32_t nPercent) {
      // True for each report from 10 up, so the cancel may be asked for more than once in a job.
      if (nPercent >= 10) m_quillon.CancelConversion();
    };
    m_quillon.SetOutputFile(strOut);
    ASSERT_TRUE(m_quillon.ConvertToWav(44100, 2, 16));
    RunToEnd();
    EXPECT_EQ(m_hooks.nEnds, 0);
    const SOutcome outcome = m_quillon.Outcome();
    EXPECT_EQ(outcome.result, ZDX_RESULT_CANCELLED);
    EXPECT_EQ(outcome.error_code, ZDX_ERROR_OK);
    if (bExisting) {
      EXPECT_EQ(outcome.output, ZDX_OUTPUT_KEPT);
      EXPECT_EQ(test::ReadBytes(strOut), before);
    } else {
      EXPECT_EQ(outcome.output, ZDX_OUTPUT_PARTIAL);
      const Pcm output = ReadWav(strOut);
      EXPECT_EQ(output.nChannels, 2);
      EXPECT_EQ(output.nRate, 44100);
      EXPECT_GT(output.Frames(), 0u);
      // A cancel near 10 percent of 441000 frames leaves about 44100; the limit of 220500 gives
      // room for blocks already under way.
      EXPECT_LT(output.Frames(), m_input.Frames() / 2);
    }
    EXPECT_TRUE(HiddenOutputs(m_dir.Path()).empty());
  }
}

TEST_F(OutputSafetyTest, TheOutcomeOfAGoodJobAndItsRecordSize) {
  const std::string strOut = m_dir.File("out.wav");
  SOutcome before{};
  // The caller states the record's size before the call, as this tells GetOutcome how much it may
  // fill.
  before.size = sizeof before;
  ASSERT_TRUE(m_quillon.GetOutcome(before));
  EXPECT_EQ(before.result, ZDX_RESULT_NONE);
  m_quillon.SetOutputFile(strOut);
  ASSERT_TRUE(m_quillon.ConvertToWav(44100, 2, 16));
  RunToEnd();
  const SOutcome outcome = m_quillon.Outcome();
  EXPECT_EQ(outcome.result, ZDX_RESULT_COMPLETED);
  EXPECT_EQ(outcome.output, ZDX_OUTPUT_WRITTEN);
  EXPECT_STREQ(outcome.error_text, "");
  EXPECT_EQ(outcome.damaged, 0);
  EXPECT_STREQ(outcome.damage_text, "");
  EXPECT_EQ(outcome.leftovers_removed, 0);
  // A caller built against a shorter record gets only what it holds; one too short for the
  // oldest fields gets nothing.
  SOutcome older{};
  // The offset of damaged is the size of a record that ends just before that field, so the 77
  // stored there must survive the call.
  older.size = offsetof(SOutcome, damaged);
  older.damaged = 77;
  ASSERT_TRUE(m_quillon.GetOutcome(older));
  EXPECT_EQ(older.result, ZDX_RESULT_COMPLETED);
  EXPECT_EQ(older.damaged, 77);
  SOutcome tiny{};
  tiny.size = 8;
  EXPECT_FALSE(m_quillon.GetOutcome(tiny));
}

// The first failed write ends the job and says which file and why; nothing passes for an output.
TEST_F(OutputSafetyTest, AFullDiskStopsTheJobAtTheFirstFailedWrite) {
  int32_t nLastPercent = 0;
  m_hooks.onProgress = [&](int32_t nPercent) { nLastPercent = nPercent; };
  for (const char* pszFormat : {"wav", "mp3", "flac"}) {
    SCOPED_TRACE(pszFormat);
    // The callback shares this variable across the formats; without the reset, a format that
    // reports nothing would be judged by the previous one's value.
    nLastPercent = 0;
    // This device can be opened for writing, but writes to it fail with ENOSPC, so the job starts
    // and then fails on the way.
    m_quillon.SetOutputFile("/dev/full");
    ASSERT_TRUE(m_quillon.Convert(pszFormat, FindOutputFormat(pszFormat)->defaults));
    RunToEnd();
    const SOutcome outcome = m_quillon.Outcome();
    EXPECT_EQ(outcome.result, ZDX_RESULT_FAILED);
    EXPECT_EQ(outcome.error_code, ZDX_ERROR_WRITE);
    EXPECT_STREQ(outcome.error_text, "cannot write '/dev/full': No space left on device");
    EXPECT_EQ(m_quillon.LastErrorCode(), EError::kWrite);
    EXPECT_LT(nLastPercent, 50) << "the encoder went on after the disk was full";
  }
}

// A hidden file left by a run that was killed is removed by the next run for the same output, and
// reported; one that another run is still writing (locked) is left alone.
TEST_F(OutputSafetyTest, LeftoversOfKilledRunsGoLiveOnesStay) {
  const std::string strOut = m_dir.File("out.wav");
  const std::string strDead = m_dir.File(".out.wav.zdx-dead00");
  const std::string strLive = m_dir.File(".out.wav.zdx-live00");
  const std::string strOther = m_dir.File(".other.wav.zdx-dead00");
  // All three hold the same single byte, so only the name and the lock can tell them apart.
  for (const std::string& strPath : {strDead, strLive, strOther}) test::WriteBytes(strPath, {1});
  const int fdLive = open(strLive.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fdLive, 0);
  // A flock lock belongs to the open file description, so it conflicts with a second open of the
  // file even in the same process. That lets the test stand in for another live run.
  ASSERT_EQ(flock(fdLive, LOCK_EX), 0);
  m_quillon.SetOutputFile(strOut);
  ASSERT_TRUE(m_quillon.ConvertToWav(44100, 2, 16));
  RunToEnd();
  const SOutcome outcome = m_quillon.Outcome();
  EXPECT_EQ(outcome.result, ZDX_RESULT_COMPLETED);
  EXPECT_EQ(outcome.leftovers_removed, 1);
  EXPECT_EQ(std::string(outcome.leftovers), strDead);
  EXPECT_FALSE(std::filesystem::exists(strDead));
  EXPECT_TRUE(std::filesystem::exists(strLive));
  EXPECT_TRUE(std::filesystem::exists(strOther)) << "another output's files are not ours to take";
  // Closing the descriptor drops the lock, so it has to stay open until the job is over.
  close(fdLive);
}

TEST_F(OutputSafetyTest, FailuresLeaveAnExistingFileByteForByte) {
  Pcm three = MakeMusic(44100, 4410, 1);
  three.nChannels = 3;
  // Three channels of 4410 frames need 13230 samples; the ones added to the mono music are zero.
  three.samples.resize(4410 * 3);
  WriteWav(m_dir.File("three.wav"), three);
  // Each row pairs an input and an output name with a start call that must fail, either at once
  // or, where bStarts is true, during the job.
  const struct {
    const char* pszName;
    const char* pszOutput;
    std::string strInput;
    std::function<bool(CQuillon&)> start;
    bool bStarts;  // refused only when the job has run
  } cases[] = {
      {"WMA with VBR", "x.wma", m_strInput,
       [](CQuillon& q) { return q.ConvertToWma(44100, 2, 128, 1); }, false},
      {"three channels in", "x.wav", m_dir.File("three.wav"),
       [](CQuillon& q) { return q.ConvertToWav(44100, 2, 16); }, false},
      {"an unknown format", "x.wav", m_strInput,
       [](CQuillon& q) { return q.Convert("xyz", SOutputSettings(ZDX_OUTPUT_SETTINGS_INIT)); },
       false},
      {"settings without their size", "x.wav", m_strInput,
       [](CQuillon& q) { return q.Convert("flac", SOutputSettings{}); }, false},
      // The bundled SMAF converter writes ADPCM only: it refuses PCM at the end of the job.
      {"MMF as PCM", "x.mmf", m_strInput, [](CQuillon& q) { return q.ConvertToMmf(8000, 1, 0); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string strOut = m_dir.File(c.pszOutput);
    test::WriteBytes(strOut, {'k', 'e', 'e', 'p'});
    // Also clears the converter message, which would otherwise carry over from one case to the
    // next.
    m_hooks = CHooks{};
    m_quillon.SetInputFile(c.strInput);
    m_quillon.SetOutputFile(strOut);
    EXPECT_EQ(c.start(m_quillon), c.bStarts);
    RunToEnd();
    // A converter message is expected exactly when the job started; a refused start must leave the
    // text empty.
    EXPECT_EQ(m_hooks.strConverterMessage.empty(), !c.bStarts);
    EXPECT_EQ(test::ReadBytes(strOut), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(HiddenOutputs(m_dir.Path()).empty());
  }
}

TEST_F(OutputSafetyTest, FailuresNameTheFileAndTheSystemsReason) {
  // A regular file used as a folder in the path "plain/out.wav" is what makes the system answer
  // "Not a directory".
  test::WriteBytes(m_dir.File("plain"), {1});
  std::filesystem::create_directory(m_dir.File("folder"));
  const struct {
    std::string strInput;
    std::string strOutput;
    EError code;
    std::string strReason;
  } cases[] = {
      {m_strInput, m_dir.File("missing/out.wav"), EError::kOutputFile,
       "cannot write '" + m_dir.File("missing/out.wav") + "': No such file or directory"},
      {m_strInput, m_dir.File("plain/out.wav"), EError::kOutputFile,
       "cannot write '" + m_dir.File("plain/out.wav") + "': Not a directory"},
      {m_strInput, m_dir.File("folder"), EError::kOutputFile,
       "cannot write '" + m_dir.File("folder") + "': Is a directory"},
      {m_dir.File("gone.wav"), m_dir.File("out.wav"), EError::kInputFile,
       "cannot read '" + m_dir.File("gone.wav") + "': No such file or directory"},
      {m_dir.File("folder.wav"), m_dir.File("out.wav"), EError::kInputFile,
       "cannot read '" + m_dir.File("folder.wav") + "': Is a directory"},
      {m_strInput, m_strInput, EError::kOutputFile, "is the input file"},
  };
  // The table above holds only path strings, so this folder can be made after it, but it must
  // exist before the loop tries to read it as input.
  std::filesystem::create_directory(m_dir.File("folder.wav"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strInput + " -> " + c.strOutput);
    m_quillon.SetInputFile(c.strInput);
    m_quillon.SetOutputFile(c.strOutput);
    // Every case is refused at the start, so there is no job to wait for and the error can be read
    // straight away.
    EXPECT_FALSE(m_quillon.ConvertToWav(44100, 2, 16));
    EXPECT_EQ(m_quillon.LastErrorCode(), c.code);
    const std::string strDesc = m_quillon.LastErrorDesc();
    // The code's own text first, the reason on the next line.
    EXPECT_EQ(strDesc.find(c.code == EError::kInputFile ? "Cannot access input file.\n"
                                                        : "Cannot access output file.\n"),
              0u)
        << strDesc;
    EXPECT_NE(strDesc.find(c.strReason), std::string::npos) << strDesc;
  }
  EXPECT_TRUE(HiddenOutputs(m_dir.Path()).empty());
}

TEST_F(OutputSafetyTest, AFolderWithoutWritePermissionIsNamedAsSuch) {
  // Root passes over the mode bits, so the start would not be refused and the test would prove
  // nothing.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const std::filesystem::path locked = m_dir.Path() / "locked";
  std::filesystem::create_directory(locked);
  const std::string strOut = (locked / "out.wav").string();
  test::WriteBytes(strOut, {'k', 'e', 'e', 'p'});
  // Mode 0555 still lets the folder be listed and entered but no file be created in it, although
  // out.wav itself stays writable.
  chmod(locked.c_str(), 0555);
  m_quillon.SetOutputFile(strOut);
  EXPECT_FALSE(m_quillon.ConvertToWav(44100, 2, 16));
  // Write permission comes back before the checks, as without it the file inside could not be
  // deleted when the temporary folder is cleared.
  chmod(locked.c_str(), 0755);
  EXPECT_NE(m_quillon.LastErrorDesc().find("cannot write '" + strOut + "': Permission denied"),
            std::string::npos)
      << m_quillon.LastErrorDesc();
  EXPECT_EQ(test::ReadBytes(strOut), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(OutputSafetyTest, AReplacedFileKeepsItsPermissionsAndALinkStaysALink) {
  const std::string strReal = m_dir.File("real.wav");
  const std::string strLink = m_dir.File("link.wav");
  WriteWav(strReal, MakeMusic(8000, 80, 1));
  // 0640 differs from the 0644 that a new file commonly gets under umask 022, so a mode that was
  // not carried over would show.
  chmod(strReal.c_str(), 0640);
  std::filesystem::create_symlink(strReal, strLink);
  // Replaces the 10 s input with 0.1 s under the same path, as length does not matter here;
  // m_input no longer describes the file.
  WriteWav(m_strInput, MakeMusic(44100, 4410, 2));
  m_quillon.SetOutputFile(strLink);
  ASSERT_TRUE(m_quillon.ConvertToWav(22050, 1, 16));
  RunToEnd();
  EXPECT_TRUE(std::filesystem::is_symlink(strLink));
  // Read through the real path: 22050 in place of the old 8000 shows that the new content reached
  // the link's target.
  EXPECT_EQ(ReadWav(strReal).nRate, 22050);
  struct stat status {};
  ASSERT_EQ(stat(strReal.c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions alone.
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_TRUE(HiddenOutputs(m_dir.Path()).empty());
}

}  // namespace
}  // namespace zdx
