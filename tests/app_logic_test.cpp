// The window's pure logic: the bit rates MP3 takes, sizes and lengths, path splitting, bit-rate
// reading, output names, the bandwidth note, the preview duration, the queue of files and what its
// end reports, and the settings store.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdlib>

#include "app/app_settings.h"
#include "app/bandwidth_note.h"
#include "app/end_report.h"
#include "app/file_queue.h"
#include "app/known_folders.h"
#include "app/mod_path.h"
#include "app/mp3_estimate.h"
#include "app/window_logic.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

TEST(Mp3Rates, ATypedNumberGoesToTheNearestRateMp3Takes) {
  const struct {
    double fTyped;
    int32_t nExpected;
  } cases[] = {
      {100, 96}, {500, 320}, {0, 0},       {-32, 0},     {0.4, 8},
      {8, 8},    {143, 128}, {144, 160},  // a tie goes to the higher rate
      {88, 96},  {1e3, 320}, {319.6, 320}, {1e300, 320}, {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestMp3Rate(c.fTyped), c.nExpected) << c.fTyped;
  // Every offered rate is its own nearest, and has the MPEG rate it is coded at.
  for (const SMp3Rate& rate : Mp3Rates()) {
    EXPECT_EQ(NearestMp3Rate(rate.nKbps), rate.nKbps);
    EXPECT_EQ(Mp3SampleRate(rate.nKbps), rate.nSampleRate);
  }
  EXPECT_EQ(Mp3SampleRate(144), 0);  // not offered: the encoder would code it as 128
  EXPECT_EQ(EstimateMp3StreamBytes(1000, 144), 0);
  EXPECT_EQ(EstimateMp3StreamBytes(0, 128), 0);
}

TEST(Mp3Rates, TagsAddTheirFramesAndThePadding) {
  EXPECT_EQ(EstimateId3Bytes({}, {}), 0);
  // Header and padding, then per value its frame header, encoding byte and text.
  EXPECT_EQ(EstimateId3Bytes({"Title"}, {}), 10 + 1024 + 10 + 1 + 5);
  EXPECT_EQ(EstimateId3Bytes({QString::fromUtf8("\u00e9t\u00e9")}, {}),
            10 + 1024 + 10 + 1 + 3);  // Latin-1
  EXPECT_EQ(EstimateId3Bytes({QString::fromUtf8("\u0436")}, {}),
            10 + 1024 + 10 + 1 + 2 + 2);  // UTF-16 with its byte order mark
  EXPECT_EQ(EstimateId3Bytes({}, {{"image/png", "", 5000}}),
            10 + 1024 + 10 + 1 + 9 + 1 + 1 + 1 + 5000);
}

TEST(Sizes, BytesKilobytesMegabytesAndLengths) {
  const struct {
    int64_t nBytes;
    const char* pszText;
  } sizes[] = {
      {0, "0 bytes"},     {999, "999 bytes"}, {1000, "1 kB"},      {141499, "141 kB"},
      {999499, "999 kB"}, {999500, "1.0 MB"}, {1234567, "1.2 MB"}, {12345678, "12.3 MB"},
  };
  for (const auto& c : sizes) EXPECT_EQ(FormatSize(c.nBytes).toStdString(), c.pszText) << c.nBytes;
  const struct {
    int32_t nMs;
    const char* pszText;
  } lengths[] = {
      {0, "0:00"}, {499, "0:00"}, {500, "0:01"}, {201750, "3:22"}, {3723000, "1:02:03"},
  };
  for (const auto& c : lengths) EXPECT_EQ(FormatLength(c.nMs).toStdString(), c.pszText) << c.nMs;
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
  EXPECT_EQ(BitrateText(56).toStdString(), "56 kbit/s");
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

TEST(OutputNames, EveryNameIsBaseDashRateAndAnEarlierSuffixIsReplaced) {
  // After an input file was chosen: folder/base-<rate>k.mp3; the input's own name stays whole, so
  // the output is never the input.
  EXPECT_EQ(OutputNameForInput("/out", "/music/song.mp3", 56).toStdString(), "/out/song-56k.mp3");
  EXPECT_EQ(OutputNameForInput("/out", "/music/a.b.mp3", 128).toStdString(), "/out/a.b-128k.mp3");
  EXPECT_EQ(OutputNameForInput("/out", "/music/song", 8).toStdString(), "/out/song-8k.mp3");
  EXPECT_EQ(OutputNameForInput("/out", "/out/song-128k.mp3", 128).toStdString(),
            "/out/song-128k-128k.mp3");

  // After the save dialog: the extension and a rate suffix of ours go, the rate comes after a dash.
  const struct {
    const char* pszChosen;
    int32_t nRate;
    const char* pszExpected;
  } saved[] = {
      {"/x/mine.mp3", 56, "/x/mine-56k.mp3"},
      {"/x/mine.MP3", 128, "/x/mine-128k.mp3"},
      {"/x/mine-56k.mp3", 128, "/x/mine-128k.mp3"},
      {"/x/mine", 56, "/x/mine-56k.mp3"},        // no extension: nothing of the name is lost
      {"/x/a.mp3/b", 56, "/x/a.mp3/b-56k.mp3"},  // a dot in a folder is not an extension
      {"/x/my.track", 56, "/x/my.track-56k.mp3"},
      {"/x/.hidden", 56, "/x/.hidden-56k.mp3"},
      {"/x/song320.mp3", 56, "/x/song320-56k.mp3"},
  };
  for (const auto& c : saved)
    EXPECT_EQ(OutputNameFromSaveDialog(c.pszChosen, c.nRate).toStdString(), c.pszExpected)
        << c.pszChosen;

  // After a new bit rate: the name in the box keeps its base; only our suffix changes.
  const struct {
    const char* pszOutput;
    int32_t nRate;
    const char* pszExpected;
  } rerated[] = {
      {"/out/song-56k.mp3", 128, "/out/song-128k.mp3"},
      {"/out/song320-56k.mp3", 192, "/out/song320-192k.mp3"},
      {"/out/mine.mp3", 64, "/out/mine-64k.mp3"},  // typed by the user
      {"/out/song-56.5k.mp3", 64, "/out/song-64k.mp3"},
      {"/out/-56k.mp3", 64, "/out/-56k-64k.mp3"},  // nothing but a suffix is a name
      {"/out/sub/", 64, "/out/sub/song-64k.mp3"},  // names no file: the input's base
      {"typed", 64, "/song-64k.mp3"},
  };
  for (const auto& c : rerated)
    EXPECT_EQ(OutputNameForBitrate(c.pszOutput, "/music/song.mp3", c.nRate).toStdString(),
              c.pszExpected)
        << c.pszOutput;
  // Changing the rate back and forth never grows the name.
  QString strName = OutputNameForInput("/out", "/music/song.flac", 56);
  for (int32_t nRate : {128, 8, 320, 56}) strName = OutputNameForBitrate(strName, "x", nRate);
  EXPECT_EQ(strName.toStdString(), "/out/song-56k.mp3");

  // The further files of a queue: beside the first one's output, else in the chosen folder.
  const struct {
    const char* pszFirstOutput;
    const char* pszExpected;
  } queued[] = {
      {"/out/song-56k.mp3", "/out/other-56k.mp3"},
      {"/elsewhere/mine-56k.mp3", "/elsewhere/other-56k.mp3"},  // after the save dialog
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
  EXPECT_EQ(queue.Result(0).state, EFileState::kStopped);
  EXPECT_EQ(queue.Result(3).state, EFileState::kWaiting);
  queue.EarlierFileKept(2);
  queue.EarlierFileKept(3);  // never ran: nothing to keep
  EXPECT_TRUE(queue.Result(2).bEarlierKept);
  EXPECT_FALSE(queue.Result(0).bEarlierKept);
  EXPECT_FALSE(queue.Result(3).bEarlierKept);
}

// The end of one file and of a queue, as the box and the status area tell it.
TEST(EndReport, WhatWasWrittenFailedDamagedAndStopped) {
  {  // One file: its name and size, in the box and in the status area.
    CFileQueue queue(QueueOf({"song"}), 1);
    EXPECT_EQ(queue.StartNext(), 0u);
    EXPECT_EQ(queue.StatusText(), "Converting song.mp3...");
    queue.Succeeded(0, 1234567);
    const SEndReport report = MakeEndReport(queue);
    EXPECT_FALSE(report.bWarning);
    EXPECT_EQ(report.strMessage.toStdString(), "Done: song.mp3 (1.2 MB)");
    EXPECT_EQ(report.strStatus.toStdString(), "Done: song.mp3 (1.2 MB)");
    EXPECT_EQ(report.nWritten, 1u);
  }
  {  // One file that failed: its reason whole, on all its lines.
    CFileQueue queue(QueueOf({"song"}), 1);
    queue.StartNext();
    queue.Failed(0, "Cannot access output file.\ncannot write '/o/song.mp3': Permission denied\n");
    const SEndReport report = MakeEndReport(queue);
    EXPECT_TRUE(report.bWarning);
    EXPECT_EQ(report.strMessage.toStdString(),
              "Compression failed.\n\nsong.wav: Cannot access output file.\n"
              "cannot write '/o/song.mp3': Permission denied");
    EXPECT_EQ(report.strStatus.toStdString(),
              "Compression failed: song.wav: Cannot access output file.\n"
              "cannot write '/o/song.mp3': Permission denied");
    EXPECT_EQ(report.nWritten, 0u);
  }
  {  // A queue: failures first, then damaged inputs, then what was written.
    CFileQueue queue(QueueOf({"a", "b", "c"}), 3);
    for (int i = 0; i < 3; ++i) queue.StartNext();
    queue.Succeeded(0, 2000);
    queue.Failed(1, "Write error.");
    queue.Succeeded(2, 3000, "ends at 0:01.0 of 0:02.0 (truncated)");
    const SEndReport report = MakeEndReport(queue);
    EXPECT_TRUE(report.bWarning);
    EXPECT_EQ(report.strMessage.toStdString(),
              "Compression failed for 1 of 3 files.\n\nb.wav: Write error.\n\n"
              "c.wav: converted, but the input was damaged: ends at 0:01.0 of 0:02.0 (truncated)"
              "\n\nDone: a.mp3 (2 kB), c.mp3 (3 kB)");
    EXPECT_EQ(report.strStatus.toStdString(),
              "Done: 2 of 3 files (5 kB)\nFailed: 1 file\nDamaged inputs: 1");
    EXPECT_EQ(report.nWritten, 2u);
  }
  {  // Many written files are named up to ten, the rest counted.
    CFileQueue queue(QueueOf({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}), 12);
    for (size_t i = 0; i < 12; ++i) {
      queue.StartNext();
      queue.Succeeded(i, 1000);
    }
    const SEndReport report = MakeEndReport(queue);
    EXPECT_TRUE(report.strMessage.endsWith("j.mp3 (1 kB) and 2 files more (2 kB)"))
        << report.strMessage.toStdString();
    EXPECT_EQ(report.strStatus.toStdString(), "Done: 12 files (12 kB)");
  }
  {  // Stopped: no box; the status area says what became of every file.
    CFileQueue queue(QueueOf({"a", "b", "c", "d"}), 2);
    queue.StartNext();
    queue.StartNext();
    queue.Succeeded(0, 5000);
    queue.StartNext();
    queue.Cancel();
    queue.EarlierFileKept(2);
    const SEndReport report = MakeEndReport(queue);
    EXPECT_TRUE(report.strMessage.isEmpty());
    EXPECT_FALSE(report.bWarning);
    EXPECT_EQ(report.strStatus.toStdString(),
              "Stopped.\nDone: a.mp3 (5 kB)\nStopped: b.mp3 (removed), c.mp3 (the earlier file is "
              "kept)\nNot started: 1 file");
    EXPECT_EQ(report.nWritten, 1u);
  }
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
    unsetenv("XDG_CACHE_HOME");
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

TEST_F(SettingsTest, InputFolderAndBitrateAreRemembered) {
  EXPECT_EQ(LoadInputFolder("/default"), "/default");
  EXPECT_EQ(LoadBitrate(56), 56);
  SaveInputFolder("/srv/in");
  SaveBitrate(192);
  EXPECT_EQ(LoadInputFolder("/default"), "/srv/in");
  EXPECT_EQ(LoadBitrate(56), 192);
  SaveSetting("Options", "Bitrate", "lots");  // edited by hand
  EXPECT_EQ(LoadBitrate(56), 56);
}

TEST_F(SettingsTest, WorkFolderIsCreatedWhenMissingAndTheScratchFileFindsAPlace) {
  QDir(GetWorkFolder()).removeRecursively();
  ASSERT_FALSE(QDir(GetWorkFolder()).exists());
  // Without the work folder the preview's scratch file goes to the user's cache.
  EXPECT_EQ(GetPreviewScratchFile().toStdString(),
            (s_pHome->Path() / ".cache/Tallowmere/tmp.mp3").string());
  EXPECT_TRUE(
      QDir(QString::fromStdString((s_pHome->Path() / ".cache/Tallowmere").string())).exists());
  EXPECT_TRUE(EnsureWorkFolder());
  EXPECT_TRUE(QDir(GetWorkFolder()).exists());
  EXPECT_TRUE(EnsureWorkFolder());  // already there
  EXPECT_EQ(GetPreviewScratchFile(), GetWorkFolder() + "/tmp.mp3");
}

// What keeps a folder from taking files is told in the system's words.
TEST_F(SettingsTest, FolderProblemsAreNamed) {
  test::TempDir dir;
  const QString strDir = QString::fromStdString(dir.Path().string());
  EXPECT_EQ(FolderWriteProblem(strDir), "");
  EXPECT_EQ(QDir(strDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
            0)
      << "the probe file stayed";
  EXPECT_EQ(FolderWriteProblem(strDir + "/missing"), "No such file or directory");
  EXPECT_EQ(MakeFolder(strDir + "/a/b"), "");
  EXPECT_TRUE(QDir(strDir + "/a/b").exists());
  test::WriteBytes(dir.File("file"), {'x'});
  EXPECT_EQ(MakeFolder(strDir + "/file"), "Not a directory");
  EXPECT_FALSE(MakeFolder(strDir + "/file/sub").isEmpty());
}

// The note beside the estimate: whether the chosen rate keeps all of the content, and which rate
// would when it does not.
TEST(BandwidthNote, SaysWhatTheRateKeeps) {
  const SBandFacts kMp3At128 = {false, 17100, true, 128, QStringLiteral("MP3"), 128};
  const SBandFacts kNarrow = {false, 11000, false, 0, QString(), 64};
  const SBandFacts kFullBand = {false, 22050, false, 0, QString(), 0};
  const SBandFacts kSilent = {true, 0, false, 0, QString(), 32};
  const struct {
    SBandFacts facts;
    int32_t nKbps;
    const char* pszNote;
  } kCases[] = {
      {kMp3At128, 128,
       "Content up to 17.1 kHz, looks like a 128 kbit/s MP3 source: 128 kbit/s keeps all of it."},
      {kMp3At128, 320,
       "Content up to 17.1 kHz, looks like a 128 kbit/s MP3 source: 320 kbit/s keeps all of it."},
      {kMp3At128, 96,
       "Content up to 17.1 kHz, looks like a 128 kbit/s MP3 source: 96 kbit/s cuts at 15.5 kHz; "
       "128 kbit/s keeps all of it."},
      {kNarrow, 64, "Content up to 11.0 kHz: 64 kbit/s keeps all of it."},
      {kNarrow, 32,
       "Content up to 11.0 kHz: 32 kbit/s cuts at 5.8 kHz; 64 kbit/s keeps all of it."},
      {kFullBand, 320,
       "Content up to 22.1 kHz: 320 kbit/s cuts at 20.4 kHz, and every rate cuts some of it."},
      {kSilent, 32, "The input is silent: any bit rate keeps all of it."},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(BandwidthNote(c.facts, c.nKbps).toStdString(), c.pszNote) << c.nKbps;
}

}  // namespace
}  // namespace zdx
