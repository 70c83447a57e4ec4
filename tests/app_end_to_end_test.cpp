// The whole application on a real X server (Xvfb, the xcb platform) with the null sound device,
// driven by keyboard and mouse events: choose an input through the dialog, type a bit rate,
// Convert, watch the status area and the progress bar, dismiss the closing box, decode the MP3;
// play and stop a preview; convert several files and stop them half way. Pictures of the window are
// kept under build/artifacts/ (the user guide's are made here).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include "app/known_folders.h"
#include "app/main_window.h"
#include "app/queue_converter.h"
#include "app/quillon_host.h"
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

// A private X server on a free display; the server writes the display number to a pipe once it
// accepts connections.
class CXvfb {
 public:
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    m_pid = fork();
    if (m_pid == 0) {
      const std::string strFd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", strFd.c_str(), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) {
      close(fds[0]);
      return false;
    }
    std::string strDisplay;
    pollfd pfd{fds[0], POLLIN, 0};
    while (poll(&pfd, 1, 30000) > 0) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      strDisplay += c;
    }
    close(fds[0]);
    if (strDisplay.empty()) return false;
    m_strDisplay = ":" + strDisplay;
    return true;
  }
  ~CXvfb() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& Display() const { return m_strDisplay; }

 private:
  pid_t m_pid = -1;
  std::string m_strDisplay;
};

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::HaveProgram("Xvfb")) return;
    s_pXvfb = new CXvfb();
    if (!s_pXvfb->Start()) return;
    s_pHome = new test::TempDir();
    setenv("HOME", s_pHome->Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s_pHome->Path() / ".config").c_str(), 1);
    setenv("ZENDRAFIX_AUDIO_DEVICE", "null", 1);
    setenv("DISPLAY", s_pXvfb->Display().c_str(), 1);
    test::EnsureQtApp("xcb");
  }
  static void TearDownTestSuite() {
    delete qApp;
    delete s_pXvfb;
    delete s_pHome;
  }
  void SetUp() override {
    if (!qApp) GTEST_SKIP() << "no X server (Xvfb) to run the window on";
  }

  static inline CXvfb* s_pXvfb = nullptr;
  static inline test::TempDir* s_pHome = nullptr;
};

template <typename T = QWidget>
T* Child(QWidget& window, const char* pszName) {
  T* pChild = window.findChild<T*>(QString::fromLatin1(pszName));
  EXPECT_NE(pChild, nullptr) << pszName;
  return pChild;
}

QString ArtifactPath(const char* pszName) {
  const QString strFolder = QString::fromUtf8(ZDX_BINARY_DIR) + "/artifacts";
  QDir().mkpath(strFolder);
  return strFolder + "/" + pszName;
}

// What the X server shows of the window (other windows on top included).
void SaveScreenshot(QWidget& window, const char* pszName) {
  QApplication::processEvents();
  const QPixmap shot = window.screen()->grabWindow(window.winId());
  EXPECT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(ArtifactPath(pszName), "PNG"));
}

// The window as it paints itself now, also from inside one of its handlers.
void SaveGrab(QWidget& window, const char* pszName) {
  EXPECT_TRUE(window.grab().save(ArtifactPath(pszName), "PNG"));
}

// Converts with a control of its own; false (with the reason) when the conversion cannot start.
bool ConvertAlone(const std::string& strInput, const std::string& strOutput, bool bToMp3,
                  QString* pReason) {
  CQuillonHost control;
  control.SetInputFile(Q(strInput));
  control.SetOutputFile(Q(strOutput));
  const bool bStarted =
      bToMp3 ? control.ConvertToMp3(44100, 2, 128, false) : control.ConvertToWav(44100, 2, 16);
  if (!bStarted) {
    *pReason = control.LastErrorDesc();
    return false;
  }
  control.WaitUntilIdle();
  return true;
}

// Decodes an MP3 into a WAV, with ffmpeg where it is installed (an independent decoder), else
// with the library's own.
test::Pcm DecodeMp3(const QString& strMp3, const std::string& strWav) {
  if (test::HaveProgram("ffmpeg")) {
    EXPECT_EQ(test::RunCommand("ffmpeg -v error -y -i '" + strMp3.toStdString() +
                               "' -f wav -c:a pcm_s16le '" + strWav + "'"),
              0);
  } else {
    QString strReason;
    EXPECT_TRUE(ConvertAlone(strMp3.toStdString(), strWav, false, &strReason))
        << strReason.toStdString();
  }
  return test::ReadWav(strWav);
}

bool NoMp3Encoder(const test::TempDir& dir) {
  test::WriteWav(dir.File("probe.wav"), test::MakeSines(44100, 4410, {440.0}));
  QString strReason;
  return !ConvertAlone(dir.File("probe.wav"), dir.File("probe.mp3"), true, &strReason) &&
         strReason == "Unable to initialize MP3 system.";
}

QString StatusOf(QWidget& window) {
  return Child<CStatusArea>(window, "lblStatus")->Message();
}

TEST_F(EndToEndTest, ConvertWithProgressThenPreviewPlayAndStop) {
  test::TempDir dir;
  if (NoMp3Encoder(dir)) GTEST_SKIP() << "no MP3 encoder";
  const std::string strInput = dir.File("concert.wav");
  test::WriteWav(strInput, test::MakeMusic(44100, 44100 * 8, 2));  // 8 s of stereo music

  CMainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  std::vector<QString> statuses;
  QObject::connect(&window, &CMainWindow::StatusChanged,
                   [&](const QString& strStatus) { statuses.push_back(strStatus); });
  std::vector<int> values;
  bool bGrabbed = false;
  QObject::connect(Child<XP_ProgressBar>(window, "prgCompression"), &XP_ProgressBar::ValueChanged,
                   [&](int nValue) {
                     values.push_back(nValue);
                     // Half way through the conversion the window makes the picture for the docs.
                     if (!bGrabbed && nValue >= 50) {
                       SaveGrab(window, "tallowmere.png");
                       bGrabbed = true;
                     }
                   });

  // Choose the input through the open dialog, and type 130 into the bit rate box: it settles on
  // 128 kbit/s.
  test::WhenModal<QFileDialog>([&](QFileDialog* pDialog) {
    EXPECT_EQ(pDialog->windowTitle().toStdString(), "Choose input audio file");
    test::TypeIntoFileDialog(pDialog, Q(strInput));
  });
  QTest::mouseClick(Child<QAbstractButton>(window, "cmdInput"), Qt::LeftButton);
  EXPECT_EQ(Child<QLabel>(window, "lblInputInfo")->text().toStdString(),
            "Input: WAV, 44100 Hz, stereo, 1411 kbit/s, 0:08");
  auto* pCombo = Child<QComboBox>(window, "cboBitrate");
  QLineEdit* pRate = pCombo->lineEdit();
  QTest::mouseDClick(pRate, Qt::LeftButton);
  pRate->selectAll();
  QTest::keyClicks(pRate, "130");
  QTest::keyClick(pRate, Qt::Key_Return);
  EXPECT_EQ(pCombo->currentText().toStdString(), "128 kbit/s");
  const QString strOutput = GetWorkFolder() + "/concert-128k.mp3";
  ASSERT_EQ(Child<QLineEdit>(window, "txtOutput")->text(), strOutput);
  EXPECT_EQ(Child<QLabel>(window, "lblEstimatedSize")->text().toStdString(), "129 kB");
  // Beside the estimate, once the input has been read: how far its content reaches and what the
  // rate keeps of it.
  auto* pBandwidth = Child<QLabel>(window, "lblBandwidth");
  ASSERT_TRUE(QTest::qWaitFor(
      [&]() { return pBandwidth->text().startsWith(QStringLiteral("Content up to")); }, 60000))
      << pBandwidth->text().toStdString();
  EXPECT_TRUE(pBandwidth->isVisible());
  EXPECT_TRUE(pBandwidth->text().contains(QStringLiteral(": 128 kbit/s ")))
      << pBandwidth->text().toStdString();
  SaveScreenshot(window, "tallowmere_bandwidth.png");

  // Convert with the keyboard: focus on the button, Enter. The closing box comes while the handler
  // of the end event runs.
  QString strStatusAtEnd;
  int nValueAtEnd = -1;
  QString strBox;
  test::WhenModal<QMessageBox>([&](QMessageBox* pBox) {
    strBox = pBox->text();
    EXPECT_EQ(pBox->icon(), QMessageBox::Information);
    strStatusAtEnd = StatusOf(window);
    nValueAtEnd = Child<XP_ProgressBar>(window, "prgCompression")->Value();
    SaveScreenshot(window, "tallowmere_done.png");
    QTest::mouseClick(pBox->button(QMessageBox::Ok), Qt::LeftButton);
  });
  QWidget* pConvert = Child(window, "cmdConvert");
  pConvert->setFocus();
  statuses.clear();
  QTest::keyClick(pConvert, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !strBox.isEmpty(); }, 120000)) << "no closing box";
  QApplication::processEvents();

  ASSERT_TRUE(QFile::exists(strOutput));
  const QString strDone =
      "Done: concert-128k.mp3 (" + FormatSize(QFileInfo(strOutput).size()) + ")";
  EXPECT_EQ(strBox, strDone);
  // Convert clears what was said before; the end is told in the status area as well.
  EXPECT_EQ(statuses, std::vector<QString>({"", "Converting concert-128k.mp3...", strDone}));
  EXPECT_EQ(strStatusAtEnd, strDone);
  EXPECT_EQ(nValueAtEnd, 100);  // reset only after the box was closed
  EXPECT_EQ(Child<XP_ProgressBar>(window, "prgCompression")->Value(), 0);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end() - 1)) << "progress went back";
  EXPECT_GE(values.size(), 3u);
  EXPECT_TRUE(Child(window, "cmdOpenFolder")->isVisible());

  // The MP3 decodes to about 8 s of stereo sound.
  const test::Pcm decoded = DecodeMp3(strOutput, dir.File("decoded.wav"));
  EXPECT_EQ(decoded.nChannels, 2);
  EXPECT_EQ(decoded.nRate, 44100);
  EXPECT_NEAR(static_cast<double>(decoded.Frames()) / 44100.0, 8.0, 0.1);
  float fPeak = 0.0f;
  for (float fSample : decoded.samples) fPeak = std::max(fPeak, std::abs(fSample));
  EXPECT_GT(fPeak, 0.1f) << "the MP3 holds silence";

  // Preview: convert the first 5 s into the scratch file, then play it in a loop until Stop; the
  // window shows that it plays.
  statuses.clear();
  QTest::mouseClick(Child<QAbstractButton>(window, "cmdConvertPlayPreview"), Qt::LeftButton);
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses.front().toStdString(), "Creating preview, please wait...");
  EXPECT_EQ(statuses.back().toStdString(),
            "Playing the first 5 s at 128 kbit/s, over and over. Stop ends it.");
  EXPECT_TRUE(QFile::exists(GetPreviewScratchFile()));
  EXPECT_FALSE(pCombo->isEnabled());  // the rate cannot change while the preview plays
  EXPECT_EQ(Child<QGroupBox>(window, "fraConvertPreview")->title().toStdString(),
            "Preview playing");
  // It plays: the position moves (the null device keeps real time).
  auto* pPreview = window.findChild<CQuillonHost*>("Preview");
  ASSERT_NE(pPreview, nullptr);
  int nPosition = 0;
  QObject::connect(pPreview, &CQuillonHost::PlayPosition, [&](int nMs) { nPosition = nMs; });
  EXPECT_TRUE(QTest::qWaitFor([&]() { return nPosition > 0; }, 60000))
      << "the preview does not play";
  SaveScreenshot(window, "tallowmere_preview.png");
  QTest::mouseClick(Child<QAbstractButton>(window, "cmdConvertStopPreview"), Qt::LeftButton);
  EXPECT_TRUE(pCombo->isEnabled());
  EXPECT_EQ(StatusOf(window).toStdString(), "");

  window.close();
}

// Several files dropped together are listed; Stop half way ends the running ones without leaving
// anything cut short, and the status area says what became of each.
TEST_F(EndToEndTest, SeveralFilesListedThenStoppedHalfWay) {
  {
    test::TempDir probe;
    if (NoMp3Encoder(probe)) GTEST_SKIP() << "no MP3 encoder";
  }
  test::TempDir dir;
  QStringList files;
  for (const char* pszName : {"01 Overture.wav", "02 Aria.wav", "03 Finale.wav", "notes.txt"}) {
    const std::string strPath = dir.File(pszName);
    if (QString(pszName).endsWith(".txt"))
      test::WriteBytes(strPath, {'l', 'y', 'r', 'i', 'c', 's', '\n'});
    else
      test::WriteWav(strPath, test::MakeMusic(44100, 44100 * 12, 2));
    files.push_back(Q(strPath));
  }
  QDir(GetWorkFolder()).removeRecursively();
  CMainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.InputFilesChosen({Q(dir.Path().string())});  // the folder, as dropped
  auto* pTree = Child<QTreeWidget>(window, "lstFiles");
  ASSERT_EQ(pTree->topLevelItemCount(), 3);
  EXPECT_EQ(pTree->topLevelItem(0)->text(0).toStdString(), "01 Overture.wav");
  EXPECT_EQ(StatusOf(window).toStdString(), "Left out: 1 file of the folder that is not audio.");

  auto* pQueue = window.findChild<CQueueConverter*>("Queue");
  bool bStopped = false;
  QObject::connect(Child<XP_ProgressBar>(window, "prgCompression"), &XP_ProgressBar::ValueChanged,
                   [&](int nValue) {
                     if (bStopped || nValue < 30 || !pQueue->IsRunning()) return;
                     bStopped = true;
                     SaveGrab(window, "tallowmere_queue.png");
                     QTest::mouseClick(Child<QAbstractButton>(window, "cmdConvertStopPreview"),
                                       Qt::LeftButton);
                   });
  QTest::mouseClick(Child<QAbstractButton>(window, "cmdConvert"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&]() { return bStopped && !pQueue->IsRunning(); }, 120000));
  QApplication::processEvents();
  const QString strStatus = StatusOf(window);
  EXPECT_TRUE(strStatus.startsWith("Stopped.\n")) << strStatus.toStdString();
  SaveScreenshot(window, "tallowmere_stopped.png");
  // Whatever stands in the folder is complete: 12 s each.
  for (const QString& strName : QDir(GetWorkFolder()).entryList(QDir::Files | QDir::Hidden)) {
    EXPECT_TRUE(strStatus.contains("Done: ") && strStatus.contains(strName))
        << strName.toStdString();
    const test::Pcm decoded = DecodeMp3(GetWorkFolder() + "/" + strName, dir.File("decoded.wav"));
    EXPECT_NEAR(static_cast<double>(decoded.Frames()) / decoded.nRate, 12.0, 0.1)
        << strName.toStdString();
  }
  window.close();
}

}  // namespace
}  // namespace zdx
