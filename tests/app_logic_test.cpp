// The window's pure logic: estimates, path splitting, bit-rate reading, output names, the preview
// duration and the settings store.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdlib>

#include "app/app_settings.h"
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
