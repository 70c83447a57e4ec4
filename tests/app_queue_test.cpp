// Several files at once, without a screen: dropped or chosen together, they convert side by side
// into the output folder; the status line names the file, the bar shows the whole queue, one box
// at the end lists what failed and what was written, and Stop cancels the rest, leaving nothing cut
// short. MP3s already as asked are copied, and outputs keep their inputs' dates.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QComboBox>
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
#include "app/status_area.h"
#include "app/window_logic.h"
#include "app/xp_progress_bar.h"
#include "tests/support/app_ui.h"
#include "tests/support/damage.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

QString Q(const std::string& str) {
  return QString::fromStdString(str);
}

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
    QFile::remove(Q((s_pHome->Path() / ".config/Tallowmere/Tallowmere.conf").string()));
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
  QString Status() { return Child<CStatusArea>("lblStatus")->Message(); }
  void Drop(const std::vector<std::string>& files) {
    QStringList paths;
    for (const std::string& strFile : files) paths.push_back(Q(strFile));
    ASSERT_TRUE(test::DropPaths(m_pWindow.get(), paths));
  }
  // The status line and the bar while a box is up.
  void Look(test::CMessageRecorder& messages) {
    messages.m_look = [this]() {
      return Status() + "|" + QString::number(Child<XP_ProgressBar>("prgCompression")->Value());
    };
  }
  void WaitIdle() {
    EXPECT_TRUE(QTest::qWaitFor(
        [&]() {
          return !m_pQueue->IsRunning() && m_pQueue->findChildren<CQuillonHost*>().isEmpty();
        },
        60000));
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
      probe.WaitUntilIdle();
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
      decoder.WaitUntilIdle();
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
  // The bad one is known at once: its header is no audio. The window shows the first file; the
  // preview works on it.
  EXPECT_TRUE(
      Status().startsWith("Not converted: broken.wav: Input file has invalid or "
                          "unrecognizable header."))
      << Status().toStdString();
  EXPECT_EQ(Text("txtInput"), Q(strLong));
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/long-56k.mp3");
  EXPECT_EQ(Text("lblInputInfo").toStdString(), "2 files, 0:03 in all");

  // A rate chosen before Convert names every output the same way.
  auto* pCombo = Child<QComboBox>("cboBitrate");
  pCombo->setCurrentIndex(pCombo->findText("128 kbit/s"));
  emit pCombo->activated(pCombo->currentIndex());
  EXPECT_EQ(Text("txtOutput"), GetWorkFolder() + "/long-128k.mp3");

  // Now the bad one joins the queue (its name was refused, the file is changed afterwards).
  const std::string strGoodThenBad = MakeMono("later.wav", 1.0);
  m_pWindow->InputFilesAdded({Q(strGoodThenBad)});
  test::WriteBytes(strGoodThenBad, test::ReadBytes(strBad));

  test::CMessageRecorder messages;
  Look(messages);
  Child<QAbstractButton>("cmdConvert")->click();
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !messages.m_messages.empty(); }, 60000));
  WaitIdle();

  // One box, a warning naming the bad file and why, then what was written.
  const QString strFolder = GetWorkFolder();
  const auto Size = [&](const char* pszName) {
    return FormatSize(QFileInfo(strFolder + "/" + pszName).size());
  };
  ASSERT_EQ(messages.m_messages.size(), 1u);
  const test::CMessageRecorder::SMessage& box = messages.m_messages[0];
  EXPECT_EQ(box.icon, QMessageBox::Warning);
  EXPECT_TRUE(box.strText.startsWith("Compression failed for 1 of 3 files.\n\nlater.wav: "))
      << box.strText.toStdString();
  EXPECT_TRUE(box.strText.endsWith("\n\nDone: long-128k.mp3 (" + Size("long-128k.mp3") +
                                   "), short-128k.mp3 (" + Size("short-128k.mp3") + ")"))
      << box.strText.toStdString();
  EXPECT_EQ(box.buttons, QStringList({"OK", "Open folder"}));
  // The status area has the end already; the bar returns to 0 only after the box.
  const QString strEnd = "Done: 2 of 3 files (" +
                         FormatSize(QFileInfo(strFolder + "/long-128k.mp3").size() +
                                    QFileInfo(strFolder + "/short-128k.mp3").size()) +
                         ")\nFailed: 1 file";
  EXPECT_EQ(box.strSeen, strEnd + "|100");
  EXPECT_EQ(Status(), strEnd);

  // The status line named the lowest running file (which one ends first is up to the cores) and
  // never the bad one, which did not run.
  std::vector<QString> running;
  for (const QString& strStatus : m_statuses)
    if (strStatus.startsWith("File ")) running.push_back(strStatus);
  ASSERT_GE(running.size(), 1u);
  EXPECT_EQ(running.front().toStdString(), "File 1 of 3: long-128k.mp3");
  for (size_t i = 1; i < running.size(); ++i)
    EXPECT_TRUE(running[i] == "File 2 of 3: short-128k.mp3") << running[i].toStdString();
  ASSERT_GE(m_values.size(), 3u);
  EXPECT_TRUE(std::is_sorted(m_values.begin(), m_values.end() - 1)) << "progress went back";
  EXPECT_EQ(m_values.end()[-2], 100);
  EXPECT_EQ(m_values.back(), 0);

  // The good two are MP3 of their length in the output folder; the bad one left nothing.
  EXPECT_NEAR(DecodedSeconds(strFolder + "/long-128k.mp3"), 2.0, 0.1);
  EXPECT_NEAR(DecodedSeconds(strFolder + "/short-128k.mp3"), 1.0, 0.1);
  EXPECT_EQ(QDir(strFolder).entryList(QDir::Files | QDir::Hidden),
            QStringList({"long-128k.mp3", "short-128k.mp3"}));
}

TEST_F(QueueTest, ChosenTogetherInTheDialogAllSucceedAndTheBoxNamesEach) {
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

  test::CMessageRecorder messages;
  Child<QAbstractButton>("cmdConvert")->click();
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !messages.m_messages.empty(); }, 60000));
  WaitIdle();
  const QString strA56 = GetWorkFolder() + "/a-56k.mp3", strB56 = GetWorkFolder() + "/b-56k.mp3";
  ASSERT_EQ(messages.m_messages.size(), 1u);
  EXPECT_EQ(messages.m_messages[0].strText,
            "Done: a-56k.mp3 (" + FormatSize(QFileInfo(strA56).size()) + "), b-56k.mp3 (" +
                FormatSize(QFileInfo(strB56).size()) + ")");
  EXPECT_EQ(messages.m_messages[0].icon, QMessageBox::Information);
  EXPECT_TRUE(Status().startsWith("Done: 2 files (")) << Status().toStdString();

  // One file chosen afterwards is one file again: Convert writes only its output.
  QFile::remove(strB56);
  m_pWindow->InputFileChosen(Q(strA));
  Child<QAbstractButton>("cmdConvert")->click();
  ASSERT_TRUE(QTest::qWaitFor([&]() { return messages.m_messages.size() == 2; }, 60000));
  EXPECT_TRUE(messages.m_messages[1].strText.startsWith("Done: a-56k.mp3 ("));
  EXPECT_FALSE(QFile::exists(strB56));
}

// Stop, pressed while the first files convert: those stop and leave nothing cut short (a file that
// was at an output stays as it was), the one waiting never starts, and the status area tells each.
TEST_F(QueueTest, StopEndsTheRunningFilesCleanlyAndStartsNoMore) {
  if (Mp3EncoderMissing()) GTEST_SKIP() << "no MP3 encoder";
  const int nParallel = std::max(1, QThread::idealThreadCount());
  std::vector<std::string> files;
  for (int i = 0; i <= nParallel; ++i)
    files.push_back(MakeMono("song" + std::to_string(i) + ".wav", 8.0));
  Drop(files);
  const QString strFolder = GetWorkFolder();
  test::WriteBytes((strFolder + "/song0-56k.mp3").toStdString(), {'o', 'l', 'd'});

  bool bStopped = false;
  QObject::connect(Child<XP_ProgressBar>("prgCompression"), &XP_ProgressBar::ValueChanged, [&]() {
    if (bStopped || !m_pQueue->IsRunning() ||
        m_pQueue->findChildren<CQuillonHost*>().size() < static_cast<qsizetype>(nParallel))
      return;
    bStopped = true;
    Child<QAbstractButton>("cmdConvertStopPreview")->click();
  });
  test::CMessageRecorder messages;
  Child<QAbstractButton>("cmdConvert")->click();
  ASSERT_TRUE(QTest::qWaitFor([&]() { return bStopped; }, 60000));
  WaitIdle();
  EXPECT_TRUE(messages.m_messages.empty()) << messages.m_messages[0].strText.toStdString();
  EXPECT_EQ(Child<XP_ProgressBar>("prgCompression")->Value(), 0);
  // The first kept its earlier file, the other running ones left nothing; the last never ran.
  EXPECT_EQ(test::ReadBytes((strFolder + "/song0-56k.mp3").toStdString()),
            std::vector<uint8_t>({'o', 'l', 'd'}));
  EXPECT_EQ(QDir(strFolder).entryList(QDir::Files | QDir::Hidden), QStringList({"song0-56k.mp3"}));
  QString strStopped = "Stopped: song0-56k.mp3 (the earlier file is kept)";
  for (int i = 1; i < nParallel; ++i) strStopped += QString(", song%1-56k.mp3 (removed)").arg(i);
  EXPECT_EQ(Status().toStdString(),
            ("Stopped.\n" + strStopped + "\nNot started: 1 file").toStdString());
  EXPECT_TRUE(Child<QAbstractButton>("cmdConvert")->isEnabled());
}

// The window's queue follows the command's rule for keeping a folder in step: an MP3 already at
// or below the bit rate is copied as it is (re-encoding it would only lose more), one above it and
// a WAV are encoded, and every output takes its input's modification time to the nanosecond.
TEST_F(QueueTest, AnMp3AtOrBelowTheBitRateIsCopiedAndEveryOutputKeepsItsInputsDate) {
  if (Mp3EncoderMissing() || !test::HaveProgram("lame")) GTEST_SKIP() << "no MP3 encoder or lame";
  struct SCase {
    const char* pszStem;
    int nLameKbps;  // 0: the WAV itself
    bool bCopied;
  };
  // The window asks for 56 kbit/s at 44.1 kHz stereo; the names keep the queue's order.
  const SCase cases[] = {
      {"a-below", 48, true}, {"b-equal", 56, true}, {"c-above", 128, false}, {"music", 0, false}};
  const std::string strWav = MakeGood("music.wav", 2.0);
  std::vector<std::string> inputs;
  const timespec kDate = {978350400, 123456789};  // 2001-01-01, with a fraction to keep
  for (const SCase& c : cases) {
    std::string strInput = strWav;
    if (c.nLameKbps > 0) {
      strInput = m_dir.File(std::string(c.pszStem) + ".mp3");
      ASSERT_EQ(
          test::RunCommand("lame --quiet --cbr --resample 44.1 -b " + std::to_string(c.nLameKbps) +
                           " '" + strWav + "' '" + strInput + "'"),
          0);
    }
    const timespec times[2] = {kDate, kDate};
    ASSERT_EQ(utimensat(AT_FDCWD, strInput.c_str(), times, 0), 0);
    inputs.push_back(strInput);
  }
  Drop(inputs);
  test::CMessageRecorder messages;
  Child<QAbstractButton>("cmdConvert")->click();
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !messages.m_messages.empty(); }, 60000));
  WaitIdle();

  QStringList done;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SCase& c = cases[i];
    SCOPED_TRACE(c.pszStem);
    const std::string strOutput = (GetWorkFolder() + "/" + c.pszStem + "-56k.mp3").toStdString();
    const std::vector<uint8_t> output = test::ReadBytes(strOutput);
    ASSERT_FALSE(output.empty());
    if (c.bCopied) {
      EXPECT_TRUE(output == test::ReadBytes(inputs[i])) << "encoded, not copied";
    } else {
      EXPECT_LT(output.size(), test::ReadBytes(inputs[i]).size());
      EXPECT_NEAR(DecodedSeconds(Q(strOutput)), 2.0, 0.1);
    }
    struct stat st {};
    ASSERT_EQ(stat(strOutput.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kDate.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, kDate.tv_nsec);
    done.push_back(QString(c.pszStem) + "-56k.mp3 (" + (c.bCopied ? "copied, " : "") +
                   FormatSize(static_cast<int64_t>(output.size())) + ")");
  }
  ASSERT_EQ(messages.m_messages.size(), 1u);
  EXPECT_EQ(messages.m_messages[0].strText.toStdString(),
            ("Done: " + done.join(", ")).toStdString());
}

TEST_F(QueueTest, ClosingTheWindowAsksThenStopsTheQueueWithoutAnotherMessage) {
  if (Mp3EncoderMissing()) GTEST_SKIP() << "no MP3 encoder";
  Drop({MakeMono("one.wav", 4.0), MakeMono("two.wav", 4.0), MakeMono("three.wav", 4.0)});
  bool bClosed = false;
  QObject::connect(Child<XP_ProgressBar>("prgCompression"), &XP_ProgressBar::ValueChanged, [&]() {
    if (bClosed || !m_pQueue->IsRunning()) return;
    bClosed = true;
    m_pWindow->close();
  });
  test::CMessageRecorder messages([](QMessageBox* pBox) { return pBox->button(QMessageBox::Yes); });
  Child<QAbstractButton>("cmdConvert")->click();
  ASSERT_TRUE(QTest::qWaitFor([&]() { return bClosed; }, 60000));
  WaitIdle();
  ASSERT_EQ(messages.m_messages.size(), 1u);
  EXPECT_EQ(messages.m_messages[0].strText.toStdString(),
            "A conversion is running. Stop it and close?");
  EXPECT_EQ(QDir(GetWorkFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The window goes away in the middle of a queue: its instances stop and wait for their workers,
// nothing is reported to the window being destroyed, and no file is left cut short.
TEST_F(QueueTest, DestroyingTheWindowWhileAQueueRunsEndsCleanly) {
  if (Mp3EncoderMissing()) GTEST_SKIP() << "no MP3 encoder";
  Drop({MakeMono("one.wav", 4.0), MakeMono("two.wav", 4.0), MakeMono("three.wav", 4.0)});
  Child<QAbstractButton>("cmdConvert")->click();
  EXPECT_TRUE(m_pQueue->IsRunning());
  ASSERT_TRUE(QTest::qWaitFor([&]() { return m_values.size() > 1; }, 60000));
  m_pWindow.reset();
  QApplication::processEvents();
  // What stands in the folder was finished before the end: whole files only.
  for (const QString& strName : QDir(GetWorkFolder()).entryList(QDir::Files | QDir::Hidden))
    EXPECT_NEAR(DecodedSeconds(GetWorkFolder() + "/" + strName), 4.0, 0.1) << strName.toStdString();
}

}  // namespace
}  // namespace zdx
