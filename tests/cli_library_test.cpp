// Keeping a library in step with the batch form of zendrafix convert: reruns that convert only what
// changed, inputs copied instead of coded again, album images split by their CUE sheet, --verify,
// --prune and the JSON report. Real processes on files that ffmpeg, lame and flac made.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/mpeg_audio.h"
#include "tests/support/blocks.h"
#include "tests/support/command.h"
#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"

namespace zdx {
namespace {

namespace fs = std::filesystem;
using test::CommandOutcome;
using test::EnvChanges;
using test::TempDir;

const std::string kProgram = ZDX_BINARY_DIR "/bin/zendrafix";

CommandOutcome Zendrafix(std::vector<std::string> args, const EnvChanges& env = {}) {
  args.insert(args.begin(), "convert");
  EnvChanges all{{"SLURM_ARRAY_TASK_ID", std::nullopt}, {"JOB_COMPLETION_INDEX", std::nullopt}};
  all.insert(all.end(), env.begin(), env.end());
  return test::RunProgram(kProgram, args, all);
}

bool HaveTools() {
  return test::HaveProgram("ffmpeg") && test::HaveProgram("lame") && test::HaveProgram("flac");
}

// A tone of the given length and frequency, 44.1 kHz stereo, as ffmpeg writes it.
std::string FfmpegWav(const std::string& strPath, double fSeconds, int nFrequency) {
  fs::create_directories(fs::path(strPath).parent_path());
  EXPECT_EQ(test::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=" +
                             std::to_string(nFrequency) + ":duration=" + std::to_string(fSeconds) +
                             "' -ac 2 -ar 44100 '" + strPath + "'"),
            0);
  return strPath;
}

std::string Lame(const std::string& strWav, const std::string& strMp3, int nKbps) {
  fs::create_directories(fs::path(strMp3).parent_path());
  EXPECT_EQ(test::RunCommand("lame --quiet -b " + std::to_string(nKbps) + " '" + strWav + "' '" +
                             strMp3 + "'"),
            0);
  return strMp3;
}

bool SameDate(const std::string& strA, const std::string& strB) {
  return fs::last_write_time(strA) == fs::last_write_time(strB);
}

// The bytes after an ID3v2 tag at the start: the audio frames of an MP3.
std::vector<uint8_t> Mp3Frames(const std::string& strPath) {
  std::vector<uint8_t> bytes = test::ReadBytes(strPath);
  const int64_t nTag = bytes.size() >= kId3v2HeaderBytes ? Id3v2TagBytes(bytes.data()) : 0;
  bytes.erase(bytes.begin(), bytes.begin() + std::max<int64_t>(0, nTag));
  return bytes;
}

std::map<std::string, std::string> TagsOf(const std::string& strPath) {
  CQuillon reader;
  reader.SetInputFile(strPath);
  std::vector<std::pair<std::string, std::string>> fields;
  EXPECT_TRUE(reader.GetInputTags(fields)) << strPath;
  return {fields.begin(), fields.end()};
}

size_t DecodedFrames(const std::string& strPath) {
  return test::DecodeFile(strPath).Frames();
}

// What the report says of each output: its action.
std::map<std::string, std::string> ActionsIn(const std::string& strReport) {
  std::map<std::string, std::string> actions;
  const std::vector<uint8_t> bytes = test::ReadBytes(strReport);
  const std::string strText(bytes.begin(), bytes.end());
  for (const std::string& strLine : test::Lines(strText)) {
    const size_t nOut = strLine.find("\"output\": \"");
    const size_t nAction = strLine.find("\"action\": \"");
    if (nOut == std::string::npos || nAction == std::string::npos) continue;
    const size_t nOutStart = nOut + 11;
    const size_t nActionStart = nAction + 11;
    actions[fs::path(strLine.substr(nOutStart, strLine.find('"', nOutStart) - nOutStart))
                .filename()
                .string()] =
        strLine.substr(nActionStart, strLine.find('"', nActionStart) - nActionStart);
  }
  return actions;
}

class CliLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "needs ffmpeg, lame and flac";
  }
  std::string File(const std::string& strName) const { return m_dir.File(strName); }
  TempDir m_dir;
};

// A rerun converts only what is new or changed; outputs carry their inputs' dates; without dates
// nothing tells a change, so existing outputs are left alone.
TEST_F(CliLibraryTest, ARerunConvertsOnlyTheChangedSourceAndOutputsKeepTheirDates) {
  const std::string strWav = FfmpegWav(File("music/a.wav"), 1.0, 440);
  Lame(strWav, File("music/b.mp3"), 192);
  ASSERT_EQ(test::RunCommand("flac --silent -o '" + File("music/c.flac") + "' '" + strWav + "'"),
            0);
  const std::string strOut = File("phone");
  const std::vector<std::string> args{
      File("music"), "-o", strOut, "--format", "ogg", "--report", File("report.json")};

  const CommandOutcome first = Zendrafix(args);
  ASSERT_EQ(first.nStatus, 0) << first.strErr;
  for (const char* pszName : {"a", "b", "c"}) {
    SCOPED_TRACE(pszName);
    const std::string strOutput = strOut + "/" + pszName + ".ogg";
    ASSERT_TRUE(fs::exists(strOutput));
    const auto input = std::find_if(
        fs::directory_iterator(File("music")), fs::directory_iterator(),
        [&](const fs::directory_entry& entry) { return entry.path().stem() == pszName; });
    EXPECT_TRUE(SameDate(input->path().string(), strOutput));
  }

  const CommandOutcome again = Zendrafix(args);
  ASSERT_EQ(again.nStatus, 0) << again.strErr;
  EXPECT_NE(again.strErr.find("0 files converted, 3 current"), std::string::npos) << again.strErr;

  // A changed source: its time moves on, whatever its size.
  fs::last_write_time(File("music/b.mp3"),
                      fs::last_write_time(File("music/b.mp3")) + std::chrono::seconds(10));
  const CommandOutcome changed = Zendrafix(args);
  ASSERT_EQ(changed.nStatus, 0) << changed.strErr;
  EXPECT_NE(changed.strErr.find("1 file converted, 2 current"), std::string::npos)
      << changed.strErr;
  EXPECT_EQ(ActionsIn(File("report.json")),
            (std::map<std::string, std::string>{
                {"a.ogg", "current"}, {"b.ogg", "converted"}, {"c.ogg", "current"}}));
  EXPECT_TRUE(SameDate(File("music/b.mp3"), strOut + "/b.ogg"));

  // Without dates an output cannot tell a changed input: what is there stays.
  fs::last_write_time(File("music/a.wav"),
                      fs::last_write_time(File("music/a.wav")) + std::chrono::seconds(10));
  std::vector<std::string> undated = args;
  undated.push_back("--no-keep-dates");
  const CommandOutcome plain = Zendrafix(undated);
  ASSERT_EQ(plain.nStatus, 0) << plain.strErr;
  EXPECT_NE(plain.strErr.find("0 files converted, 3 skipped"), std::string::npos) << plain.strErr;
}

// An input already in the format asked, at or below the bit rate, is copied: the same frames,
// tags applied as asked. Above it, or with --reencode, it is coded; a lossy input coded at more
// bits than it has says that this cannot bring back what it lost.
TEST_F(CliLibraryTest, AnInputAtOrBelowTheBitRateIsCopiedAndAboveItEncoded) {
  const std::string strWav = FfmpegWav(File("src.wav"), 2.0, 440);
  const std::string strLow = Lame(strWav, File("in/low.mp3"), 96);
  const std::string strHigh = Lame(strWav, File("in/high.mp3"), 320);
  const struct {
    std::string strInput;
    std::vector<std::string> extra;
    bool bCopied;
    bool bNote;  // "cannot restore what it lost"
  } cases[] = {
      {strLow, {}, true, false},
      {strLow, {"--tag", "ALBUM=Kept"}, true, false},
      {strHigh, {}, false, false},
      {strLow, {"--reencode"}, false, true},
      {strLow, {"--format", "opus"}, false, true},
      {strLow, {"--volume", "50"}, false, true},
  };
  int nCase = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(nCase);
    const std::string strOut = File("out" + std::to_string(nCase++));
    std::vector<std::string> args{c.strInput, "-o", strOut, "--bitrate", "128"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CommandOutcome run = Zendrafix(args);
    ASSERT_EQ(run.nStatus, 0) << run.strErr;
    EXPECT_EQ(run.strErr.find("1 copied") != std::string::npos, c.bCopied) << run.strErr;
    EXPECT_EQ(run.strErr.find("cannot restore what it lost") != std::string::npos, c.bNote)
        << run.strErr;
    const std::string strOutput =
        (fs::path(strOut) / fs::path(c.strInput).stem()).string() +
        (c.extra == std::vector<std::string>{"--format", "opus"} ? ".opus" : ".mp3");
    ASSERT_TRUE(fs::exists(strOutput));
    EXPECT_TRUE(SameDate(c.strInput, strOutput));
    if (c.bCopied) {
      EXPECT_EQ(Mp3Frames(strOutput), Mp3Frames(c.strInput));
      if (c.extra.empty()) {
        EXPECT_EQ(test::ReadBytes(strOutput), test::ReadBytes(c.strInput));
      } else {
        EXPECT_EQ(TagsOf(strOutput)["ALBUM"], "Kept");
      }
    } else {
      EXPECT_NE(Mp3Frames(strOutput), Mp3Frames(c.strInput));
    }
  }
}

constexpr const char* kSheet =
    "REM GENRE \"Chamber Pop\"\n"
    "REM DATE 1999\n"
    "PERFORMER \"The Band\"\n"
    "TITLE \"The Album\"\n"
    "FILE \"CDImage.wav\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"First\"\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"Second\"\n"
    "    PERFORMER \"Guest\"\n"
    "    INDEX 00 00:01:50\n"
    "    INDEX 01 00:02:00\n"
    "  TRACK 03 AUDIO\n"
    "    TITLE \"Third\"\n"
    "    INDEX 01 00:03:37\n";

// Where each track starts in frames at 44.1 kHz (588 frames a CD frame); the pregap of track 2
// (INDEX 00 at 1:50) stays with track 1.
const std::vector<size_t> kTrackStarts{0, 2 * 44100, (3 * 75 + 37) * 588};

// A WAV with a .cue of its stem, and a FLAC whose CUESHEET block flac wrote from the same sheet:
// one output per track, cut so the tracks add up to the image, each with the sheet's tags.
TEST_F(CliLibraryTest, AnAlbumImageIsSplitByItsSheetExactToTheSample) {
  const std::string strImage = FfmpegWav(File("album/CDImage.wav"), 5.0, 660);
  const size_t nTotal = test::ReadWav(strImage).Frames();
  test::WriteBytes(File("album/CDImage.cue"),
                   std::vector<uint8_t>(kSheet, kSheet + std::string(kSheet).size()));
  fs::create_directories(File("flacs"));
  ASSERT_EQ(test::RunCommand("flac --silent --cuesheet='" + File("album/CDImage.cue") + "' -o '" +
                             File("flacs/disc.flac") + "' '" + strImage + "'"),
            0);
  const struct {
    std::string strInput;
    std::string strFormat;
    bool bSheetTags;  // titles and performers: a text sheet has them, a CUESHEET block does not
  } cases[] = {
      {File("album"), "wav", true},
      {File("album"), "mp3", true},  // gapless: the Info tag trims the coder's delay and padding
      {File("flacs/disc.flac"), "flac", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strInput + " to " + c.strFormat);
    const std::string strOut = File("split-" + c.strFormat);
    const CommandOutcome run = Zendrafix({c.strInput, "-o", strOut, "--format", c.strFormat});
    ASSERT_EQ(run.nStatus, 0) << run.strErr;
    const std::vector<std::string> names =
        c.bSheetTags ? std::vector<std::string>{"01 - First", "02 - Second", "03 - Third"}
                     : std::vector<std::string>{"01", "02", "03"};
    size_t nSum = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string strTrack = strOut + "/" + names[i] + "." + c.strFormat;
      ASSERT_TRUE(fs::exists(strTrack)) << run.strErr;
      const size_t nFrames = DecodedFrames(strTrack);
      const size_t nEnd = i + 1 < kTrackStarts.size() ? kTrackStarts[i + 1] : nTotal;
      EXPECT_EQ(nFrames, nEnd - kTrackStarts[i]) << names[i];
      nSum += nFrames;
      std::map<std::string, std::string> tags = TagsOf(strTrack);
      EXPECT_EQ(tags["TRACKNUMBER"], std::to_string(i + 1));
      EXPECT_EQ(tags["TRACKTOTAL"], "3");
      EXPECT_EQ(tags.count("CUESHEET"), 0u);
      if (!c.bSheetTags) continue;
      EXPECT_EQ(tags["ALBUM"], "The Album");
      EXPECT_EQ(tags["ALBUMARTIST"], "The Band");
      EXPECT_EQ(tags["ARTIST"], i == 1 ? "Guest" : "The Band");
      EXPECT_EQ(tags["TITLE"], names[i].substr(5));
      EXPECT_EQ(tags["DATE"], "1999");
      EXPECT_EQ(tags["GENRE"], "Chamber Pop");
    }
    EXPECT_EQ(nSum, nTotal);
  }

  // --no-cue: the image whole.
  const CommandOutcome whole =
      Zendrafix({File("album"), "-o", File("whole"), "--format", "wav", "--no-cue"});
  ASSERT_EQ(whole.nStatus, 0) << whole.strErr;
  EXPECT_EQ(test::ReadWav(File("whole/CDImage.wav")).Frames(), nTotal);
}

// A sheet that cannot be used fails its image with the reason, and the others are converted.
TEST_F(CliLibraryTest, AnUnusableSheetFailsItsImageAndSaysWhy) {
  const std::string strImage = FfmpegWav(File("in/img.wav"), 1.0, 660);
  FfmpegWav(File("in/plain.wav"), 0.5, 440);
  const struct {
    std::string strSheet;
    std::string strReason;
  } cases[] = {
      {"FILE \"img.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
       "    INDEX 01 00:09:00\n",
       "after the end of the recording"},
      {"FILE \"img.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:50\n  TRACK 02 AUDIO\n"
       "    INDEX 01 00:00:10\n",
       "starts before the one before it"},
      {"this is no sheet\n\x01\x02", "cannot be parsed"},
      {" \r\n\n", "the cue sheet is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strReason);
    test::WriteBytes(File("in/img.cue"),
                     std::vector<uint8_t>(c.strSheet.begin(), c.strSheet.end()));
    const std::string strOut = File("out");
    fs::remove_all(strOut);
    const CommandOutcome run = Zendrafix({File("in"), "-o", strOut, "--format", "wav"});
    EXPECT_EQ(run.nStatus, 1) << run.strErr;
    EXPECT_NE(run.strErr.find("failed: " + strImage + ": '" + File("in/img.cue") + "'"),
              std::string::npos)
        << run.strErr;
    EXPECT_NE(run.strErr.find(c.strReason), std::string::npos) << run.strErr;
    EXPECT_TRUE(fs::exists(strOut + "/plain.wav"));
  }
}

// --verify decodes every output again: a clean one passes, one cut short after it was written (a
// fault switch preloaded into the command, not in the product) fails, named in the summary.
TEST_F(CliLibraryTest, VerifyCatchesAnOutputCutShortAfterWriting) {
  const std::string strWav = FfmpegWav(File("in/a.wav"), 2.0, 440);
  Lame(strWav, File("in/b.mp3"), 320);
  const std::string strShim = ZDX_BINARY_DIR "/lib/zdx_truncate_on_rename.so";
  ASSERT_TRUE(fs::exists(strShim));
  const char* pszAsan = std::getenv("ASAN_OPTIONS");
  const EnvChanges fault{
      {"LD_PRELOAD", strShim},
      {"ZDX_TEST_TRUNCATE_ON_RENAME", "/b.mp3"},
      // A preloaded library comes before the sanitizer's runtime in a sanitized build.
      {"ASAN_OPTIONS", std::string(pszAsan ? pszAsan : "") + ":verify_asan_link_order=0"}};
  const struct {
    bool bVerify;
    bool bFault;
    int nStatus;
  } cases[] = {{true, false, 0}, {true, true, 1}, {false, true, 0}};
  int nCase = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(nCase);
    const std::string strOut = File("out" + std::to_string(nCase++));
    std::vector<std::string> args{File("in"), "-o",       strOut,          "--bitrate",
                                  "128",      "--report", strOut + ".json"};
    if (c.bVerify) args.push_back("--verify");
    const CommandOutcome run = Zendrafix(args, c.bFault ? fault : EnvChanges{});
    EXPECT_EQ(run.nStatus, c.nStatus) << run.strErr;
    const bool bCaught = c.bVerify && c.bFault;
    EXPECT_EQ(run.strErr.find("failed: " + File("in/b.mp3") + ": verify: ") != std::string::npos,
              bCaught)
        << run.strErr;
    EXPECT_EQ(ActionsIn(strOut + ".json"),
              (std::map<std::string, std::string>{{"a.mp3", "converted"},
                                                  {"b.mp3", bCaught ? "failed" : "converted"}}));
    const std::vector<uint8_t> report = test::ReadBytes(strOut + ".json");
    EXPECT_EQ(
        std::string(report.begin(), report.end()).find("\"verified\": true") != std::string::npos,
        c.bVerify);
  }
}

// The report has every documented field with its documented type and no other, whatever became of
// the files (docs/report.md is the reference the check reads).
TEST_F(CliLibraryTest, TheReportHoldsTheDocumentedFields) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  const std::string strWav = FfmpegWav(File("in/a.wav"), 1.0, 440);
  Lame(strWav, File("in/low.mp3"), 96);
  test::WriteBytes(File("in/broken.wav"), {'R', 'I', 'F', 'F', 0, 0});
  const std::string strOut = File("out");
  ASSERT_EQ(Zendrafix({File("in/a.wav"), "-o", strOut, "-q"}).nStatus, 0);
  const CommandOutcome run = Zendrafix(
      {File("in"), "-o", strOut, "--bitrate", "128", "--verify", "--report", "-", "-j", "1"});
  EXPECT_EQ(run.nStatus, 1) << run.strErr;
  test::WriteBytes(File("report.json"), std::vector<uint8_t>(run.strOut.begin(), run.strOut.end()));
  EXPECT_EQ(ActionsIn(File("report.json")),
            (std::map<std::string, std::string>{
                {"a.mp3", "current"}, {"broken.mp3", "failed"}, {"low.mp3", "copied"}}));
  std::string strProblems;
  EXPECT_EQ(test::RunCommand("python3 '" ZDX_SOURCE_DIR "/tests/support/check_report.py' '" +
                                 File("report.json") + "' '" ZDX_SOURCE_DIR "/docs/report.md'",
                             &strProblems),
            0)
      << strProblems << run.strOut;
}

// --prune removes outputs whose input is gone: only below the output folder, only files of an
// output format, never one the run writes; --dry-run lists them.
TEST_F(CliLibraryTest, PruneRemovesOnlyOrphanedOutputs) {
  FfmpegWav(File("music/keep.wav"), 0.5, 440);
  const std::string strGone = FfmpegWav(File("music/sub/gone.wav"), 0.5, 440);
  const std::string strOut = File("phone");
  ASSERT_EQ(Zendrafix({File("music"), "-r", "-o", strOut, "-q"}).nStatus, 0);
  test::WriteBytes(strOut + "/notes.txt", {'x'});
  test::WriteBytes(strOut + "/.hidden.mp3", {'x'});
  fs::remove(strGone);

  const std::vector<std::string> args{File("music"), "-r", "-o", strOut, "--prune"};
  std::vector<std::string> dry = args;
  dry.push_back("--dry-run");
  const CommandOutcome listed = Zendrafix(dry);
  ASSERT_EQ(listed.nStatus, 0) << listed.strErr;
  EXPECT_NE(listed.strOut.find("remove " + strOut + "/sub/gone.mp3\n"), std::string::npos)
      << listed.strOut;
  EXPECT_TRUE(fs::exists(strOut + "/sub/gone.mp3"));

  const CommandOutcome pruned = Zendrafix(args);
  ASSERT_EQ(pruned.nStatus, 0) << pruned.strErr;
  EXPECT_NE(pruned.strErr.find("1 output whose input is gone removed"), std::string::npos)
      << pruned.strErr;
  EXPECT_FALSE(fs::exists(strOut + "/sub")) << "the folder it left empty goes too";
  EXPECT_TRUE(fs::exists(strOut + "/keep.mp3"));
  EXPECT_TRUE(fs::exists(strOut + "/notes.txt"));
  EXPECT_TRUE(fs::exists(strOut + "/.hidden.mp3"));

  // An output folder that holds inputs is never pruned: its other audio may be the user's.
  const CommandOutcome refused =
      Zendrafix({File("music/keep.wav"), "-o", File("music"), "--prune", "--format", "ogg"});
  EXPECT_EQ(refused.nStatus, 2);
  EXPECT_NE(refused.strErr.find("holds an input"), std::string::npos) << refused.strErr;
}

}  // namespace
}  // namespace zdx
