// The batch form of zendrafix convert (INPUT... -o DIR) as a user runs it: real processes, real
// files, exit codes, messages, and what ends up in the output folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

namespace fs = std::filesystem;
using test::CommandOutcome;
using test::EnvChanges;
using test::MakeMusic;
using test::ReadWav;
using test::TempDir;
using test::WriteWav;

// ZDX_BINARY_DIR has to be a string literal, since it is joined with the text beside it while
// compiling. The tests therefore run the command from the build tree, whatever PATH holds.
const std::string kProgram = ZDX_BINARY_DIR "/bin/zendrafix";

// A cluster's variables in the test's own environment must not pick a part of these batches.
EnvChanges NoShardEnv() {
  // An entry without a value removes the variable instead of setting it to an empty string. The
  // refusal tests rely on this: "SLURM_ARRAY_TASK_COUNT is not set" can be expected wherever a
  // case does not set it itself.
  return {{"SLURM_ARRAY_TASK_ID", std::nullopt},
          {"SLURM_ARRAY_TASK_COUNT", std::nullopt},
          {"SLURM_ARRAY_TASK_MIN", std::nullopt},
          {"SLURM_ARRAY_TASK_STEP", std::nullopt},
          {"JOB_COMPLETION_INDEX", std::nullopt}};
}

// Runs the command to its end with the shard variables cleared first and the caller's changes
// after them.
CommandOutcome Zendrafix(const std::vector<std::string>& args, EnvChanges env = {}) {
  EnvChanges all = NoShardEnv();
  // The caller's entries go behind the removals, because a shard test names the same variables
  // again and its value has to be the later one: SLURM_ARRAY_TASK_ID is first removed, then set to
  // "2".
  all.insert(all.end(), env.begin(), env.end());
  return test::RunProgram(kProgram, args, all);
}

using test::Lines;

// Every file below the folder, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  // Iterating over a folder that does not exist would throw. A missing folder counts as an empty
  // one here, so a test can ask about an output folder that was never made.
  if (!fs::exists(folder)) return files;
  // Hidden files are listed like others, which lets the tests notice a temporary file left behind.
  // Folders are passed over, so an empty one does not show in the result.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).string());
  // The order of a directory iteration is unspecified, and the tests compare whole vectors.
  std::sort(files.begin(), files.end());
  return files;
}

// The length of a file as the command's info tells it; -1 when it cannot be read.
int DurationMs(const std::string& strPath) {
  const CommandOutcome run = test::RunProgram(kProgram, {"info", "--json", strPath});
  const size_t nAt = run.strOut.find("\"duration_ms\": ");
  // 15 is the length of the searched text, "duration_ms" with its quotes, the colon and the space.
  // std::stoi stops at the first character that is no digit, so what follows the number does not
  // matter.
  return run.nStatus == 0 && nAt != std::string::npos ? std::stoi(run.strOut.substr(nAt + 15)) : -1;
}

// The "INPUT -> OUTPUT" lines of a dry run, as input -> output.
std::map<std::string, std::string> PlanOf(const std::string& strOut) {
  std::map<std::string, std::string> plan;
  for (const std::string& strLine : Lines(strOut)) {
    // The line is split at its first arrow, and 4 is the arrow's length with its two spaces. A
    // remark after the output, such as "(there already: skipped)", would stay part of the mapped
    // value. Lines without an arrow are passed over.
    const size_t nArrow = strLine.find(" -> ");
    if (nArrow != std::string::npos) plan[strLine.substr(0, nArrow)] = strLine.substr(nArrow + 4);
  }
  return plan;
}

// GoogleTest builds a new fixture for each test, so each has a temporary folder of its own and
// file names can repeat between tests. The usual course is to make inputs with Wav, run Zendrafix
// on them, then check status, messages and the files FilesBelow finds.
class CliBatchTest : public ::testing::Test {
 protected:
  // A short WAV: the batch's behaviour, not the codecs, is under test.
  std::string Wav(const std::string& strName, size_t nFrames = 4410) {
    // The name may hold folders, as in "music/a/b/deep.wav"; they are made first because the WAV
    // is written straight to that path. The default 4410 frames are 0.1 s at 44100 Hz, and tests
    // recognise a complete conversion by that count.
    const std::string strPath = m_dir.File(strName);
    fs::create_directories(fs::path(strPath).parent_path());
    WriteWav(strPath, MakeMusic(44100, nFrames, 2));
    return strPath;
  }
  TempDir m_dir;
};

TEST_F(CliBatchTest, NamesComeFromThePatternWithSafeTagValuesAndFallbacks) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  const std::string strWav = Wav("src.wav");
  // MP3s with ID3 tags as ffmpeg writes them: slashes, a control character, a "..", none at all.
  const struct {
    // Also the key by which the cases below look up the path expected for this input.
    const char* pszName;
    // KEY=VALUE fields, placed between single quotes in a shell command, so a value must not hold
    // a single quote. The title literal is split after \x01 because the B of "Black" is a
    // hexadecimal digit and would be read as part of the escape.
    std::vector<std::string> metadata;
  } inputs[] = {
      {"tagged.mp3",
       {"artist=AC/DC", "album=..", "track=3/12",
        "title=Back\\in\x01"
        "Black"}},
      {"plain.mp3", {}},
      {"blank.mp3", {"artist=  ", "title=Only Title"}},
  };
  for (const auto& input : inputs) {
    std::string strCommand = "ffmpeg -nostdin -v error -y -i '" + strWav + "' -t 0.1";
    for (const std::string& strField : input.metadata)
      strCommand += " -metadata '" + strField + "'";
    ASSERT_EQ(test::RunCommand(strCommand + " '" + m_dir.File(input.pszName) + "'"), 0);
  }
  const std::string strOut = m_dir.File("out");
  const struct {
    // In the first pattern "AC/DC" becomes "AC_DC", so a tag cannot add a folder level, and an
    // album ".." becomes "_", so it cannot climb out of one. Track "3/12" gives "03", a missing
    // track "00". A blank artist counts as missing, and a missing title falls back to the input's
    // stem.
    std::string strPattern;
    std::vector<std::string> extra;
    std::map<std::string, std::string> expected;  // input file -> path below the output folder
  } cases[] = {
      {"{artist}/{album}/{track} - {title}.{ext}",
       {},
       {{"tagged.mp3", "AC_DC/_/03 - Back_in_Black.mp3"},
        {"plain.mp3", "Unknown Artist/Unknown Album/00 - plain.mp3"},
        {"blank.mp3", "Unknown Artist/Unknown Album/00 - Only Title.mp3"}}},
      {"{stem}-{bitrate}k.{ext}",
       {"--bitrate", "96"},
       {{"tagged.mp3", "tagged-96k.mp3"},
        {"plain.mp3", "plain-96k.mp3"},
        {"blank.mp3", "blank-96k.mp3"}}},
      {"{stem}.{ext}",
       {"--format", "ogg"},
       {{"tagged.mp3", "tagged.ogg"}, {"plain.mp3", "plain.ogg"}, {"blank.mp3", "blank.ogg"}}},
  };
  // These are all dry runs into the same folder, and they have to come before the real run below:
  // the check that the folder does not exist would fail after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strPattern);
    std::vector<std::string> args{"convert", "-o", strOut, "--name", c.strPattern, "--dry-run"};
    for (const auto& input : inputs) args.push_back(m_dir.File(input.pszName));
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CommandOutcome run = Zendrafix(args);
    ASSERT_EQ(run.nStatus, 0) << run.strErr;
    std::map<std::string, std::string> expected;
    // The table holds short names; the plan prints whole paths, so both sides are completed before
    // the maps are compared. Comparing whole maps also catches an input that is missing from the
    // plan or one too many.
    for (const auto& [strIn, strRelative] : c.expected)
      expected[m_dir.File(strIn)] = strOut + "/" + strRelative;
    EXPECT_EQ(PlanOf(run.strOut), expected) << run.strOut;
    EXPECT_FALSE(fs::exists(strOut)) << "a dry run writes nothing";
  }
  // The names a dry run shows are the files a real run writes.
  const CommandOutcome run = Zendrafix(
      {"convert", "-o", strOut, "-q", "--name", cases[0].strPattern, m_dir.File("tagged.mp3")});
  ASSERT_EQ(run.nStatus, 0) << run.strErr;
  EXPECT_EQ(FilesBelow(strOut), std::vector<std::string>{"AC_DC/_/03 - Back_in_Black.mp3"});
}

TEST_F(CliBatchTest, PatternsThatCannotNameFilesAreRefused) {
  const std::string strIn = Wav("a.wav");
  const struct {
    // A field name runs from its "{" to the next "}", so "{stem.{ext}" asks for a field called
    // "stem.{ext". The pattern "x/../../{stem}.{ext}" starts inside the folder, but its second
    // ".." leaves it, so looking at the first component alone would not be enough.
    const char* pszPattern;
    const char* pszMessage;
  } cases[] = {
      {"{genre}.{ext}", "no field {genre}"},
      {"{stem.{ext}", "no field {stem.{ext}"},
      {"{stem}}", "'}' without its '{'"},
      {"/abs/{stem}.{ext}", "relative to the output folder"},
      {"../{stem}.{ext}", "inside the output folder"},
      {"x/../../{stem}.{ext}", "inside the output folder"},
      {"{dir}/", "ends in a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszPattern);
    const CommandOutcome run =
        Zendrafix({"convert", strIn, "-o", m_dir.File("out"), "--name", c.pszPattern});
    // Status 2 stands for a request that is refused; a batch that ran and had failures ends with
    // 1.
    EXPECT_EQ(run.nStatus, 2);
    EXPECT_NE(run.strErr.find(c.pszMessage), std::string::npos) << run.strErr;
  }
  EXPECT_FALSE(fs::exists(m_dir.File("out")));
}

TEST_F(CliBatchTest, RecursiveMirrorsTheFolderTreeAndLeavesOutHiddenFilesAndTheOutputFolder) {
  Wav("music/top.wav");
  Wav("music/a/mid.wav");
  Wav("music/a/b/deep.wav");
  Wav("music/.hidden/secret.wav");
  Wav("music/a/.partial.wav");
  // A file that is no audio must be passed over without failing the run, which is expected to end
  // with status 0.
  test::WriteBytes(m_dir.File("music/a/cover.jpg"), {0xFF, 0xD8, 0xFF});
  // The output folder inside the input folder: what it holds is never an input.
  const std::string strOut = m_dir.File("music/converted");
  // Were this file taken as an input, the recursive run would mirror it to "converted/old.wav"
  // below the output folder and the list of files would show it.
  Wav("music/converted/old.wav");

  const CommandOutcome flat =
      Zendrafix({"convert", m_dir.File("music"), "-o", strOut, "--format", "wav", "-q"});
  ASSERT_EQ(flat.nStatus, 0) << flat.strErr;
  // Without -r the files directly in the folder are taken and its subfolders left alone. old.wav
  // was there before the run.
  EXPECT_EQ(FilesBelow(strOut), (std::vector<std::string>{"old.wav", "top.wav"}));

  const CommandOutcome deep =
      Zendrafix({"convert", "-r", m_dir.File("music"), "-o", strOut, "--format", "wav", "-j", "2"});
  ASSERT_EQ(deep.nStatus, 0) << deep.strErr;
  EXPECT_EQ(FilesBelow(strOut),
            (std::vector<std::string>{"a/b/deep.wav", "a/mid.wav", "old.wav", "top.wav"}));
  EXPECT_EQ(ReadWav(strOut + "/a/b/deep.wav").Frames(), 4410u);
  // The first run already made top.wav and its input has not changed since, so it counts as
  // current. mid.wav and deep.wav are the two converted.
  EXPECT_NE(deep.strErr.find("2 files converted, 1 current"), std::string::npos) << deep.strErr;
}

TEST_F(CliBatchTest, UnsafePlansAreRefusedBeforeAnythingIsWritten) {
  const std::string strA = Wav("one/song.wav");
  const std::string strB = Wav("two/song.wav");
  const std::string strC = Wav("three/c.wav");
  // An output that is an input under another name: a hard link.
  fs::create_directories(m_dir.File("out"));
  // Both names lead to one file, so comparing path strings would not reveal the clash. Writing to
  // out/c.wav would destroy the input while it is being read; the bytes kept below show that it
  // was left alone.
  fs::create_hard_link(strC, m_dir.File("out/c.wav"));
  const std::vector<uint8_t> cBytes = test::ReadBytes(strC);
  // Two inputs of one list for one output, whichever parts they fall in.
  const std::string strList = strA + "\n" + strB + "\n";
  test::WriteBytes(m_dir.File("list.txt"), std::vector<uint8_t>(strList.begin(), strList.end()));
  // The -y in some cases shows that permission to overwrite does not extend to inputs. The two
  // shard cases use a pattern without folders, so both songs map to song.mp3. Both parts have to
  // refuse: if a part checked just its own inputs, the songs could fall in different parts and one
  // output would silently replace the other.
  const struct {
    std::vector<std::string> args;
    std::string strMessage;
  } cases[] = {
      {{strA, strB, "-o", m_dir.File("new")},
       "'" + strA + "' and '" + strB + "' would both write '" + m_dir.File("new/song.mp3") + "'"},
      {{strA, strA, "-o", m_dir.File("new")}, "would both write"},
      {{strA, "-o", m_dir.File("one"), "--format", "wav"}, "which is that input itself"},
      {{strA, "-o", m_dir.File("two"), "--format", "wav", "-y", strB}, "is the input '" + strB},
      {{strC, "-o", m_dir.File("out"), "--format", "wav", "-y"}, "which is that input itself"},
      {{strA, strB, "-o", m_dir.File("new"), "--name", "same.mp3", "--dry-run"},
       "would both write"},
      {{"--from-list", m_dir.File("list.txt"), "-o", m_dir.File("new"), "--name", "{stem}.{ext}",
        "--shard", "1/2"},
       "would both write"},
      {{"--from-list", m_dir.File("list.txt"), "-o", m_dir.File("new"), "--name", "{stem}.{ext}",
        "--shard", "2/2"},
       "would both write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strMessage);
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandOutcome run = Zendrafix(args);
    EXPECT_EQ(run.nStatus, 2);
    EXPECT_NE(run.strErr.find(c.strMessage), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("nothing was converted"), std::string::npos) << run.strErr;
    // Even the dry run prints no plan when the plan is refused.
    EXPECT_EQ(run.strOut, "");
  }
  EXPECT_FALSE(fs::exists(m_dir.File("new")));
  EXPECT_EQ(test::ReadBytes(strC), cBytes);
  // No second file appeared beside the input in its own folder.
  EXPECT_EQ(FilesBelow(m_dir.File("one")), std::vector<std::string>{"song.wav"});
}

TEST_F(CliBatchTest, ExistingOutputsAreSkippedUnlessOverwriteIsGiven) {
  const std::string strA = Wav("a.wav");
  const std::string strB = Wav("b.wav");
  const std::string strOut = m_dir.File("out");
  ASSERT_EQ(Zendrafix({"convert", strA, "-o", strOut, "--format", "wav", "-q"}).nStatus, 0);
  // Three bytes that no conversion would produce: finding them later proves the output was not
  // touched, and finding a WAV proves it was replaced.
  const std::vector<uint8_t> marker{'o', 'l', 'd'};
  test::WriteBytes(strOut + "/a.wav", marker);

  // Without dates kept an output cannot tell whether its input changed: what is there stays.
  const CommandOutcome dry = Zendrafix(
      {"convert", strA, strB, "-o", strOut, "--format", "wav", "--dry-run", "--no-keep-dates"});
  EXPECT_EQ(dry.nStatus, 0);
  // The whole text is compared, so this also fixes the order of the lines as that of the inputs
  // and the wording of the remark.
  EXPECT_EQ(dry.strOut, strA + " -> " + strOut + "/a.wav  (there already: skipped)\n" + strB +
                            " -> " + strOut + "/b.wav\n");

  const CommandOutcome rerun =
      Zendrafix({"convert", strA, strB, "-o", strOut, "--format", "wav", "--no-keep-dates"});
  EXPECT_EQ(rerun.nStatus, 0) << rerun.strErr;
  EXPECT_NE(rerun.strErr.find("1 file converted, 1 skipped"), std::string::npos) << rerun.strErr;
  EXPECT_EQ(test::ReadBytes(strOut + "/a.wav"), marker);
  EXPECT_EQ(ReadWav(strOut + "/b.wav").Frames(), 4410u);

  const CommandOutcome forced =
      Zendrafix({"convert", strA, strB, "-o", strOut, "--format", "wav", "-y", "-q"});
  EXPECT_EQ(forced.nStatus, 0) << forced.strErr;
  // Reading 4410 frames means the marker is gone and a complete WAV stands in its place.
  EXPECT_EQ(ReadWav(strOut + "/a.wav").Frames(), 4410u);
}

TEST_F(CliBatchTest, AFailingFileFailsTheBatchNamingItsReasonWhileTheOthersConvert) {
  const std::string strGood1 = Wav("good1.wav");
  const std::string strGood2 = Wav("good2.wav");
  // A file cut inside its first frames and one that is no audio at all, among good ones.
  std::vector<uint8_t> bytes = test::ReadBytes(strGood1);
  // The RIFF header and the format chunk of a WAV take at least 36 bytes, so 30 end before any
  // sample.
  bytes.resize(30);
  test::WriteBytes(m_dir.File("cut.wav"), bytes);
  // The name says MP3 but the content does not, so the failure has to come from reading the file.
  test::WriteBytes(m_dir.File("notes.mp3"), std::vector<uint8_t>(3000, 'x'));
  const std::string strOut = m_dir.File("out");
  const CommandOutcome run =
      Zendrafix({"convert", strGood1, m_dir.File("cut.wav"), m_dir.File("notes.mp3"),
                 m_dir.File("missing.wav"), strGood2, "-o", strOut, "-j", "2"});
  EXPECT_EQ(run.nStatus, 1) << run.strErr;
  // good2.wav comes after the three bad inputs, so its output shows that a failure does not stop
  // the batch.
  EXPECT_EQ(FilesBelow(strOut), (std::vector<std::string>{"good1.mp3", "good2.mp3"}));
  EXPECT_NE(run.strErr.find("2 files converted, 3 failed"), std::string::npos) << run.strErr;
  const struct {
    std::string strFile;
    const char* pszReason;
  } failures[] = {
      {m_dir.File("cut.wav"), "invalid or unrecognizable header"},
      {m_dir.File("notes.mp3"), "is not audio this library reads"},
      {m_dir.File("missing.wav"), "No such file or directory"},
  };
  const std::vector<std::string> lines = Lines(run.strErr);
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.strFile);
    const std::string strStart = "zendrafix: failed: " + failure.strFile + ": ";
    // rfind with position 0 tests whether the line starts with the text, without searching the
    // rest of it.
    const auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& strLine) {
      return strLine.rfind(strStart, 0) == 0;
    });
    // This has to be an ASSERT: the next check dereferences the iterator, which must not be the
    // end.
    ASSERT_NE(it, lines.end()) << run.strErr;
    EXPECT_NE(it->find(failure.pszReason), std::string::npos) << *it;
  }
  // One line per finished file when stderr is no terminal.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& s) { return s.find("/5] ") != std::string::npos; }),
            5)
      << run.strErr;
  // Nothing half-written is left beside the outputs.
  EXPECT_EQ(FilesBelow(strOut).size(), 2u);
}

// The part each input of a dry run over the list falls in, for every way of naming the part.
TEST_F(CliBatchTest, ShardsSplitAListIntoDisjointStablePartsHoweverThePartIsNamed) {
  std::string strList;
  std::vector<std::string> inputs;
  for (int i = 0; i < 60; ++i) {
    inputs.push_back("in/track" + std::to_string(i) + ".wav");
    strList += inputs.back() + (i % 10 == 0 ? "\tlisted/" + std::to_string(i) + ".mp3" : "") + "\n";
  }
  test::WriteBytes(m_dir.File("list.txt"), std::vector<uint8_t>(strList.begin(), strList.end()));
  const std::string strOut = m_dir.File("out");
  // Returns the plan of one part. It uses EXPECT because a GoogleTest ASSERT returns without a
  // value and cannot stand in a function that returns one.
  auto Part = [&](const std::vector<std::string>& options, const EnvChanges& env) {
    std::vector<std::string> args{"convert", "--from-list", m_dir.File("list.txt"),
                                  "-o",      strOut,        "--dry-run"};
    args.insert(args.end(), options.begin(), options.end());
    const CommandOutcome run = Zendrafix(args, env);
    EXPECT_EQ(run.nStatus, 0) << run.strErr;
    return PlanOf(run.strOut);
  };
  std::vector<std::map<std::string, std::string>> parts;
  for (int k = 1; k <= 3; ++k) parts.push_back(Part({"--shard", std::to_string(k) + "/3"}, {}));
  std::map<std::string, std::string> all;
  for (const auto& part : parts) {
    // 60 inputs over 3 parts make about 20 each. The bound is loose because a hash does not divide
    // evenly, but it catches a split that puts nearly everything in one part.
    EXPECT_GT(part.size(), 5u) << "a hash spreads the inputs";
    // emplace reports false for a key that is already there, which is how an input planned by two
    // parts is noticed.
    for (const auto& [strIn, strOutput] : part)
      EXPECT_TRUE(all.emplace(strIn, strOutput).second) << strIn << " in two parts";
  }
  EXPECT_EQ(all, Part({}, {})) << "the parts together are the whole list";
  // The index operator would add an empty entry for a missing input, so these two checks come
  // after the comparison of the whole map.
  EXPECT_EQ(all["in/track10.wav"], strOut + "/listed/10.mp3") << "a list line's own output";
  EXPECT_EQ(all["in/track11.wav"], strOut + "/in/track11.mp3") << "the list's folders mirrored";

  // The same parts from a Slurm array (numbered from its lowest task) and a Kubernetes Indexed Job.
  for (int k = 0; k < 3; ++k) {
    // Slurm's number is taken relative to the lowest task: ID 2 with minimum 1 is the second task
    // and must plan what --shard 2/3 does. The Kubernetes index counts from 0, so index 1 means
    // the same part.
    SCOPED_TRACE(k);
    EXPECT_EQ(Part({}, {{"SLURM_ARRAY_TASK_ID", std::to_string(k + 1)},
                        {"SLURM_ARRAY_TASK_COUNT", "3"},
                        {"SLURM_ARRAY_TASK_MIN", "1"}}),
              parts[static_cast<size_t>(k)]);
    EXPECT_EQ(Part({"--shards", "3"}, {{"JOB_COMPLETION_INDEX", std::to_string(k)}}),
              parts[static_cast<size_t>(k)]);
  }

  // More files in the list move none of those already there to another part.
  for (int i = 60; i < 90; ++i) strList += "in/track" + std::to_string(i) + ".wav\n";
  test::WriteBytes(m_dir.File("list.txt"), std::vector<uint8_t>(strList.begin(), strList.end()));
  for (int k = 1; k <= 3; ++k) {
    const auto grown = Part({"--shard", std::to_string(k) + "/3"}, {});
    // An input's part must not depend on the list's length. Cutting the list into equal runs would
    // fail here: track25 is in the second run of 20 when there are 60 lines, but in the first run
    // of 30 when there are 90.
    for (const auto& [strIn, strOutput] : parts[static_cast<size_t>(k - 1)])
      EXPECT_EQ(grown.count(strIn), 1u) << strIn << " left part " << k;
  }
}

TEST_F(CliBatchTest, ShardValuesThatNameNoPartAreRefused) {
  const std::string strIn = Wav("a.wav");
  const struct {
    std::vector<std::string> options;
    // Variables a case does not name are removed by Zendrafix, so the "is not set" messages do not
    // depend on where the tests run.
    EnvChanges env;
    // With 3 shards the valid indexes are 0 to 2, so index 3 is refused, and an index without
    // --shards leaves the number of parts unknown. In the stepped array the IDs are 0, 2 and 4:
    // the second task, ID 2, would pick the third part and ID 4 none, leaving the second part
    // unconverted.
    const char* pszMessage;
  } cases[] = {
      {{"--shard", "0/3"}, {}, "1 <= K <= N"},
      {{"--shard", "4/3"}, {}, "1 <= K <= N"},
      {{"--shard", "1/0"}, {}, "1 <= K <= N"},
      {{"--shard", "two"}, {}, "K/N"},
      {{"--shards", "3"}, {}, "JOB_COMPLETION_INDEX"},
      {{"--shards", "3"}, {{"JOB_COMPLETION_INDEX", "3"}}, "0 to 2"},
      {{}, {{"JOB_COMPLETION_INDEX", "0"}}, "--shards N"},
      {{},
       {{"SLURM_ARRAY_TASK_ID", "4"},
        {"SLURM_ARRAY_TASK_COUNT", "3"},
        {"SLURM_ARRAY_TASK_MIN", "0"}},
       "outside the array"},
      {{},
       {{"SLURM_ARRAY_TASK_ID", "2"},
        {"SLURM_ARRAY_TASK_COUNT", "3"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_STEP", "2"}},
       "SLURM_ARRAY_TASK_STEP is '2': the task IDs of an array with steps (--array=0-9:2) are not "
       "consecutive"},
      // Garbage and older Slurm versions: every task would convert the whole list.
      {{}, {{"SLURM_ARRAY_TASK_ID", "abc"}}, "SLURM_ARRAY_TASK_ID is 'abc', not a task number"},
      {{},
       {{"SLURM_ARRAY_TASK_ID", "2x"}, {"SLURM_ARRAY_TASK_COUNT", "3"}},
       "SLURM_ARRAY_TASK_ID is '2x', not a task number"},
      {{}, {{"SLURM_ARRAY_TASK_ID", "2"}}, "SLURM_ARRAY_TASK_COUNT is not set"},
      {{},
       {{"SLURM_ARRAY_TASK_ID", "2"},
        {"SLURM_ARRAY_TASK_COUNT", "-3"},
        {"SLURM_ARRAY_TASK_MIN", "0"}},
       "SLURM_ARRAY_TASK_COUNT is '-3', not a number of tasks"},
      {{},
       {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "3"}},
       "SLURM_ARRAY_TASK_MIN is not set"},
      {{},
       {{"SLURM_ARRAY_TASK_ID", "2"},
        {"SLURM_ARRAY_TASK_COUNT", "3"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_STEP", "one"}},
       "SLURM_ARRAY_TASK_STEP is 'one'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszMessage);
    std::vector<std::string> args{"convert", strIn, "-o", m_dir.File("out")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CommandOutcome run = Zendrafix(args, c.env);
    EXPECT_EQ(run.nStatus, 2);
    EXPECT_NE(run.strErr.find(c.pszMessage), std::string::npos) << run.strErr;
  }
  EXPECT_FALSE(fs::exists(m_dir.File("out")));
}

// A signal in the middle: the file that was done stays, the running one's new output goes (or
// stays shorter with --keep-partial), a file that was at its output before the run (replaced with
// -y) is there byte for byte, none starts after it, and a rerun converts exactly what is missing.
TEST_F(CliBatchTest, AnInterruptRemovesOnlyTheNewOutputsOfTheCancelledFiles) {
  // 2205 frames are 0.05 s, against 10 s for the next file, so the short one finishes while the
  // long one is still being encoded.
  const std::string strShort = Wav("a_short.wav", 2205);
  const std::string strLong = Wav("b_long.wav", 441000);  // 10 s
  const std::string strNext = Wav("c_next.wav");
  const std::vector<uint8_t> oldBytes{'o', 'l', 'd'};
  const struct {
    int nSignal;
    const char* pszName;
    bool bExisting;  // b_long's output was there before the run
    bool bKeep;      // --keep-partial
  } cases[] = {
      {SIGINT, "SIGINT", false, false},   {SIGINT, "SIGINT", true, false},
      {SIGTERM, "SIGTERM", false, false}, {SIGTERM, "SIGTERM", true, false},
      {SIGHUP, "SIGHUP", false, false},   {SIGHUP, "SIGHUP", true, false},
      {SIGINT, "SIGINT", false, true},    {SIGINT, "SIGINT", true, true},
  };
  for (const auto& c : cases) {
    const std::string strCase =
        std::string(c.pszName) + (c.bExisting ? "-there" : "-new") + (c.bKeep ? "-keep" : "");
    SCOPED_TRACE(strCase);
    const std::string strOut = m_dir.File(strCase);
    fs::create_directories(strOut);
    if (c.bExisting) test::WriteBytes(strOut + "/b_long.mp3", oldBytes);
    // stderr is a pipe the test has filled: the command blocks on its line for the first finished
    // file, and the long file's worker waits for its next progress event meanwhile. The signal
    // lands while that job runs. MP3 takes the long file long enough to end after the short one.
    int err[2];
    int out[2];
    ASSERT_TRUE(test::MakeFullPipe(err));
    // O_CLOEXEC keeps the started program from inheriting pipe ends beyond the ones it is given as
    // its output.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    std::vector<std::string> args{"convert", strShort, strLong, strNext, "-o", strOut, "-j", "2"};
    if (c.bExisting) args.push_back("-y");
    if (c.bKeep) args.push_back("--keep-partial");
    const pid_t pid = test::SpawnProgram(kProgram, args, NoShardEnv(), out[1], err[1]);
    // The test has to give up its own copies of the write ends. While one is open, reading the
    // pipe does not come to an end of file even after the command has exited.
    close(out[1]);
    close(err[1]);
    // Before its handler is in place the signal would simply end the process, with no summary and
    // no removal of unfinished outputs.
    ASSERT_TRUE(test::WaitUntilCatching(pid, c.nSignal));
    // The summary below expects one converted file, so the signal must wait until the short one's
    // output is there.
    ASSERT_TRUE(test::WaitFor([&] { return fs::exists(strOut + "/a_short.mp3"); }));
    kill(pid, c.nSignal);
    // Reading stderr makes room in the full pipe, which lets the blocked command go on, cancel its
    // job and print the summary.
    const CommandOutcome run = test::CollectProgram(pid, out[0], err[0]);

    // The shell's convention for a signal: 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
    EXPECT_EQ(run.nStatus, 128 + c.nSignal);
    EXPECT_NE(run.strErr.find("1 file converted, 0 failed, 1 cancelled, 1 not started"),
              std::string::npos)
        << run.strErr;
    EXPECT_NE(run.strErr.find("interrupted by " + std::string(c.pszName)), std::string::npos)
        << run.strErr;
    if (c.bExisting) {
      EXPECT_NE(run.strErr.find("1 file that was there before the run stays as it was"),
                std::string::npos)
          << run.strErr;
    }
    std::vector<std::string> expected{"a_short.mp3"};
    if (c.bExisting || c.bKeep) expected.push_back("b_long.mp3");
    EXPECT_EQ(FilesBelow(strOut), expected) << "no hidden file either";
    // The old file is asked about first because it takes precedence over --keep-partial: with both
    // set, the earlier output stays and the unfinished one is not put in its place.
    if (c.bExisting) {
      EXPECT_EQ(test::ReadBytes(strOut + "/b_long.mp3"), oldBytes);
    } else if (c.bKeep) {
      // The input lasts 10 s, so less than half of that shows a file that was cut off.
      EXPECT_LT(DurationMs(strOut + "/b_long.mp3"), 5000);
    }
    // The rerun is tried after two of the eight cases, SIGINT with and without an earlier output.
    // After --keep-partial a shortened file would be in the way, and the other signals leave the
    // same state as SIGINT.
    if (c.bKeep || c.nSignal != SIGINT) continue;

    std::vector<std::string> again{"convert", strShort, strLong, strNext, "-o", strOut};
    if (c.bExisting) again.push_back("-y");
    const CommandOutcome rerun = Zendrafix(again);
    EXPECT_EQ(rerun.nStatus, 0) << rerun.strErr;
    // Without -y the finished short file is recognised as current, leaving the long and the next
    // one. With -y all three are converted again.
    EXPECT_NE(rerun.strErr.find(c.bExisting ? "3 files converted" : "2 files converted, 1 current"),
              std::string::npos)
        << rerun.strErr;
    // 441000 frames at 44100 Hz are 10000 ms, so the interrupted file is now there at its full
    // length.
    EXPECT_NEAR(DurationMs(strOut + "/b_long.mp3"), 10000, 1);
  }
}

// An output folder that cannot be made or written is refused once, before anything starts, however
// many files would go there; a full disk fails each file with the file and the reason.
TEST_F(CliBatchTest, AnUnusableOutputFolderIsRefusedOnceAndAFullDiskNamedPerFile) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 5; ++i) inputs.push_back(Wav("in" + std::to_string(i) + ".wav", 44100));
  // A regular file where a folder is needed, both as the output folder itself and as the parent of
  // one.
  test::WriteBytes(m_dir.File("plain"), {'x'});
  const test::CScratchMount readOnly(m_dir.File("ro"), "ro");
  const struct {
    std::string strOut;
    // The message names the part of the path that is the obstacle: for "plain/out" that is
    // "plain", and for "ro/out" it is "ro", which exists but cannot be written.
    std::string strMessage;
    bool bMount;
  } cases[] = {
      {m_dir.File("plain/out"), "cannot write into '" + m_dir.File("plain") + "': Not a directory",
       false},
      {m_dir.File("plain"), "cannot write into '" + m_dir.File("plain") + "': Not a directory",
       false},
      {m_dir.File("ro/out"), "cannot write into '" + m_dir.File("ro") + "': Read-only file system",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strOut);
    // Where mounting is not possible, this one case is left out with a note. GTEST_SKIP would end
    // the whole test and drop what follows.
    if (c.bMount && !readOnly.Mounted()) {
      std::cout << "[  SKIPPED ] " << readOnly.Reason() << "\n";
      continue;
    }
    std::vector<std::string> args{"convert", "-o", c.strOut};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const CommandOutcome run = Zendrafix(args);
    EXPECT_EQ(run.nStatus, 1);
    // The complete output is compared: two lines for five inputs, so the reason is not repeated
    // per file.
    EXPECT_EQ(Lines(run.strErr), (std::vector<std::string>{"zendrafix: " + c.strMessage,
                                                           "zendrafix: nothing was converted"}));
  }

  // Two WAVs of a second each, 176 kB apiece, where 48 kB fit.
  const test::CScratchMount small(m_dir.File("small"), "size=48k");
  // The cases above have run by now; what is skipped is the full disk alone.
  if (!small.Mounted()) GTEST_SKIP() << small.Reason();
  // A WAV of one second is larger than the whole mount, so the second file fails by itself even
  // after the first one's remains are removed. With one job the two do not compete for the space.
  const CommandOutcome run = Zendrafix(
      {"convert", inputs[0], inputs[1], "-o", m_dir.File("small"), "--format", "wav", "-j", "1"});
  EXPECT_EQ(run.nStatus, 1);
  for (const std::string strName : {"in0", "in1"})
    EXPECT_NE(
        run.strErr.find("zendrafix: failed: " + m_dir.File(strName + ".wav") + ": cannot write '" +
                        m_dir.File("small/" + strName + ".wav") + "': No space left on device\n"),
        std::string::npos)
        << run.strErr;
  // The reason has to be the system's own, not a general message that leaves the user guessing.
  EXPECT_EQ(run.strErr.find("Write error."), std::string::npos) << run.strErr;
  EXPECT_EQ(FilesBelow(m_dir.File("small")), std::vector<std::string>{}) << "nothing half-written";
}

TEST_F(CliBatchTest, TheSingleFileFormStaysAsItWasAndBatchOptionsNeedTheBatchForm) {
  const std::string strIn = Wav("a.wav");
  const struct {
    std::vector<std::string> args;
    int nStatus;
    const char* pszMessage;
  } cases[] = {
      {{"convert", strIn}, 2, "INPUT and OUTPUT"},
      {{"convert", strIn, m_dir.File("b.wav"), m_dir.File("c.wav")}, 2, "-o DIR"},
      {{"convert", strIn, m_dir.File("b.wav"), "--dry-run"},
       2,
       "zendrafix: --dry-run belongs to the batch form"},
      {{"convert", strIn, m_dir.File("b.wav"), "-j", "2"}, 2, "zendrafix: -j belongs to the batch"},
      {{"convert", strIn, m_dir.File("b.wav"), "-q"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    const CommandOutcome run = Zendrafix(c.args);
    EXPECT_EQ(run.nStatus, c.nStatus) << run.strErr;
    // For the case that succeeds the expected text is empty, and find reports an empty text at
    // position 0, so this check passes there.
    EXPECT_NE(run.strErr.find(c.pszMessage), std::string::npos) << run.strErr;
  }
  // The last case is the one expected to succeed, so b.wav comes from it.
  EXPECT_EQ(ReadWav(m_dir.File("b.wav")).Frames(), 4410u);
  EXPECT_FALSE(fs::exists(m_dir.File("c.wav")));
}

}  // namespace
}  // namespace zdx
