// Several files at once, without a screen: dropped or chosen together, they convert side by side
// into the output folder; the status line names the file, the bar shows the whole queue, one box
// at the end lists what failed, and Stop cancels the rest.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "app/known_folders.h"
#include "app/main_window.h"
#include "app/queue_converter.h"
#include "app/quillon_host.h"
#include "app/xp_progress_bar.h"
#include "tests/support/app_ui.h"
#include "tests/support/damage.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

QString Q(const std::string& str) {
  return QString::fromStdString(str);
}

// Answers every message box as soon as it shows, keeping what each said.
class CMessageRecorder {
 public:
  struct SMessage {
    QString strText;
    QMessageBox::Icon icon;
    QString strStatus;  // the status line while the box was up
    int nProgress;
  };
  explicit CMessageRecorder(CMainWindow& window) {
    QObject::connect(&m_timer, &QTimer::timeout, [this, &window]() {
      auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!pBox || !pBox->isVisible()) return;
      m_messages.push_back({pBox->text(), pBox->icon(),
                            window.findChild<QLabel*>("lblStatus")->text(),
                            window.findChild<XP_ProgressBar*>("prgCompression")->Value()});
      pBox->accept();
    });
    m_timer.start(10);
  }
  std::vector<SMessage> m_messages;

 private:
  QTimer m_timer;
};

class QueueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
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
    QDir(GetWorkFolder()).removeRecursively();
    m_pWindow = std::make_unique<CMainWindow>();
    m_pQueue = m_pWindow->findChild<CQueueConverter*>("Queue");
    ASSERT_NE(m_pQueue, nullptr);
    QObject::connect(m_pWindow.get(), &CMainWindow::StatusChanged,
                     [this](const QString& strStatus) { m_statuses.push_back(strStatus); });
    QObject::connect(Child<XP_ProgressBar>("prgCompression"), &XP_ProgressBar::ValueChanged,
                     [this](int nValue) { m_values.push_back(nValue); });
  }
  void TearDown() override { m_pWindow.reset(); }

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
  void Drop(const std::vector<std::string>& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& strFile : files) urls.push_back(QUrl::fromLocalFile(Q(strFile)));
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_pWindow.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_pWindow.get(), &drop);
  }
  // Stereo music at 44.1 kHz, written by ffmpeg where it is installed, else by the test's writer.
  std::string MakeGood(const std::string& strName, double fSeconds) {
    const std::string strPath = m_dir.File(strName);
    if (test::HaveProgram("ffmpeg") &&
        test::RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i 'sine=frequency=330:duration=" +
                         std::to_string(fSeconds) + "' -ac 2 -ar 44100 -c:a pcm_s16le '" + strPath +
                         "'") == 0)
      return strPath;
    test::WriteWav(strPath, test::MakeMusic(44100, static_cast<size_t>(fSeconds * 44100), 2));
    return strPath;
  }
  // Mono 22.05 kHz: the conversion resamples and doubles the channel.
  std::string MakeMono(const std::string& strName, double fSeconds) {
    const std::string strPath = m_dir.File(strName);
    test::WriteWav(strPath, test::MakeSines(22050, static_cast<size_t>(fSeconds * 22050), {440.0}));
    return strPath;
  }
  // A WAV whose RIFF header was overwritten: no audio this library reads.
  std::string MakeDamaged(const std::string& strName) {
    const std::string strGood = MakeMono("source-of-" + strName, 1.0);
    const std::string strPath = m_dir.File(strName);
    test::WriteBytes(strPath, test::FlipBytes(test::ReadBytes(strGood), 0, 16));
    return strPath;
  }
  static bool Mp3EncoderMissing() {
    test::TempDir dir;
    test::WriteWav(dir.File("probe.wav"), test::MakeSines(44100, 4410, {440.0}));
    CQuillonHost probe;
    probe.SetInputFile(Q(dir.File("probe.wav")));
    probe.SetOutputFile(Q(dir.File("probe.mp3")));
    if (probe.ConvertToMp3(44100, 2, 128, false)) {
      EXPECT_TRUE(QTest::qWaitFor([&]() { return !probe.IsBusy(); }, 60000));
      return false;
    }
    return probe.JobErrorDesc() == "Unable to initialize MP3 system.";
  }
  // Seconds of audio in an MP3, by ffmpeg where installed (an independent decoder), else by the
  // library.
  double DecodedSeconds(const QString& strMp3) {
    test::Pcm pcm = test::FfmpegDecode(strMp3.toStdString(), m_dir);
    if (pcm.samples.empty()) {
      CQuillonHost decoder;
      decoder.SetInputFile(strMp3);
      decoder.SetOutputFile(Q(m_dir.File("decoded.wav")));
      EXPECT_TRUE(decoder.ConvertToWav(44100, 2, 16)) << decoder.JobErrorDesc().toStdString();
      EXPECT_TRUE(QTest::qWaitFor([&]() { return !decoder.IsBusy(); }, 60000));
      pcm = test::ReadWav(m_dir.File("decoded.wav"));
    }
    EXPECT_EQ(pcm.nChannels, 2);
    return pcm.nRate ? static_cast<double>(pcm.Frames()) / pcm.nRate : 0.0;
  }

  static inline test::TempDir* s_pHome = nullptr;
  test::TempDir m_dir;
  std::unique_ptr<CMainWindow> m_pWindow;
  CQueueConverter* m_pQueue = nullptr;
  std::vector<QString> m_statuses;
  std::vector<int> m_values;
};

TEST_F(QueueTest, DroppedFilesConvertTogetherAndOneBoxNamesTheBadOne) {
  if (Mp3EncoderMissing()) GTEST_SKIP() << "no MP3 encoder";
  // The bad file comes last: on two cores it starts (and fails) while the long one still runs,
  // on more all three start at once. Either way its error must not become the others' outcome.
  const std::string strLong = MakeGood("long.wav", 2.0);
  const std::string strShort = MakeMono("short.wav", 1.0);
  const std::string strBad = MakeDamaged("broken.wav");
  Drop({strLong, strShort, strBad});
  // The window shows the first file, as if it alone had been chosen; the preview works on it.
  EXPECT_EQ(Text("txtInput"), Q(strLong));
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/long-56k.mp3");
  EXPECT_EQ(Text("lblEstimatedSize").toStdString(), "15kb");  // 2000 ms x 7.854 / 1024

  CMessageRecorder messages(*m_pWindow);
  Child<QAbstractButton>("cmdConvert")->click();
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !messages.m_messages.empty(); }, 60000));
  EXPECT_FALSE(m_pQueue->IsRunning());
  QApplication::processEvents();

  // One box, a warning naming the bad file and why, and nothing of the good ones.
  ASSERT_EQ(messages.m_messages.size(), 1u);
  const CMessageRecorder::SMessage& box = messages.m_messages[0];
  EXPECT_EQ(box.icon, QMessageBox::Warning);
  EXPECT_TRUE(box.strText.startsWith("Compression failed for 1 of 3 files.\n\nbroken.wav: "))
      << box.strText.toStdString();
  EXPECT_TRUE(box.strText.contains("Input file has invalid or unrecognizable header."))
      << box.strText.toStdString();
  EXPECT_FALSE(box.strText.contains("long")) << box.strText.toStdString();
  EXPECT_FALSE(box.strText.contains("short")) << box.strText.toStdString();
  EXPECT_EQ(box.nProgress, 100);  // the bar returns to 0 only after the box
  EXPECT_TRUE(box.strStatus.startsWith("File ")) << box.strStatus.toStdString();

  // The status line named the lowest running file (which one ends first is up to the cores) and
  // never the bad one, which did not run.
  ASSERT_GE(m_statuses.size(), 2u);
  EXPECT_EQ(m_statuses.front().toStdString(), "File 1 of 3: long-56k.mp3");
  for (size_t i = 1; i + 1 < m_statuses.size(); ++i)
    EXPECT_TRUE(m_statuses[i] == "File 2 of 3: short-56k.mp3") << m_statuses[i].toStdString();
  EXPECT_EQ(m_statuses.back().toStdString(), "");
  ASSERT_GE(m_values.size(), 3u);
  EXPECT_TRUE(std::is_sorted(m_values.begin(), m_values.end() - 1)) << "progress went back";
  EXPECT_EQ(m_values.end()[-2], 100);
  EXPECT_EQ(m_values.back(), 0);
  EXPECT_EQ(Text("lblStatus").toStdString(), "");

  // The good two are MP3 of their length in the output folder; the bad one left nothing.
  const QString strFolder = GetWorkFolder();
  EXPECT_NEAR(DecodedSeconds(strFolder + "/long-56k.mp3"), 2.0, 0.1);
  EXPECT_NEAR(DecodedSeconds(strFolder + "/short-56k.mp3"), 1.0, 0.1);
  EXPECT_EQ(QDir(strFolder).entryList(QDir::Files | QDir::Hidden),
            QStringList({"long-56k.mp3", "short-56k.mp3"}));
}

TEST_F(QueueTest, ChosenTogetherInTheDialogAllSucceedWithTheOneFileMessage) {
  if (Mp3EncoderMissing()) GTEST_SKIP() << "no MP3 encoder";
  const std::string strA = MakeMono("a.wav", 1.0);
  const std::string strB = MakeGood("b.wav", 1.0);
  test::WhenModal<QFileDialog>([&](QFileDialog* pDialog) {
    EXPECT_EQ(pDialog->fileMode(), QFileDialog::ExistingFiles);
    pDialog->setDirectory(Q(m_dir.Path().string()));
    test::TypeIntoFileDialog(pDialog, "\"a.wav\" \"b.wav\"");
  });
  Child<QAbstractButton>("cmdInput")->click();
  EXPECT_EQ(Text("txtInput"), Q(strA));

  CMessageRecorder messages(*m_pWindow);
  Child<QAbstractButton>("cmdConvert")->click();
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !messages.m_messages.empty(); }, 60000));
  QApplication::processEvents();
  ASSERT_EQ(messages.m_messages.size(), 1u);
  EXPECT_EQ(messages.m_messages[0].strText.toStdString(), "Compression completed.");
  EXPECT_EQ(messages.m_messages[0].icon, QMessageBox::Information);
  EXPECT_TRUE(QFile::exists(GetWorkFolder() + "/a-56k.mp3"));
  EXPECT_TRUE(QFile::exists(GetWorkFolder() + "/b-56k.mp3"));

  // One file chosen afterwards is one file again: Convert writes only its output.
  QFile::remove(GetWorkFolder() + "/b-56k.mp3");
  m_pWindow->InputFileChosen(Q(strA));
  Child<QAbstractButton>("cmdConvert")->click();
  ASSERT_TRUE(QTest::qWaitFor([&]() { return messages.m_messages.size() == 2; }, 60000));
  EXPECT_EQ(messages.m_messages[1].strText.toStdString(), "Compression completed.");
  EXPECT_FALSE(QFile::exists(GetWorkFolder() + "/b-56k.mp3"));
}

TEST_F(QueueTest, StopCancelsTheRunningFilesAndStartsNoMore) {
  if (Mp3EncoderMissing()) GTEST_SKIP() << "no MP3 encoder";
  const int nParallel = std::max(1, QThread::idealThreadCount());
  std::vector<std::string> files;
  for (int i = 0; i <= nParallel; ++i)
    files.push_back(MakeMono("song" + std::to_string(i) + ".wav", 2.0));
  Drop(files);

  // The first report of a running file holds its worker: the files started are certainly running.
  bool bStopped = false;
  QObject::connect(Child<XP_ProgressBar>("prgCompression"), &XP_ProgressBar::ValueChanged, [&]() {
    if (bStopped || !m_pQueue->IsRunning()) return;
    bStopped = true;
    Child<QAbstractButton>("cmdConvertStopPreview")->click();
  });
  CMessageRecorder messages(*m_pWindow);
  Child<QAbstractButton>("cmdConvert")->click();
  ASSERT_TRUE(QTest::qWaitFor([&]() { return bStopped; }, 60000));
  EXPECT_FALSE(m_pQueue->IsRunning());
  // Every instance of the queue goes once its events have returned.
  EXPECT_TRUE(
      QTest::qWaitFor([&]() { return m_pQueue->findChildren<CQuillonHost*>().isEmpty(); }, 60000));
  EXPECT_TRUE(messages.m_messages.empty()) << messages.m_messages[0].strText.toStdString();
  EXPECT_EQ(Text("lblStatus").toStdString(), "");
  EXPECT_EQ(Child<XP_ProgressBar>("prgCompression")->Value(), 0);
  // The last file was waiting for a free core: it never started.
  EXPECT_FALSE(QFile::exists(GetWorkFolder() + "/song" + QString::number(nParallel) + "-56k.mp3"));
}

TEST_F(QueueTest, ClosingTheWindowStopsTheQueueWithoutAMessage) {
  if (Mp3EncoderMissing()) GTEST_SKIP() << "no MP3 encoder";
  Drop({MakeMono("one.wav", 2.0), MakeMono("two.wav", 2.0), MakeMono("three.wav", 2.0)});
  bool bClosed = false;
  QObject::connect(Child<XP_ProgressBar>("prgCompression"), &XP_ProgressBar::ValueChanged, [&]() {
    if (bClosed || !m_pQueue->IsRunning()) return;
    bClosed = true;
    m_pWindow->close();
  });
  CMessageRecorder messages(*m_pWindow);
  Child<QAbstractButton>("cmdConvert")->click();
  ASSERT_TRUE(QTest::qWaitFor([&]() { return bClosed; }, 60000));
  EXPECT_FALSE(m_pQueue->IsRunning());
  EXPECT_TRUE(
      QTest::qWaitFor([&]() { return m_pQueue->findChildren<CQuillonHost*>().isEmpty(); }, 60000));
  EXPECT_TRUE(messages.m_messages.empty()) << messages.m_messages[0].strText.toStdString();
}

// The window goes away in the middle of a queue: its instances stop and wait for their workers,
// and nothing is reported to the window being destroyed.
TEST_F(QueueTest, DestroyingTheWindowWhileAQueueRunsEndsCleanly) {
  if (Mp3EncoderMissing()) GTEST_SKIP() << "no MP3 encoder";
  Drop({MakeMono("one.wav", 2.0), MakeMono("two.wav", 2.0), MakeMono("three.wav", 2.0)});
  Child<QAbstractButton>("cmdConvert")->click();
  EXPECT_TRUE(m_pQueue->IsRunning());
  ASSERT_TRUE(QTest::qWaitFor([&]() { return m_values.size() > 1; }, 60000));
  m_pWindow.reset();
  QApplication::processEvents();
}

}  // namespace
}  // namespace zdx
