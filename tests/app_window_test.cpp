// The main window without a screen: start-up state, choosing files and bit rates, the estimate,
// the preview duration, the output folder, help and web links, dropped files, and the status line
// when a start fails.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <map>

#include "app/folder_browser_dialog.h"
#include "app/known_folders.h"
#include "app/main_window.h"
#include "app/picture_button.h"
#include "app/quillon_host.h"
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
    // Documents and settings live in a private home for the whole program (the settings location
    // is read once per process).
    s_pHome = new test::TempDir();
    setenv("HOME", s_pHome->Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s_pHome->Path() / ".config").c_str(), 1);
    setenv("ZENDRAFIX_AUDIO_DEVICE", "null", 1);
    test::EnsureQtApp();
  }
  static void TearDownTestSuite() {
    delete s_pHome;
    s_pHome = nullptr;
  }
  void SetUp() override {
    QFile::remove(ConfFile());
    QDir(GetWorkFolder()).removeRecursively();
    m_pWindow = std::make_unique<CMainWindow>();
  }
  void TearDown() override { m_pWindow.reset(); }

  static QString ConfFile() {
    return Q((s_pHome->Path() / ".config/Tallowmere/Tallowmere.conf").string());
  }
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
  void Click(const char* pszName) { Child<QAbstractButton>(pszName)->click(); }
  // A list entry chosen with the mouse, as the user would.
  void ChooseBitrate(int nIndex) {
    auto* pCombo = Child<QComboBox>("cboBitrate");
    pCombo->setCurrentIndex(nIndex);
    emit pCombo->activated(nIndex);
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
  // A mono 8 kHz WAV of the given length.
  std::string MakeWav(const std::string& strName, double fSeconds, int nBits = 8) {
    const std::string strPath = m_dir.File(strName);
    test::WriteWav(strPath, test::MakeSines(8000, static_cast<size_t>(fSeconds * 8000), {440.0}),
                   nBits);
    return strPath;
  }

  static inline test::TempDir* s_pHome = nullptr;
  test::TempDir m_dir;
  std::unique_ptr<CMainWindow> m_pWindow;
};

TEST_F(WindowTest, StartsWithPromptsDisabledPreviewAndTheDefaultFolder) {
  EXPECT_EQ(m_pWindow->windowTitle().toStdString(), "Tallowmere Pro");
  EXPECT_EQ(m_pWindow->size(), QSize(603, 230));
  EXPECT_EQ(Text("txtInput").toStdString(), "choose input audio file");
  EXPECT_EQ(Text("txtOutput").toStdString(), "choose output audio file");
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "No estimation available.");
  EXPECT_EQ(Text("lblPreviewDuration").toStdString(), "05");
  EXPECT_EQ(Child<QComboBox>("cboBitrate")->currentText().toStdString(), "56 kbit/s");
  EXPECT_EQ(Child<QComboBox>("cboBitrate")->count(), 17);
  for (const char* pszName :
       {"cmdConvertPlayPreview", "cmdConvertStopPreview", "cmdPreviewDurationUp",
        "cmdPreviewDurationDown", "lblPreviewDuration", "lblSeconds", "cmdConvert"})
    EXPECT_FALSE(Child(pszName)->isEnabled()) << pszName;
  for (const char* pszName : {"txtInput", "cmdInput", "txtOutput", "cmdOutput", "cboBitrate",
                              "cmdOutputFolder", "cmdHelp", "cmdVarnholt"})
    EXPECT_TRUE(Child(pszName)->isEnabled()) << pszName;
  EXPECT_EQ(Child<XP_ProgressBar>("prgCompression")->Value(), 0);
  EXPECT_EQ(Child("prgCompression")->geometry(), QRect(17, 193, 563, 10));
  EXPECT_EQ(Child("cmdConvert")->geometry(), QRect(494, 123, 79, 46));
  // Icon-only buttons carry their tooltip as accessible name.
  EXPECT_EQ(Child("cmdOutputFolder")->accessibleName().toStdString(), "Change output folder");
  EXPECT_EQ(Child("cmdVarnholt")->accessibleName().toStdString(), "Visit Varnholt web site");

  // First run: the work folder exists now, the output folder is in it, nothing was stored.
  EXPECT_TRUE(QDir(GetWorkFolder()).exists());
  EXPECT_EQ(m_pWindow->OutputFolder(), GetWorkFolder());
  EXPECT_FALSE(QFile::exists(ConfFile()));

  // A list entry before any input: the prompt and the estimate stay.
  ChooseBitrate(11);
  EXPECT_EQ(Text("txtOutput").toStdString(), "choose output audio file");
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "No estimation available.");
}

TEST_F(WindowTest, ChoosingInputOutputAndBitrateBuildsNamesAndEstimates) {
  const std::string strInput = MakeWav("song.wav", 180.0);
  AnswerFileDialog(Q(strInput));
  Click("cmdInput");
  EXPECT_EQ(Text("txtInput"), Q(strInput));
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/song-56k.mp3");
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "1381kb");  // 180000 ms x 7.854 / 1024
  for (const char* pszName : {"cmdConvertPlayPreview", "cmdConvert", "lblSeconds"})
    EXPECT_TRUE(Child(pszName)->isEnabled()) << pszName;

  ChooseBitrate(11);  // 128 kbit/s: no "-" before the rate this time
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/song128k.mp3");
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "3177kb");

  // Typing raises no event: name and estimate stay.
  QTest::keyClicks(Child<QComboBox>("cboBitrate")->lineEdit(), "x");
  Child<QComboBox>("cboBitrate")->setEditText("100");
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/song128k.mp3");
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "3177kb");

  // The save dialog starts in the output folder; the typed rate is appended to the chosen name.
  QString strStart;
  AnswerFileDialog(Q(m_dir.File("mine.mp3")), &strStart);
  Click("cmdOutput");
  EXPECT_EQ(strStart, GetWorkFolder());
  EXPECT_EQ(Text("txtOutput"), Q(m_dir.File("mine100k.mp3")));

  // A cancelled dialog changes nothing.
  AnswerFileDialog(QString());
  Click("cmdInput");
  EXPECT_EQ(Text("txtInput"), Q(strInput));
}

TEST_F(WindowTest, EstimateBeyondSixteenBitsKeepsThePreviousText) {
  const std::string strShort = MakeWav("short.wav", 10.0);
  const std::string strLong = MakeWav("long.wav", 742.5);
  ChooseBitrate(16);  // 320 kbit/s
  m_pWindow->InputFileChosen(Q(strShort));
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "441kb");  // 451920 / 1024
  m_pWindow->InputFileChosen(Q(strLong));
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "441kb");
  ChooseBitrate(15);  // 256 kbit/s fits: 26843602 / 1024
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "26214kb");
  // An unreadable input estimates 0kb.
  test::WriteBytes(m_dir.File("broken.wav"), {'n', 'o', 'p', 'e'});
  m_pWindow->InputFileChosen(Q(m_dir.File("broken.wav")));
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "0kb");
}

TEST_F(WindowTest, PreviewDurationWrapsBothWays) {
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

TEST_F(WindowTest, HelpAndWebSiteAreHandedToTheDesktop) {
  CUrlRecorder recorder;
  QDesktopServices::setUrlHandler("file", &recorder, "Open");
  QDesktopServices::setUrlHandler("https", &recorder, "Open");
  Click("cmdHelp");
  Click("cmdVarnholt");
  QDesktopServices::unsetUrlHandler("file");
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(recorder.m_urls.size(), 2);
  EXPECT_EQ(recorder.m_urls[0].toLocalFile(),
            QCoreApplication::applicationDirPath() + "/Tallowmere.html");
  EXPECT_EQ(recorder.m_urls[1].toString().toStdString(), "https://www.varnholt.example/");
  // The guide is really there beside the program.
  EXPECT_TRUE(QFile::exists(Q(ZDX_BINARY_DIR) + "/bin/Tallowmere.html"));
}

TEST_F(WindowTest, DroppedFileIsChosenAsInput) {
  const std::string strInput = MakeWav("dropped.wav", 2.0);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(Q(strInput))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(m_pWindow.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(m_pWindow.get(), &drop);
  EXPECT_EQ(Text("txtInput"), Q(strInput));
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/dropped-56k.mp3");
  EXPECT_TRUE(Child("cmdConvert")->isEnabled());
}

TEST_F(WindowTest, AStartThatFailsShowsTheReasonInTheStatusLine) {
  // A typed input the control has no decoder for: the preview cannot start.
  m_pWindow->InputFileChosen(Q(MakeWav("song.wav", 1.0)));
  Child<QLineEdit>("txtInput")->setText(Q(m_dir.File("notes.txt")));
  Click("cmdConvertPlayPreview");  // returns at once: there is nothing to wait for
  EXPECT_EQ(Text("lblStatus").toStdString(), "Cannot access input file.\ncannot read '" +
                                                 m_dir.File("notes.txt") +
                                                 "': No such file or directory");
  EXPECT_TRUE(Child("cboBitrate")->isEnabled());

  // The conversion's input is the one chosen before; an output folder that does not exist makes
  // the start fail.
  Child<QLineEdit>("txtOutput")->setText(Q(m_dir.File("missing/out.mp3")));
  Click("cmdConvert");
  EXPECT_FALSE(Text("lblStatus").isEmpty());
  EXPECT_NE(Text("lblStatus").toStdString(), "Unable to determine decoder for input file.");
  EXPECT_NE(Text("lblStatus").toStdString(), "Converting...");
}

// Conversion and preview. The preview plays through the null sound device.
class FlowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    m_pConverter = m_pWindow->findChild<CQuillonHost*>("Converter");
    m_pPreview = m_pWindow->findChild<CQuillonHost*>("Preview");
    ASSERT_NE(m_pConverter, nullptr);
    ASSERT_NE(m_pPreview, nullptr);
    for (CQuillonHost* pHost : {m_pConverter, m_pPreview}) {
      QObject::connect(pHost, &CQuillonHost::ConvertEnd, [this, pHost]() { ++m_ends[pHost]; });
      QObject::connect(pHost, &CQuillonHost::PlayBegin, [this, pHost]() { ++m_playBegins[pHost]; });
    }
    m_pWindow->InputFileChosen(Q(MakeWav("song.wav", 20.0, 16)));
  }
  void WaitIdle() {
    EXPECT_TRUE(QTest::qWaitFor(
        [this]() { return !m_pConverter->IsBusy() && !m_pPreview->IsBusy(); }, 60000));
  }
  // Answers the next message box and returns through *pText what it said.
  static void AnswerMessage(QString* pText, QMessageBox::Icon* pIcon = nullptr) {
    test::WhenModal<QMessageBox>([=](QMessageBox* pBox) {
      *pText = pBox->text();
      if (pIcon) *pIcon = pBox->icon();
      pBox->accept();
    });
  }

  CQuillonHost* m_pConverter = nullptr;
  CQuillonHost* m_pPreview = nullptr;
  std::map<CQuillonHost*, int> m_ends;
  std::map<CQuillonHost*, int> m_playBegins;
};

TEST_F(FlowTest, PreviewPlaysUntilStopAndConvertStopsItFirst) {
  Click("cmdConvertPlayPreview");  // returns once the preview was converted and plays
  EXPECT_EQ(m_ends[m_pPreview], 1);
  EXPECT_EQ(m_playBegins[m_pPreview], 1);
  EXPECT_TRUE(m_pPreview->IsBusy());
  EXPECT_FALSE(Child("cboBitrate")->isEnabled());
  EXPECT_TRUE(QFile::exists(GetPreviewScratchFile()));
  EXPECT_EQ(Text("lblStatus").toStdString(), "");

  // Play again while it plays: nothing new starts, the reason shows, the preview plays on.
  Click("cmdConvertPlayPreview");
  EXPECT_EQ(Text("lblStatus").toStdString(),
            "Cannot change paramters while another conversion is in progress.");
  EXPECT_TRUE(m_pPreview->IsBusy());
  EXPECT_EQ(m_playBegins[m_pPreview], 1);

  // Convert stops the preview and frees the bit rate first.
  QString strMessage;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  AnswerMessage(&strMessage, &icon);
  Click("cmdConvert");
  EXPECT_TRUE(Child("cboBitrate")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !strMessage.isEmpty(); }, 60000));
  EXPECT_EQ(strMessage.toStdString(), "Compression completed.");
  EXPECT_EQ(icon, QMessageBox::Information);
  WaitIdle();
  EXPECT_EQ(m_ends[m_pConverter], 1);
  EXPECT_TRUE(QFile::exists(Text("txtOutput")));
}

TEST_F(FlowTest, StoppingThePreviewWhileItIsCreatedEndsTheWait) {
  bool bStopped = false;
  QObject::connect(m_pPreview, &CQuillonHost::ConvertProgress, [&]() {
    if (bStopped) return;
    bStopped = true;
    EXPECT_EQ(Text("lblStatus").toStdString(), "Creating preview, please wait...");
    Click("cmdConvertStopPreview");
  });
  Click("cmdConvertPlayPreview");  // must return although no end event comes
  EXPECT_TRUE(bStopped);
  EXPECT_EQ(m_playBegins[m_pPreview], 0);
  EXPECT_EQ(Text("lblStatus").toStdString(), "");
  EXPECT_EQ(Child<XP_ProgressBar>("prgCompression")->Value(), 0);
  EXPECT_TRUE(Child("cboBitrate")->isEnabled());
  WaitIdle();
  EXPECT_EQ(m_ends[m_pPreview], 0);
}

TEST_F(FlowTest, ClosingTheWindowStopsBothAndEndsThePreviewWait) {
  // The conversion's first progress report holds its worker; from inside it a preview is started,
  // and the preview's first report closes the window. Both jobs are certainly running then.
  bool bPlayed = false, bClosed = false;
  QObject::connect(m_pConverter, &CQuillonHost::ConvertProgress, [&]() {
    if (bPlayed) return;
    bPlayed = true;
    Click("cmdConvertPlayPreview");  // returns once the window closed
  });
  QObject::connect(m_pPreview, &CQuillonHost::ConvertProgress, [&]() {
    if (bClosed) return;
    bClosed = true;
    EXPECT_TRUE(m_pConverter->IsBusy());
    m_pWindow->close();
  });
  Click("cmdConvert");
  ASSERT_TRUE(QTest::qWaitFor([&]() { return bClosed; }, 60000));
  WaitIdle();
  EXPECT_EQ(m_ends[m_pConverter], 0);  // cancelled: no "Compression completed."
  EXPECT_EQ(m_ends[m_pPreview], 0);
  EXPECT_EQ(m_playBegins[m_pPreview], 0);
}

TEST_F(FlowTest, AConversionThatCannotWriteSaysSo) {
  if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Child<QLineEdit>("txtOutput")->setText("/dev/full");
  QString strMessage;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  AnswerMessage(&strMessage, &icon);
  Click("cmdConvert");
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !strMessage.isEmpty(); }, 60000));
  EXPECT_EQ(strMessage.toStdString(),
            "Compression failed.\nWrite error.\ncannot write '/dev/full': No space left on device");
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(Text("lblStatus").toStdString(), "");
  EXPECT_EQ(Child<XP_ProgressBar>("prgCompression")->Value(), 0);
}

}  // namespace
}  // namespace zdx

#include "app_window_test.moc"
