// The whole application on a real X server (Xvfb, the xcb platform) with the null sound device:
// choose an input through the dialog, Convert, watch the status line and the progress bar, dismiss
// "Compression completed.", decode the MP3; then play and stop a preview. A screenshot of the
// window is kept under build/artifacts/.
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
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include "app/known_folders.h"
#include "app/main_window.h"
#include "app/quillon_host.h"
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
  EXPECT_TRUE(QTest::qWaitFor([&]() { return !control.IsBusy(); }, 60000));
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

TEST_F(EndToEndTest, ConvertWithProgressThenPreviewPlayAndStop) {
  test::TempDir dir;
  {
    test::WriteWav(dir.File("probe.wav"), test::MakeSines(44100, 4410, {440.0}));
    QString strReason;
    if (!ConvertAlone(dir.File("probe.wav"), dir.File("probe.mp3"), true, &strReason) &&
        strReason == "Unable to initialize MP3 system.")
      GTEST_SKIP() << "no MP3 encoder: " << strReason.toStdString();
  }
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
                       SaveGrab(window, "tallowmere_progress.png");
                       bGrabbed = true;
                     }
                   });

  // Choose the input through the open dialog, and 128 kbit/s from the list.
  test::WhenModal<QFileDialog>([&](QFileDialog* pDialog) {
    EXPECT_EQ(pDialog->windowTitle().toStdString(), "Choose input audio file");
    test::TypeIntoFileDialog(pDialog, Q(strInput));
  });
  QTest::mouseClick(Child<QAbstractButton>(window, "cmdInput"), Qt::LeftButton);
  auto* pCombo = Child<QComboBox>(window, "cboBitrate");
  pCombo->setCurrentIndex(11);
  emit pCombo->activated(11);
  const QString strOutput = GetWorkFolder() + "/concert128k.mp3";
  ASSERT_EQ(Child<QLineEdit>(window, "txtOutput")->text(), strOutput);
  EXPECT_EQ(Child<QLabel>(window, "lblEstimatedSize")->text().toStdString(), "141kb");

  // Convert; the completion box comes while the handler of the end event runs.
  QString strStatusAtEnd;
  int nValueAtEnd = -1;
  bool bCompleted = false;
  test::WhenModal<QMessageBox>([&](QMessageBox* pBox) {
    EXPECT_EQ(pBox->text().toStdString(), "Compression completed.");
    EXPECT_EQ(pBox->icon(), QMessageBox::Information);
    strStatusAtEnd = Child<QLabel>(window, "lblStatus")->text();
    nValueAtEnd = Child<XP_ProgressBar>(window, "prgCompression")->Value();
    SaveScreenshot(window, "tallowmere_converting.png");
    QTest::mouseClick(pBox->button(QMessageBox::Ok), Qt::LeftButton);
    bCompleted = true;
  });
  QTest::mouseClick(Child<QAbstractButton>(window, "cmdConvert"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&]() { return bCompleted; }, 120000)) << "no completion message";
  QApplication::processEvents();

  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front().toStdString(), "Converting...");
  EXPECT_EQ(statuses.back().toStdString(), "");
  EXPECT_TRUE(std::count(statuses.begin(), statuses.end(), "Converting...100%") == 1);
  EXPECT_EQ(strStatusAtEnd.toStdString(), "Converting...100%");
  EXPECT_EQ(nValueAtEnd, 100);  // reset only after the box was closed
  EXPECT_EQ(Child<XP_ProgressBar>(window, "prgCompression")->Value(), 0);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end() - 1)) << "progress went back";
  EXPECT_GE(values.size(), 3u);
  EXPECT_EQ(Child<QLabel>(window, "lblStatus")->text().toStdString(), "");

  // The MP3 exists and decodes to about 8 s of stereo sound.
  ASSERT_TRUE(QFile::exists(strOutput));
  const test::Pcm decoded = DecodeMp3(strOutput, dir.File("decoded.wav"));
  EXPECT_EQ(decoded.nChannels, 2);
  EXPECT_EQ(decoded.nRate, 44100);
  EXPECT_NEAR(static_cast<double>(decoded.Frames()) / 44100.0, 8.0, 0.1);
  float fPeak = 0.0f;
  for (float fSample : decoded.samples) fPeak = std::max(fPeak, std::abs(fSample));
  EXPECT_GT(fPeak, 0.1f) << "the MP3 holds silence";

  // Preview: convert the first 5 s into the scratch file, then play it in a loop until Stop.
  statuses.clear();
  QTest::mouseClick(Child<QAbstractButton>(window, "cmdConvertPlayPreview"), Qt::LeftButton);
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses.front().toStdString(), "Creating preview, please wait...");
  EXPECT_EQ(statuses.back().toStdString(), "");
  EXPECT_TRUE(QFile::exists(GetPreviewScratchFile()));
  EXPECT_FALSE(pCombo->isEnabled());  // the rate cannot change while the preview plays
  // It plays: the position moves (the null device keeps real time).
  auto* pPreview = window.findChild<CQuillonHost*>("Preview");
  ASSERT_NE(pPreview, nullptr);
  int nPosition = 0;
  QObject::connect(pPreview, &CQuillonHost::PlayPosition, [&](int nMs) { nPosition = nMs; });
  EXPECT_TRUE(QTest::qWaitFor([&]() { return nPosition > 0; }, 60000))
      << "the preview does not play";
  SaveScreenshot(window, "tallowmere.png");
  QTest::mouseClick(Child<QAbstractButton>(window, "cmdConvertStopPreview"), Qt::LeftButton);
  EXPECT_TRUE(pCombo->isEnabled());

  window.close();
}

}  // namespace
}  // namespace zdx
