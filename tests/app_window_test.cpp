// The main window without a screen: start-up state and layout, choosing files (dialog, typed path,
// drops of files and folders, the list), bit rates typed and chosen, the output names and the
// estimate, the preview duration, the output folder, help and web links, and the status area.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include "app/app_settings.h"
#include "app/folder_browser_dialog.h"
#include "app/known_folders.h"
#include "app/main_window.h"
#include "app/mp3_estimate.h"
#include "app/picture_button.h"
#include "app/status_area.h"
#include "app/window_logic.h"
#include "app/xp_progress_bar.h"
#include "tests/support/app_ui.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

QString Q(const std::string& str) {
  return QString::fromStdString(str);
}

// Records the addresses the window hands to the desktop instead of opening them.
class CUrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> m_urls;
 public slots:
  void Open(const QUrl& url) { m_urls.push_back(url); }
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Documents, cache and settings live in a private home for the whole program (the settings
    // location is read once per process).
    s_pHome = new test::TempDir();
    setenv("HOME", s_pHome->Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s_pHome->Path() / ".config").c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    setenv("ZENDRAFIX_AUDIO_DEVICE", "null", 1);
    test::EnsureQtApp();
  }
  static void TearDownTestSuite() {
    delete s_pHome;
    s_pHome = nullptr;
  }
  void SetUp() override {
    QFile::remove(ConfFile());
    QFile::remove(Documents());  // a test may have put a file in its place
    QDir(GetWorkFolder()).removeRecursively();
    m_pWindow = std::make_unique<CMainWindow>();
  }
  void TearDown() override { m_pWindow.reset(); }

  static QString ConfFile() {
    return Q((s_pHome->Path() / ".config/Tallowmere/Tallowmere.conf").string());
  }
  static QString Documents() { return Q((s_pHome->Path() / "Documents").string()); }
  template <typename T = QWidget>
  T* Child(const char* pszName) {
    T* pChild = m_pWindow->findChild<T*>(QString::fromLatin1(pszName));
    EXPECT_NE(pChild, nullptr) << pszName;
    return pChild;
  }
  QString Text(const char* pszName) {
    if (auto* pEdit = m_pWindow->findChild<QLineEdit*>(QString::fromLatin1(pszName)))
      return pEdit->text();
    return Child<QLabel>(pszName)->text();
  }
  QString Status() { return Child<CStatusArea>("lblStatus")->Message(); }
  void Click(const char* pszName) { Child<QAbstractButton>(pszName)->click(); }
  // A list entry chosen with the mouse, as the user would.
  void ChooseBitrate(int32_t nKbps) {
    auto* pCombo = Child<QComboBox>("cboBitrate");
    const int nIndex = pCombo->findText(BitrateText(nKbps));
    ASSERT_GE(nIndex, 0) << nKbps;
    pCombo->setCurrentIndex(nIndex);
    emit pCombo->activated(nIndex);
  }
  // Typed into the box, then Enter.
  void TypeBitrate(const QString& strTyped) {
    QLineEdit* pEdit = Child<QComboBox>("cboBitrate")->lineEdit();
    pEdit->selectAll();
    QTest::keyClicks(pEdit, strTyped);
    QTest::keyClick(pEdit, Qt::Key_Return);
  }
  // Answers the next file dialog with strFile (a null text cancels it).
  static void AnswerFileDialog(const QString& strFile, QString* pStartFolder = nullptr) {
    test::WhenModal<QFileDialog>([=](QFileDialog* pDialog) {
      if (pStartFolder) *pStartFolder = pDialog->directory().absolutePath();
      if (strFile.isNull()) {
        pDialog->reject();
      } else {
        test::TypeIntoFileDialog(pDialog, strFile);
      }
    });
  }
  // Shown and active, so that focus moves and shortcuts work as on a desktop.
  void ShowActive() {
    m_pWindow->show();
    m_pWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pWindow.get()));
  }
  // A mono 8 kHz WAV of the given length (128 kbit/s at 16 bits).
  std::string MakeWav(const std::string& strName, double fSeconds, int nBits = 16) {
    const std::string strPath = m_dir.File(strName);
    test::WriteWav(strPath, test::MakeSines(8000, static_cast<size_t>(fSeconds * 8000), {440.0}),
                   nBits);
    return strPath;
  }
  QStringList ListedFiles() {
    QStringList names;
    auto* pTree = Child<QTreeWidget>("lstFiles");
    for (int i = 0; i < pTree->topLevelItemCount(); ++i)
      names.push_back(pTree->topLevelItem(i)->text(0));
    return names;
  }

  static inline test::TempDir* s_pHome = nullptr;
  test::TempDir m_dir;
  std::unique_ptr<CMainWindow> m_pWindow;
};

TEST_F(WindowTest, StartsWithPromptsDisabledConvertAndTheDefaultFolder) {
  EXPECT_EQ(m_pWindow->windowTitle().toStdString(), "Tallowmere Pro");
  // The designed size, unless the fonts need more.
  EXPECT_EQ(m_pWindow->size(), QSize(603, 230).expandedTo(m_pWindow->minimumSizeHint()));
  // The prompts are placeholders: the boxes are empty.
  EXPECT_EQ(Text("txtInput").toStdString(), "");
  EXPECT_EQ(Child<QLineEdit>("txtInput")->placeholderText().toStdString(),
            "choose input audio file");
  EXPECT_EQ(Text("txtOutput").toStdString(), "");
  EXPECT_EQ(Child<QLineEdit>("txtOutput")->placeholderText().toStdString(),
            "choose output audio file");
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "No estimation available.");
  EXPECT_EQ(Text("lblPreviewDuration").toStdString(), "05");
  auto* pCombo = Child<QComboBox>("cboBitrate");
  EXPECT_EQ(pCombo->currentText().toStdString(), "56 kbit/s");
  ASSERT_EQ(pCombo->count(), static_cast<int>(Mp3Rates().size()));
  for (int i = 0; i < pCombo->count(); ++i)
    EXPECT_EQ(pCombo->itemText(i), BitrateText(Mp3Rates()[static_cast<size_t>(i)].nKbps));
  for (const char* pszName :
       {"cmdConvertPlayPreview", "cmdConvertStopPreview", "cmdPreviewDurationUp",
        "cmdPreviewDurationDown", "lblPreviewDuration", "lblSeconds", "cmdConvert"})
    EXPECT_FALSE(Child(pszName)->isEnabled()) << pszName;
  for (const char* pszName : {"txtInput", "cmdInput", "cmdAddFolder", "txtOutput", "cmdOutput",
                              "cboBitrate", "cmdOutputFolder", "cmdHelp", "cmdVarnholt"})
    EXPECT_TRUE(Child(pszName)->isEnabled()) << pszName;
  for (const char* pszName : {"fraFiles", "lblInputInfo", "cmdOpenFolder"})
    EXPECT_TRUE(Child(pszName)->isHidden()) << pszName;
  EXPECT_EQ(Child<XP_ProgressBar>("prgCompression")->Value(), 0);
  EXPECT_EQ(Status().toStdString(), "");
  // Icon-only buttons carry their tooltip as accessible name.
  EXPECT_EQ(Child("cmdOutputFolder")->accessibleName().toStdString(), "Change output folder");
  EXPECT_EQ(Child("cmdVarnholt")->accessibleName().toStdString(), "Visit Varnholt web site");

  // First run: the work folder exists now, the output folder is in it, nothing was stored.
  EXPECT_TRUE(QDir(GetWorkFolder()).exists());
  EXPECT_EQ(m_pWindow->OutputFolder(), GetWorkFolder());
  EXPECT_FALSE(QFile::exists(ConfFile()));

  // A list entry before any input: the output box and the estimate stay empty.
  ChooseBitrate(128);
  EXPECT_EQ(Text("txtOutput").toStdString(), "");
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "No estimation available.");

  // Typing into the input box is enough for Convert.
  QTest::keyClicks(Child<QLineEdit>("txtInput"), "x");
  EXPECT_TRUE(Child("cmdConvert")->isEnabled());
}

// The window can neither shrink so far that a control is lost, nor grow without its contents
// taking the room.
TEST_F(WindowTest, TheLayoutFollowsTheWindowSize) {
  m_pWindow->InputFileChosen(Q(MakeWav("song.wav", 1.0)));
  m_pWindow->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
  const QSize designed = m_pWindow->size();
  const int nInputWidth = Child("txtInput")->width();

  m_pWindow->resize(300, 120);
  QApplication::processEvents();
  EXPECT_GE(m_pWindow->width(), m_pWindow->minimumSizeHint().width());
  EXPECT_GE(m_pWindow->height(), m_pWindow->minimumSizeHint().height());
  for (const char* pszName : {"cmdConvert", "cmdOutput", "cmdAddFolder", "cmdVarnholt",
                              "prgCompression", "lblStatus", "Frame1"}) {
    QWidget* pChild = Child(pszName);
    const QRect rect(pChild->mapTo(m_pWindow.get(), QPoint(0, 0)), pChild->size());
    EXPECT_TRUE(m_pWindow->rect().contains(rect)) << pszName;
  }

  m_pWindow->resize(designed);
  QApplication::processEvents();
  const int nOutputTop = Child("txtOutput")->y(), nStatusHeight = Child("lblStatus")->height();
  m_pWindow->resize(designed + QSize(200, 100));
  QApplication::processEvents();
  EXPECT_EQ(Child("txtInput")->width(), nInputWidth + 200);
  EXPECT_EQ(Child("txtOutput")->width(), nInputWidth + 200);
  EXPECT_EQ(Child("prgCompression")->width(), m_pWindow->width() - 20);
  // The rows keep their places; the status area takes the height, or the list when it is shown.
  EXPECT_EQ(Child("txtOutput")->y(), nOutputTop);
  EXPECT_EQ(Child("lblStatus")->height(), nStatusHeight + 100);
  m_pWindow->InputFilesAdded({Q(MakeWav("other.wav", 1.0))});
  QApplication::processEvents();
  EXPECT_LE(Child("lblStatus")->height(), nStatusHeight);
  EXPECT_GE(Child("lstFiles")->height(), 100);
}

TEST_F(WindowTest, ChoosingInputOutputAndBitrateBuildsNamesAndEstimates) {
  const std::string strInput = MakeWav("song.wav", 180.0);
  QString strStart;
  AnswerFileDialog(Q(strInput), &strStart);
  Click("cmdInput");
  EXPECT_EQ(strStart, QDir::homePath());  // nothing remembered yet
  EXPECT_EQ(Text("txtInput"), Q(strInput));
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/song-56k.mp3");
  EXPECT_EQ(Text("lblInputInfo").toStdString(), "Input: WAV, 8000 Hz, mono, 128 kbit/s, 3:00");
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "1.3 MB");  // 56000 / 8 x 180 s and frames
  for (const char* pszName : {"cmdConvertPlayPreview", "cmdConvert", "lblSeconds"})
    EXPECT_TRUE(Child(pszName)->isEnabled()) << pszName;

  ChooseBitrate(128);
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/song-128k.mp3");
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "2.9 MB");

  // The save dialog starts in the output folder; the rate follows the chosen name after a dash.
  AnswerFileDialog(Q(m_dir.File("mine.mp3")), &strStart);
  Click("cmdOutput");
  EXPECT_EQ(strStart, GetWorkFolder());
  EXPECT_EQ(Text("txtOutput"), Q(m_dir.File("mine-128k.mp3")));
  ChooseBitrate(32);  // the chosen name stays, its rate changes
  EXPECT_EQ(Text("txtOutput"), Q(m_dir.File("mine-32k.mp3")));

  // A cancelled dialog changes nothing; the next one starts where the last input was.
  AnswerFileDialog(QString(), &strStart);
  Click("cmdInput");
  EXPECT_EQ(Text("txtInput"), Q(strInput));
  EXPECT_EQ(strStart, Q(m_dir.Path().string()));
}

// The box offers and keeps only rates MP3 takes: a typed number goes to the nearest, the box
// shows it, and the name, the estimate and the note follow every change.
TEST_F(WindowTest, TypedBitratesGoToTheNearestRateMp3Takes) {
  ShowActive();
  m_pWindow->InputFileChosen(Q(MakeWav("clip30.wav", 30.0)));  // 128 kbit/s
  const struct {
    const char* pszTyped;
    const char* pszShown;
    const char* pszName;
    bool bRefused;
  } cases[] = {
      {"100", "96 kbit/s", "clip30-96k.mp3", false},
      {"500", "320 kbit/s", "clip30-320k.mp3", false},
      {"abc", "320 kbit/s", "clip30-320k.mp3", true},  // not a number: the last rate stays
      {"0", "320 kbit/s", "clip30-320k.mp3", true},
      {"7", "8 kbit/s", "clip30-8k.mp3", false},
      {"  144 kbit/s", "160 kbit/s", "clip30-160k.mp3", false},
  };
  for (const auto& c : cases) {
    TypeBitrate(QString::fromUtf8(c.pszTyped));
    EXPECT_EQ(Child<QComboBox>("cboBitrate")->currentText().toStdString(), c.pszShown)
        << c.pszTyped;
    EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/" + c.pszName) << c.pszTyped;
    EXPECT_EQ(Child<CStatusArea>("lblStatus")->IsProblem(), c.bRefused) << c.pszTyped;
    if (c.bRefused) {
      EXPECT_EQ(Status(), QString("\"%1\" is not a bit rate; 320 kbit/s stays.").arg(c.pszTyped));
    }
  }

  // While typing, before Enter: the name, the estimate and the note move along.
  const QString strEstimateAt160 = Text("lblEstimatedSize");
  QLineEdit* pEdit = Child<QComboBox>("cboBitrate")->lineEdit();
  pEdit->setFocus();
  pEdit->selectAll();
  QTest::keyClicks(pEdit, "1");
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/clip30-8k.mp3");
  QTest::keyClicks(pEdit, "92");
  EXPECT_EQ(pEdit->text().toStdString(), "192");
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/clip30-192k.mp3");
  EXPECT_NE(Text("lblEstimatedSize"), strEstimateAt160);
  EXPECT_TRUE(Text("lblInputInfo")
                  .endsWith("\nNote: 192 kbit/s is more than the input's 128 kbit/s; the copy gets "
                            "larger, not better."))
      << Text("lblInputInfo").toStdString();
  QTest::keyClick(pEdit, Qt::Key_Tab);  // leaving the box settles it as Enter does
  EXPECT_EQ(Child<QComboBox>("cboBitrate")->currentText().toStdString(), "192 kbit/s");

  // The next run starts at the rate settled last.
  m_pWindow = std::make_unique<CMainWindow>();
  EXPECT_EQ(Child<QComboBox>("cboBitrate")->currentText().toStdString(), "192 kbit/s");
  ChooseBitrate(96);
  EXPECT_FALSE(Text("lblInputInfo").contains("Note"));
}

TEST_F(WindowTest, PreviewDurationWrapsBothWaysAndEnterPressesTheFocusedButton) {
  m_pWindow->InputFileChosen(Q(MakeWav("a.wav", 1.0)));
  std::vector<std::string> shown;
  for (int i = 0; i < 11; ++i) {
    Click("cmdPreviewDurationUp");
    shown.push_back(Text("lblPreviewDuration").toStdString());
  }
  EXPECT_EQ(shown.front(), "06");
  EXPECT_EQ(shown[9], "15");
  EXPECT_EQ(shown.back(), "05");
  Click("cmdPreviewDurationDown");
  EXPECT_EQ(Text("lblPreviewDuration").toStdString(), "15");

  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    QTest::keyClick(Child("cmdPreviewDurationUp"), key);
    QTest::keyRelease(Child("cmdPreviewDurationUp"), key);  // Space clicks on release
  }
  EXPECT_EQ(Text("lblPreviewDuration").toStdString(), "07");
}

TEST_F(WindowTest, OutputFolderIsStoredEvenWhenTheChooserIsCancelled) {
  const QString strFirst = m_pWindow->OutputFolder();
  test::WhenModal<CFolderBrowserDialog>([&](CFolderBrowserDialog* pDialog) {
    EXPECT_EQ(pDialog->windowTitle().toStdString(), "Select Destination Folder for reduced MP3");
    EXPECT_EQ(pDialog->SelectedPath(), strFirst);
    pDialog->reject();
  });
  Click("cmdOutputFolder");
  EXPECT_EQ(m_pWindow->OutputFolder(), strFirst);
  ASSERT_TRUE(QFile::exists(ConfFile()));

  m_pWindow->InputFileChosen(Q(MakeWav("song.wav", 1.0)));
  const QString strOldOutput = Text("txtOutput");
  const QString strNew = Q(m_dir.Path().string());
  test::WhenModal<CFolderBrowserDialog>([&](CFolderBrowserDialog* pDialog) {
    // Select the new folder through the tree's model, as a click would.
    auto* pTree = pDialog->findChild<QTreeView*>("FolderTree");
    auto* pModel = qobject_cast<QFileSystemModel*>(pTree->model());
    pTree->setCurrentIndex(pModel->index(strNew));
    pDialog->findChild<QPushButton*>("OkButton")->click();
  });
  Click("cmdOutputFolder");
  EXPECT_EQ(m_pWindow->OutputFolder(), strNew);
  EXPECT_EQ(Text("txtOutput"), strOldOutput);  // used from the next input on
  m_pWindow->InputFileChosen(Q(MakeWav("next.wav", 1.0)));
  EXPECT_EQ(Text("txtOutput"), strNew + "/next-56k.mp3");

  // A new window (the next run) starts in the stored folder.
  m_pWindow = std::make_unique<CMainWindow>();
  EXPECT_EQ(m_pWindow->OutputFolder(), strNew);
}

TEST_F(WindowTest, HelpF1AndWebSiteAreHandedToTheDesktopAndAFailureIsShown) {
  ShowActive();
  CUrlRecorder recorder;
  QDesktopServices::setUrlHandler("file", &recorder, "Open");
  QDesktopServices::setUrlHandler("https", &recorder, "Open");
  Click("cmdHelp");
  QTest::keyClick(m_pWindow.get(), Qt::Key_F1);
  Click("cmdVarnholt");
  QDesktopServices::unsetUrlHandler("file");
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(recorder.m_urls.size(), 3);
  const QString strGuide = QCoreApplication::applicationDirPath() + "/Tallowmere.html";
  EXPECT_EQ(recorder.m_urls[0].toLocalFile(), strGuide);
  EXPECT_EQ(recorder.m_urls[1].toLocalFile(), strGuide);
  EXPECT_EQ(recorder.m_urls[2].toString().toStdString(), "https://www.varnholt.example/");
  // The guide is really there beside the program.
  EXPECT_TRUE(QFile::exists(Q(ZDX_BINARY_DIR) + "/bin/Tallowmere.html"));
  EXPECT_EQ(Status().toStdString(), "");

  // Without a desktop to open it (the test platform has none), the window says so.
  Click("cmdHelp");
  EXPECT_EQ(Status(),
            "The user guide could not be shown: no program to open " + strGuide + " is set up.");
  EXPECT_TRUE(Child<CStatusArea>("lblStatus")->IsProblem());
}

// Each name dropped is checked by its contents at once: what is no audio is refused with the
// reason, a folder gives its audio files in name order, and the list shows what will convert.
TEST_F(WindowTest, DroppedFilesAndFoldersAreCheckedAndListed) {
  const std::string strFirst = MakeWav("first.wav", 2.0);
  ASSERT_TRUE(test::DropPaths(m_pWindow.get(), {Q(strFirst)}));
  EXPECT_EQ(Text("txtInput"), Q(strFirst));
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/first-56k.mp3");
  EXPECT_TRUE(Child("cmdConvert")->isEnabled());
  EXPECT_TRUE(Child("fraFiles")->isHidden());  // one file needs no list

  // A JPEG is refused at once; the choice before stays.
  test::WriteBytes(m_dir.File("photo.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                                             0x00, 0x01, 0x01, 0x00, 0x00, 0x01});
  ASSERT_TRUE(test::DropPaths(m_pWindow.get(), {Q(m_dir.File("photo.jpg"))}));
  EXPECT_EQ(Text("txtInput"), Q(strFirst));
  EXPECT_TRUE(
      Status().startsWith("Not converted: photo.jpg: Input file has invalid or "
                          "unrecognizable header."))
      << Status().toStdString();
  EXPECT_TRUE(Status().contains("JPEG")) << Status().toStdString();
  EXPECT_TRUE(Child<CStatusArea>("lblStatus")->IsProblem());

  // A folder: its audio files, track2 before track10, without the picture, the notes and what
  // is in its sub-folder.
  const std::string strFolder = m_dir.File("album");
  std::filesystem::create_directories(strFolder + "/extra");
  test::WriteWav(strFolder + "/track10.wav", test::MakeSines(8000, 8000, {440.0}));
  test::WriteWav(strFolder + "/track2.wav", test::MakeSines(8000, 16000, {440.0}));
  test::WriteWav(strFolder + "/extra/bonus.wav", test::MakeSines(8000, 8000, {440.0}));
  test::WriteBytes(strFolder + "/notes.txt", {'h', 'i', '\n'});
  std::filesystem::copy_file(m_dir.File("photo.jpg"), strFolder + "/cover.jpg");
  ASSERT_TRUE(test::DropPaths(m_pWindow.get(), {Q(strFolder)}));
  EXPECT_EQ(ListedFiles(), QStringList({"track2.wav", "track10.wav"}));
  EXPECT_FALSE(Child("fraFiles")->isHidden());
  EXPECT_EQ(Text("txtInput"), Q(strFolder + "/track2.wav"));
  EXPECT_EQ(Text("lblInputInfo").toStdString(), "2 files, 0:03 in all");
  EXPECT_EQ(Status().toStdString(), "Left out: 2 files of the folder that are not audio.");
  auto* pTree = Child<QTreeWidget>("lstFiles");
  EXPECT_EQ(pTree->topLevelItem(0)->text(1).toStdString(), "0:02");
  EXPECT_EQ(pTree->topLevelItem(0)->text(2).toStdString(), "128 kbit/s");

  // Add folder joins the files of another folder; a file listed already is not listed twice.
  AnswerFileDialog(Q(strFolder + "/extra"));
  Click("cmdAddFolder");
  EXPECT_EQ(ListedFiles(), QStringList({"track2.wav", "track10.wav", "bonus.wav"}));
  EXPECT_EQ(Status().toStdString(), "");
  m_pWindow->InputFilesAdded({Q(strFolder)});
  EXPECT_EQ(ListedFiles().size(), 3);

  // Remove takes the selected ones off; the first file and its output name follow.
  pTree->topLevelItem(0)->setSelected(true);
  pTree->topLevelItem(2)->setSelected(true);
  Click("cmdRemove");
  EXPECT_TRUE(Child("fraFiles")->isHidden());
  EXPECT_EQ(Text("txtInput"), Q(strFolder + "/track10.wav"));
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/track10-56k.mp3");
  EXPECT_EQ(Text("lblInputInfo").toStdString(), "Input: WAV, 8000 Hz, mono, 128 kbit/s, 0:01");

  // A folder without audio is refused as a whole.
  std::filesystem::create_directories(m_dir.File("empty"));
  ASSERT_TRUE(test::DropPaths(m_pWindow.get(), {Q(m_dir.File("empty"))}));
  EXPECT_EQ(Status().toStdString(), "Not converted: empty: the folder holds no audio file");
  EXPECT_EQ(Text("txtInput"), Q(strFolder + "/track10.wav"));
}

// A path typed into the input box counts once the box is left (Enter, Tab, a click elsewhere), and
// Convert reads it as it stands.
TEST_F(WindowTest, ATypedInputPathIsChosenWhenTheBoxIsLeft) {
  ShowActive();
  const std::string strInput = MakeWav("typed.wav", 2.0);
  auto* pInput = Child<QLineEdit>("txtInput");
  pInput->setFocus();
  QTest::keyClicks(pInput, Q(strInput));
  EXPECT_TRUE(Child("cmdConvert")->isEnabled());
  EXPECT_EQ(Text("txtOutput").toStdString(), "");
  QTest::keyClick(pInput, Qt::Key_Return);
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/typed-56k.mp3");
  EXPECT_EQ(Text("lblInputInfo").toStdString(), "Input: WAV, 8000 Hz, mono, 128 kbit/s, 0:02");

  // A path that names nothing: the reason shows, and Convert does not start.
  pInput->selectAll();
  QTest::keyClicks(pInput, Q(m_dir.File("missing.wav")));
  QTest::keyClick(pInput, Qt::Key_Tab);
  EXPECT_EQ(Status(), "Not converted: missing.wav: Cannot access input file. cannot read '" +
                          Q(m_dir.File("missing.wav")) + "': No such file or directory");
  test::CMessageRecorder messages;
  Click("cmdConvert");
  QTest::qWait(50);
  EXPECT_TRUE(messages.m_messages.empty());
  EXPECT_TRUE(Status().startsWith("Not converted: missing.wav")) << Status().toStdString();
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/typed-56k.mp3");
}

// An output folder that cannot take files is told at start, not at the first Convert.
TEST_F(WindowTest, AnOutputFolderThatCannotBeUsedIsToldAtStart) {
  // The documents folder is a file: the work folder cannot be made.
  m_pWindow.reset();
  QDir(Documents()).removeRecursively();
  test::WriteBytes(Documents().toStdString(), {'x'});
  m_pWindow = std::make_unique<CMainWindow>();
  EXPECT_EQ(Status(), "The output folder " + GetWorkFolder() +
                          " cannot be used: Not a directory. Choose another with the folder "
                          "button left of the output box.");
  EXPECT_TRUE(Child<CStatusArea>("lblStatus")->IsProblem());
  // The preview's scratch file finds room in the cache instead.
  EXPECT_EQ(GetPreviewScratchFile().toStdString(),
            (s_pHome->Path() / ".cache/Tallowmere/tmp.mp3").string());
  // Choosing a file clears the message.
  m_pWindow->InputFileChosen(Q(MakeWav("song.wav", 1.0)));
  EXPECT_EQ(Status().toStdString(), "");
  QFile::remove(Documents());

  // A stored folder that exists but takes no files (not even for root: sysfs).
  const QString strLocked = getuid() == 0 ? QString("/sys/kernel") : Q(m_dir.File("locked"));
  if (getuid() != 0) {
    QDir().mkpath(strLocked);
    QFile::setPermissions(strLocked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  }
  if (FolderWriteProblem(strLocked).isEmpty()) GTEST_SKIP() << "no folder refuses files here";
  SaveSetting("Options", "OutputFolder", strLocked);
  m_pWindow = std::make_unique<CMainWindow>();
  EXPECT_TRUE(Status().startsWith("The output folder " + strLocked + " cannot be used: "))
      << Status().toStdString();
  QFile::setPermissions(strLocked,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The status area shows a message whole, however long, at the window's width.
TEST_F(WindowTest, TheStatusAreaShowsAMessageWhole) {
  m_pWindow->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
  auto* pStatus = Child<CStatusArea>("lblStatus");
  const int nLine = pStatus->fontMetrics().height();
  const QString strLong =
      "Cannot access output file.\ncannot write '" + GetWorkFolder() +
      "/a/very/long/path/that/does/not/fit/on/one/line/of/the/window/song-56k.mp3': No such "
      "file or directory";
  for (int nWidth : {603, 400}) {
    m_pWindow->resize(nWidth, m_pWindow->height());
    m_pWindow->InputFileChosen(Q(m_dir.File("nothing.wav")));  // a message to show
    m_pWindow->InputFileChosen(Q(MakeWav("song.wav", 1.0)));   // which a new choice clears
    EXPECT_EQ(pStatus->Message().toStdString(), "");
    pStatus->SetMessage(strLong, true);
    QApplication::processEvents();
    EXPECT_EQ(pStatus->toolTip(), strLong);
    EXPECT_GE(pStatus->height(), 3 * nLine) << nWidth;
    EXPECT_TRUE(pStatus->ShowsWhole()) << nWidth << ": " << pStatus->height();
    const QRect rect(pStatus->mapTo(m_pWindow.get(), QPoint(0, 0)), pStatus->size());
    EXPECT_TRUE(m_pWindow->rect().contains(rect)) << nWidth;
  }
}

}  // namespace
}  // namespace zdx

#include "app_window_test.moc"
