// The window's pure logic: estimates, path splitting, bit-rate reading, output names, the preview
// duration, the queue of several files, and the settings store.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdlib>

#include "app/app_settings.h"
#include "app/file_queue.h"
#include "app/known_folders.h"
#include "app/mod_path.h"
#include "app/window_logic.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

TEST(EstimatedSize, FactorTableRoundingAndLimit) {
  const struct {
    int32_t nDurationMs;
    int16_t nBitrate;
    const char* pszExpected;  // null: does not fit, the label keeps its text
  } cases[] = {
      {180000, 128, "3177kb"},                           // 3253680 / 1024 = 3177.42
      {180000, 8, "196kb"},                              // 200880 / 1024 = 196.17
      {180000, 48, "1178kb"},                            // 1206000 / 1024 = 1177.73
      {180000, 320, "7944kb"},                           // 8134560 / 1024 = 7943.9
      {742400, 320, "32764kb"}, {742500, 320, nullptr},  // 32768.6 kb
      {0, 128, "0kb"},                                   // the control could not read the input
      {180000, 100, "0kb"},                              // a typed rate outside the list
      {180000, 0, "0kb"},       {5120, 112, "79kb"},     // 80977.92 / 1024 = 79.08
      {512, 8, "1kb"},                                   // 0.558 rounds up
  };
  for (const auto& c : cases) {
    const std::optional<QString> strSize = GetEstimatedSize(c.nDurationMs, c.nBitrate);
    if (!c.pszExpected) {
      EXPECT_FALSE(strSize.has_value()) << c.nDurationMs << " ms at " << c.nBitrate;
    } else {
      ASSERT_TRUE(strSize.has_value()) << c.nDurationMs << " ms at " << c.nBitrate;
      EXPECT_EQ(strSize->toStdString(), c.pszExpected) << c.nDurationMs << " ms at " << c.nBitrate;
    }
  }
}

TEST(Bitrate, IntegersRoundHalvesToEvenAndRefuseWhatDoesNotFit) {
  EXPECT_EQ(BitrateToInt16(2.5), 2);
  EXPECT_EQ(BitrateToInt16(3.5), 4);
  EXPECT_EQ(BitrateToInt16(-2.5), -2);
  EXPECT_EQ(BitrateToInt16(32767.4), 32767);
  EXPECT_FALSE(BitrateToInt16(32767.5).has_value());  // rounds to 32768
  EXPECT_FALSE(BitrateToInt16(40000).has_value());
  EXPECT_EQ(BitrateToInt32(56.5), 56);
  EXPECT_EQ(BitrateToInt32(57.5), 58);
  EXPECT_EQ(BitrateToInt32(2147483647.0), 2147483647);
  EXPECT_FALSE(BitrateToInt32(2147483648.0).has_value());
  EXPECT_FALSE(BitrateToInt32(1e300).has_value());
}

TEST(Bitrate, NumberAtTheStartOfTheText) {
  const struct {
    const char* pszText;
    double fExpected;
  } cases[] = {
      {"128 kbit/s", 128}, {"8 kbit/s", 8}, {"100", 100},
      {"  56.5k", 56.5},   {"abc", 0},      {"", 0},
      {"kbit/s 128", 0},   {"-32", -32},    {"1e3 kbit", 1000},
      {"12e kbit", 12},    {".5", 0.5},     {"1.5.5", 1.5},
      {"+7x", 7},          {"-", 0},        {"99999999999", 99999999999.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(ParseBitrate(QString::fromUtf8(c.pszText)), c.fExpected) << c.pszText;
  EXPECT_EQ(BitrateToText(56).toStdString(), "56");
  EXPECT_EQ(BitrateToText(56.5).toStdString(), "56.5");
  EXPECT_EQ(BitrateToText(0).toStdString(), "0");
}

TEST(ModPath, KindsBaseNamesAndFolders) {
  const struct {
    const char* pszPath;
    EPathKind kind;
    const char* pszBase;
    const char* pszFolder;
  } cases[] = {
      {"song.mp3", EPathKind::kBareName, "song", "song.mp3"},
      {"a.b.mp3", EPathKind::kBareName, "a.b", "a.b.mp3"},
      {"/music/song.mp3", EPathKind::kFilePath, "song", "/music"},
      {"/music/a.b.mp3", EPathKind::kFilePath, "a.b", "/music"},
      {"/music/song", EPathKind::kExtensionlessPath, "song", "/music"},
      {"/a.b/song", EPathKind::kExtensionlessPath, "song", "/a.b"},
      {"/music/out/", EPathKind::kFolderPath, "", "/music/out"},
      {"/a/", EPathKind::kExtensionlessPath, "", "/a"},  // too short for a folder path
      {"C:/", EPathKind::kDrive, "", "C:/"},
      {"C:", EPathKind::kDrive, "", "C:"},
      {"/", EPathKind::kExtensionlessPath, "", ""},
      {"song", EPathKind::kOther, "", ""},
      {"", EPathKind::kOther, "", ""},
      {"C:a.mp3", EPathKind::kOther, "", ""},
      {"/home/u/My Music/track 01.flac", EPathKind::kFilePath, "track 01", "/home/u/My Music"},
  };
  for (const auto& c : cases) {
    const QString strPath = QString::fromUtf8(c.pszPath);
    EXPECT_EQ(ClassifyPath(strPath), c.kind) << c.pszPath;
    EXPECT_EQ(GetPathBaseName(strPath).toStdString(), c.pszBase) << c.pszPath;
    EXPECT_EQ(GetPathFolder(strPath).toStdString(), c.pszFolder) << c.pszPath;
  }
}

TEST(OutputNames, TheThreeWaysANameIsMade) {
  // After an input file was chosen: folder/base-<rate>k.mp3.
  EXPECT_EQ(OutputNameForInput("/out", "/music/song.mp3", 56).toStdString(), "/out/song-56k.mp3");
  EXPECT_EQ(OutputNameForInput("/out", "/music/a.b.mp3", 128).toStdString(), "/out/a.b-128k.mp3");
  EXPECT_EQ(OutputNameForInput("/out", "/music/song", 8).toStdString(), "/out/song-8k.mp3");

  // After the save dialog: the rate is always appended, the extension replaced.
  const struct {
    const char* pszChosen;
    double fRate;
    const char* pszExpected;
  } saved[] = {
      {"/x/mine.mp3", 56, "/x/mine56k.mp3"},
      {"/x/mine.MP3", 128, "/x/mine128k.mp3"},
      {"/x/mine.wav", 56, "/x/mine56k.mp3"},
      {"/x/mine", 56, "/x/mine56k.mp3"},        // no extension: nothing of the name is lost
      {"/x/a.mp3/b", 56, "/x/a.mp3/b56k.mp3"},  // a dot in a folder is not an extension
      {"/x/my.track", 56, "/x/my.track56k.mp3"},
      {"/x/mine.mp3", 56.5, "/x/mine56.5k.mp3"},
  };
  for (const auto& c : saved)
    EXPECT_EQ(OutputNameFromSaveDialog(c.pszChosen, c.fRate).toStdString(), c.pszExpected)
        << c.pszChosen;

  // After a new bit rate: no "-" before the rate; the folder comes from the current output text.
  const struct {
    const char* pszOutput;
    const char* pszInput;
    double fRate;
    const char* pszExpected;
  } rerated[] = {
      {"/out/song-56k.mp3", "/music/song.mp3", 128, "/out/song128k.mp3"},
      {"/out/sub/", "/music/song.mp3", 64, "/out/sub/song64k.mp3"},
      {"C:/", "/music/song.mp3", 64, "C://song64k.mp3"},
      {"typed", "/music/song.mp3", 64, "/song64k.mp3"},
      {"/out/x.mp3", "typed name", 64, "/out/64k.mp3"},
  };
  for (const auto& c : rerated)
    EXPECT_EQ(OutputNameForBitrate(c.pszOutput, c.pszInput, c.fRate).toStdString(), c.pszExpected)
        << c.pszOutput;

  // The further files of a queue: beside the first one's output, else in the chosen folder.
  const struct {
    const char* pszFirstOutput;
    const char* pszExpected;
  } queued[] = {
      {"/out/song-56k.mp3", "/out/other-56k.mp3"},
      {"/elsewhere/mine56k.mp3", "/elsewhere/other-56k.mp3"},  // after the save dialog
      {"/out/sub/noext", "/out/sub/other-56k.mp3"},
      {"/out/sub/", "/chosen/other-56k.mp3"},  // names no file
      {"typed", "/chosen/other-56k.mp3"},
      {"", "/chosen/other-56k.mp3"},
  };
  for (const auto& c : queued)
    EXPECT_EQ(QueueOutputName(c.pszFirstOutput, "/chosen", "/music/other.flac", 56).toStdString(),
              c.pszExpected)
        << c.pszFirstOutput;
}

std::vector<SQueueItem> QueueOf(std::initializer_list<const char*> names,
                                std::vector<double> weights = {}) {
  std::vector<SQueueItem> items;
  for (const char* pszName : names) {
    const std::string strName = pszName;
    items.push_back({"/in/" + strName + ".wav", "/out/" + strName + ".mp3",
                     items.size() < weights.size() ? weights[items.size()] : 0.0});
  }
  return items;
}

TEST(FileQueue, StartsInOrderUpToTheParallelLimitAndNamesTheLowestRunningFile) {
  CFileQueue queue(QueueOf({"a", "b", "c", "d", "e"}), 2);
  EXPECT_EQ(queue.StatusText(), "");
  EXPECT_EQ(queue.StartNext(), 0u);
  EXPECT_EQ(queue.StartNext(), 1u);
  EXPECT_EQ(queue.StartNext(), std::nullopt);  // two run already
  EXPECT_EQ(queue.StatusText(), "File 1 of 5: a.mp3");

  queue.Succeeded(1);  // the later one ends first: the line stays on the lowest running file
  EXPECT_EQ(queue.StatusText(), "File 1 of 5: a.mp3");
  EXPECT_EQ(queue.StartNext(), 2u);
  queue.Failed(0, "Write error.");
  EXPECT_EQ(queue.StatusText(), "File 3 of 5: c.mp3");
  EXPECT_EQ(queue.StartNext(), 3u);
  EXPECT_EQ(queue.StartNext(), std::nullopt);

  // Reports about files that do not run change nothing.
  queue.Failed(1, "late");
  queue.Succeeded(4);
  queue.SetPercent(4, 50);
  EXPECT_EQ(queue.RunningCount(), 2u);

  queue.Succeeded(2);
  queue.Succeeded(3);
  EXPECT_FALSE(queue.IsFinished());  // e still waits
  EXPECT_EQ(queue.StartNext(), 4u);
  EXPECT_EQ(queue.StatusText(), "File 5 of 5: e.mp3");
  EXPECT_FALSE(queue.IsFinished());
  queue.Succeeded(4);
  EXPECT_TRUE(queue.IsFinished());
  EXPECT_EQ(queue.StartNext(), std::nullopt);
  ASSERT_EQ(queue.Failures().size(), 1u);
  EXPECT_EQ(queue.Failures()[0].strInput, "/in/a.wav");
  EXPECT_EQ(queue.FailureText(), "a.wav: Write error.");

  // No cores reported still runs one at a time.
  CFileQueue single(QueueOf({"a", "b"}), 0);
  EXPECT_EQ(single.StartNext(), 0u);
  EXPECT_EQ(single.StartNext(), std::nullopt);
}

TEST(FileQueue, OverallProgressWeighsTheFilesByLengthAndRisesToTheEnd) {
  // 1 s and 3 s: half of the first is an eighth of the whole.
  CFileQueue weighted(QueueOf({"a", "b"}, {1000, 3000}), 2);
  weighted.StartNext();
  weighted.StartNext();
  weighted.SetPercent(0, 50);
  EXPECT_EQ(weighted.OverallPercent(), 12);
  weighted.SetPercent(1, 100);  // all written, not yet ended
  EXPECT_EQ(weighted.OverallPercent(), 87);
  weighted.SetPercent(0, 250);  // out of range
  EXPECT_EQ(weighted.OverallPercent(), 100);
  weighted.SetPercent(0, 99);
  weighted.SetPercent(1, 99);
  EXPECT_EQ(weighted.OverallPercent(), 99);  // 100 only once every file has ended
  weighted.Succeeded(0);
  weighted.Failed(1, "Write error.");  // a failed file is done as well
  EXPECT_EQ(weighted.OverallPercent(), 100);

  // An unknown length weighs as the average of the known ones (3 s here); none known: equal.
  const struct {
    std::vector<double> weights;
    int nExpected;  // with the first file ended
  } cases[] = {
      {{0, 2000, 4000}, 33}, {{2000, 0, 4000}, 22},       {{0, 0, 0}, 33},
      {{-5, 1, 1}, 33},      {{3, 3, 3, 3, 3, 3, 3}, 14},
  };
  for (const auto& c : cases) {
    std::vector<SQueueItem> items = QueueOf({"a", "b", "c", "d", "e", "f", "g"}, c.weights);
    items.resize(c.weights.size());
    CFileQueue queue(std::move(items), 1);
    EXPECT_EQ(queue.OverallPercent(), 0);
    queue.StartNext();
    queue.Succeeded(0);
    EXPECT_EQ(queue.OverallPercent(), c.nExpected) << c.weights[0] << " " << c.weights[1];
  }

  // Monotonic through a whole run with uneven lengths and a file that fails at 30 %.
  CFileQueue queue(QueueOf({"a", "b", "c"}, {700, 100, 1900}), 2);
  int nLast = 0;
  auto Check = [&]() {
    EXPECT_GE(queue.OverallPercent(), nLast);
    nLast = queue.OverallPercent();
  };
  while (const std::optional<size_t> nIndex = queue.StartNext()) {
    for (int n = 0; n <= (*nIndex == 1 ? 30 : 100); n += 10) {
      queue.SetPercent(*nIndex, n);
      Check();
    }
    if (*nIndex == 1)
      queue.Failed(1, "Undetermined error.");
    else
      queue.Succeeded(*nIndex);
    Check();
  }
  EXPECT_TRUE(queue.IsFinished());
  EXPECT_EQ(nLast, 100);
}

TEST(FileQueue, CancelStartsNothingMoreAndEndsAtOnce) {
  CFileQueue queue(QueueOf({"a", "b", "c", "d"}), 2);
  queue.StartNext();
  queue.StartNext();
  queue.SetPercent(0, 40);
  queue.Failed(1, "Write error.");
  EXPECT_EQ(queue.StartNext(), 2u);
  queue.Cancel();
  EXPECT_TRUE(queue.IsCancelled());
  EXPECT_TRUE(queue.IsFinished());  // the running files count as stopped
  EXPECT_EQ(queue.RunningCount(), 0u);
  EXPECT_EQ(queue.StartNext(), std::nullopt);
  EXPECT_EQ(queue.StatusText(), "");
  // A stopped file reports no outcome: only the earlier failure is listed.
  queue.Succeeded(0);
  queue.Failed(2, "late");
  EXPECT_EQ(queue.FailureText(), "b.wav: Write error.");
}

TEST(FileQueue, OutputsThatWouldOverwriteAnotherFileOfTheQueueAreRefused) {
  std::vector<SQueueItem> items = {
      {"/m/song.wav", "/out/song-56k.mp3", 0},
      {"/m/song.flac", "/out/song-56k.mp3", 0},  // same output as the first
      {"/m/live.wav", "/m/song.wav", 0},         // would overwrite the first one's input
      {"/m/same.mp3", "/m/same.mp3", 0},         // its own input: the control refuses it
      {"/m/other.ogg", "/out/other-56k.mp3", 0},
  };
  CFileQueue queue(std::move(items), 4);
  EXPECT_EQ(queue.OverallPercent(), 40);  // refused files are done from the start
  EXPECT_EQ(queue.StartNext(), 0u);
  EXPECT_EQ(queue.StartNext(), 3u);
  EXPECT_EQ(queue.StartNext(), 4u);
  EXPECT_EQ(queue.StartNext(), std::nullopt);
  queue.Failed(3, "Cannot access output file.\ncannot write '/m/same.mp3': same file\n");
  queue.Succeeded(0);
  queue.Succeeded(4);
  EXPECT_TRUE(queue.IsFinished());
  const std::vector<SQueueFailure> failures = queue.Failures();
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].nIndex, 1u);
  EXPECT_EQ(failures[1].nIndex, 2u);
  EXPECT_EQ(failures[2].nIndex, 3u);
  // One line per file; a reason of several lines stays on its file's line.
  EXPECT_EQ(queue.FailureText(),
            "song.flac: its output song-56k.mp3 is written by another file\n"
            "live.wav: its output song.wav is another file of the queue\n"
            "same.mp3: Cannot access output file. cannot write '/m/same.mp3': same file");
}

TEST(PreviewDuration, WrapsAroundBothWays) {
  int nSeconds = 5;
  std::vector<std::string> shown;
  for (int i = 0; i < 11; ++i) {
    nSeconds = StepPreviewDuration(nSeconds, true);
    shown.push_back(FormatPreviewDuration(nSeconds).toStdString());
  }
  const std::vector<std::string> expected = {"06", "07", "08", "09", "10", "11",
                                             "12", "13", "14", "15", "05"};
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(StepPreviewDuration(5, false), 15);
  EXPECT_EQ(StepPreviewDuration(15, false), 14);
  EXPECT_EQ(StepPreviewDuration(15, true), 5);
}

// The store lives in $XDG_CONFIG_HOME/Tallowmere/Tallowmere.conf and the documents folder in
// $HOME/Documents; both point into a temporary folder for the whole suite (the store's location
// is read once per process).
class SettingsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pHome = new test::TempDir();
    setenv("HOME", s_pHome->Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s_pHome->Path() / ".config").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
  }
  static void TearDownTestSuite() {
    delete s_pHome;
    s_pHome = nullptr;
  }
  static QString ConfFile() {
    return QString::fromStdString(
        (s_pHome->Path() / ".config/Tallowmere/Tallowmere.conf").string());
  }
  static inline test::TempDir* s_pHome = nullptr;
};

TEST_F(SettingsTest, DefaultsUntilWrittenThenPersisted) {
  const QString strDocuments = QString::fromStdString((s_pHome->Path() / "Documents").string());
  EXPECT_EQ(GetDocumentsFolder(), strDocuments);
  EXPECT_EQ(GetWorkFolder(), strDocuments + "/Rododiv IV3");
  EXPECT_EQ(GetPreviewScratchFile(), strDocuments + "/Rododiv IV3/tmp.mp3");

  // First run: the default is returned and nothing is written.
  EXPECT_EQ(LoadOutputFolder(GetWorkFolder()), GetWorkFolder());
  EXPECT_FALSE(QFile::exists(ConfFile()));
  EXPECT_EQ(GetMakerWebAddress().toStdString(), kDefaultMakerWebAddress);

  SaveOutputFolder("/srv/my music");
  EXPECT_EQ(LoadOutputFolder("unused"), "/srv/my music");
  QFile conf(ConfFile());
  ASSERT_TRUE(conf.open(QIODevice::ReadOnly)) << ConfFile().toStdString();
  const QString strText = QString::fromUtf8(conf.readAll());
  EXPECT_TRUE(strText.contains("[Options]")) << strText.toStdString();
  EXPECT_TRUE(strText.contains("OutputFolder=/srv/my music")) << strText.toStdString();
}

TEST_F(SettingsTest, WorkFolderIsCreatedWhenMissing) {
  QDir(GetWorkFolder()).removeRecursively();
  ASSERT_FALSE(QDir(GetWorkFolder()).exists());
  EXPECT_TRUE(EnsureWorkFolder());
  EXPECT_TRUE(QDir(GetWorkFolder()).exists());
  EXPECT_TRUE(EnsureWorkFolder());  // already there
}

}  // namespace
}  // namespace zdx
