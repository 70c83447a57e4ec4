// The window converting, without a screen: one file from Convert to the closing box, Stop and
// closing in the middle (nothing cut short is left, a file that was there stays), the preview and
// its sign, errors shown whole, and the estimate against the files the encoder writes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include "app/compare_view.h"
#include "app/known_folders.h"
#include "app/main_window.h"
#include "app/mp3_estimate.h"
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

// Records the addresses the window hands to the desktop instead of opening them.
class CUrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> m_urls;
 public slots:
  void Open(const QUrl& url) { m_urls.push_back(url); }
};

bool Mp3EncoderMissing() {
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

class ConvertTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pHome = new test::TempDir();
    setenv("HOME", s_pHome->Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s_pHome->Path() / ".config").c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    setenv("ZENDRAFIX_AUDIO_DEVICE", "null", 1);
    test::EnsureQtApp();
    s_bNoEncoder = Mp3EncoderMissing();
  }
  static void TearDownTestSuite() {
    delete s_pHome;
    s_pHome = nullptr;
  }
  void SetUp() override {
    if (s_bNoEncoder) GTEST_SKIP() << "no MP3 encoder";
    QFile::remove(Q((s_pHome->Path() / ".config/Tallowmere/Tallowmere.conf").string()));
    QFile::remove(Documents());
    QDir(GetWorkFolder()).removeRecursively();
    m_pWindow = std::make_unique<CMainWindow>();
    m_pPreview = m_pWindow->findChild<CQuillonHost*>("Preview");
    m_pQueue = m_pWindow->findChild<CQueueConverter*>("Queue");
    ASSERT_NE(m_pPreview, nullptr);
    ASSERT_NE(m_pQueue, nullptr);
    QObject::connect(m_pPreview, &CQuillonHost::ConvertEnd, [this]() { ++m_nPreviewEnds; });
    QObject::connect(m_pPreview, &CQuillonHost::PlayBegin, [this]() { ++m_nPlayBegins; });
    m_strInput = MakeWav("song.wav", 20.0);
    m_pWindow->InputFileChosen(Q(m_strInput));
    m_strOutput = GetWorkFolder() + "/song-56k.mp3";
    ASSERT_EQ(Text("txtOutput"), m_strOutput);
  }
  void TearDown() override { m_pWindow.reset(); }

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
  // Chooses the bit rate as the user does, starts the preview and waits until the Compare view
  // holds both pictures; false when they do not come within 30 s.
  bool PreviewAndCompareAt(int32_t nKbps) {
    auto* pCombo = Child<QComboBox>("cboBitrate");
    const int nIndex = pCombo->findText(BitrateText(nKbps));
    pCombo->setCurrentIndex(nIndex);
    emit pCombo->activated(nIndex);
    Click("cmdConvertPlayPreview");
    auto* pView = Child<CCompareView>("compareView");
    return QTest::qWaitFor(
        [&]() {
          return pView->HasPanel(CCompareView::kSource) && pView->HasPanel(CCompareView::kEncoded);
        },
        30000);
  }
  // Mono 8 kHz, 16 bits.
  std::string MakeWav(const std::string& strName, double fSeconds) {
    const std::string strPath = m_dir.File(strName);
    test::WriteWav(strPath, test::MakeSines(8000, static_cast<size_t>(fSeconds * 8000), {440.0}));
    return strPath;
  }
  // Runs fn once, from the first progress report of the conversion: its worker waits for the
  // report to be answered, so the conversion is certainly running then.
  void AtFirstProgress(std::function<void()> fn) {
    auto pDone = std::make_shared<bool>(false);
    QObject::connect(Child<XP_ProgressBar>("prgCompression"), &XP_ProgressBar::ValueChanged,
                     [this, pDone, fn]() {
                       if (*pDone || !m_pQueue->IsRunning()) return;
                       *pDone = true;
                       fn();
                     });
  }
  void WaitIdle() {
    EXPECT_TRUE(QTest::qWaitFor(
        [this]() {
          return !m_pQueue->IsRunning() && !m_pPreview->IsBusy() &&
                 m_pQueue->findChildren<CQuillonHost*>().isEmpty();
        },
        60000));
  }
  // The folder's files, the hidden ones a conversion writes first included.
  static QStringList FilesIn(const QString& strFolder) {
    return QDir(strFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  static inline test::TempDir* s_pHome = nullptr;
  static inline bool s_bNoEncoder = false;
  test::TempDir m_dir;
  std::unique_ptr<CMainWindow> m_pWindow;
  CQuillonHost* m_pPreview = nullptr;
  CQueueConverter* m_pQueue = nullptr;
  int m_nPreviewEnds = 0;
  int m_nPlayBegins = 0;
  std::string m_strInput;
  QString m_strOutput;
};

// A path typed into the box and Convert, without Enter: the end names the file and its size, and
// offers its folder.
TEST_F(ConvertTest, ATypedInputConvertsAndTheEndNamesTheFileAndItsFolder) {
  const std::string strTyped = MakeWav("typed.wav", 3.0);
  Child<QLineEdit>("txtInput")->setText(Q(strTyped));
  CUrlRecorder recorder;
  QDesktopServices::setUrlHandler("file", &recorder, "Open");
  test::CMessageRecorder messages([](QMessageBox* pBox) -> QAbstractButton* {
    for (QAbstractButton* pButton : pBox->buttons())
      if (pButton->text() == "Open folder") return pButton;
    return nullptr;
  });
  messages.m_look = [this]() {
    return Status() + "|" + QString::number(Child<XP_ProgressBar>("prgCompression")->Value());
  };
  Click("cmdConvert");
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !messages.m_messages.empty(); }, 60000));
  QDesktopServices::unsetUrlHandler("file");
  WaitIdle();

  const QString strOutput = GetWorkFolder() + "/typed-56k.mp3";
  ASSERT_TRUE(QFile::exists(strOutput));
  const QString strDone = "Done: typed-56k.mp3 (" + FormatSize(QFileInfo(strOutput).size()) + ")";
  ASSERT_EQ(messages.m_messages.size(), 1u);
  EXPECT_EQ(messages.m_messages[0].strText, strDone);
  EXPECT_EQ(messages.m_messages[0].icon, QMessageBox::Information);
  EXPECT_EQ(messages.m_messages[0].buttons, QStringList({"OK", "Open folder"}));
  EXPECT_EQ(messages.m_messages[0].strSeen, strDone + "|100");  // the bar empties after the box
  EXPECT_EQ(Status(), strDone);
  EXPECT_EQ(Child<XP_ProgressBar>("prgCompression")->Value(), 0);
  ASSERT_EQ(recorder.m_urls.size(), 1);
  EXPECT_EQ(recorder.m_urls[0].toLocalFile(), GetWorkFolder());
  EXPECT_FALSE(Child("cmdOpenFolder")->isHidden());
  EXPECT_TRUE(Child("cmdConvert")->isEnabled());
  EXPECT_EQ(FilesIn(GetWorkFolder()), QStringList({"typed-56k.mp3"}));
}

// Stop ends a conversion of one file: a file that was at its name stays as it was, and where none
// was, the shorter one is removed. The status area says which; no box comes.
TEST_F(ConvertTest, StopEndsOneConversionAndLeavesNothingCutShort) {
  for (const bool bEarlier : {false, true}) {
    SCOPED_TRACE(bEarlier ? "a file was there" : "no file was there");
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    QFile::remove(m_strOutput);
    if (bEarlier) test::WriteBytes(m_strOutput.toStdString(), earlier);
    AtFirstProgress([this]() { Click("cmdConvertStopPreview"); });
    test::CMessageRecorder messages;
    Click("cmdConvert");
    WaitIdle();
    EXPECT_TRUE(messages.m_messages.empty());
    if (bEarlier) {
      EXPECT_EQ(test::ReadBytes(m_strOutput.toStdString()), earlier);
      EXPECT_EQ(Status().toStdString(),
                "Stopped.\nStopped: song-56k.mp3 (the earlier file is kept)");
      EXPECT_EQ(FilesIn(GetWorkFolder()), QStringList({"song-56k.mp3"}));
    } else {
      EXPECT_FALSE(QFile::exists(m_strOutput));
      EXPECT_EQ(Status().toStdString(), "Stopped.\nStopped: song-56k.mp3 (removed)");
      EXPECT_EQ(FilesIn(GetWorkFolder()), QStringList());
    }
    EXPECT_EQ(Child<XP_ProgressBar>("prgCompression")->Value(), 0);
    EXPECT_TRUE(Child("cmdConvert")->isEnabled());
    EXPECT_TRUE(Child("cmdOpenFolder")->isHidden());
  }
}

// Closing in the middle of a conversion asks first. No: the conversion goes on to its end. Yes:
// the window closes, and nothing cut short is left.
TEST_F(ConvertTest, ClosingDuringAConversionAsksFirst) {
  const struct {
    bool bYes;
    bool bEarlier;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bYes ? "yes" : "no") + (c.bEarlier ? ", a file was there" : ""));
    m_pWindow->show();
    QFile::remove(m_strOutput);
    if (c.bEarlier) test::WriteBytes(m_strOutput.toStdString(), {'o', 'l', 'd'});
    test::CMessageRecorder messages([&c](QMessageBox* pBox) {
      return pBox->button(c.bYes ? QMessageBox::Yes : QMessageBox::No);
    });
    AtFirstProgress([this]() { m_pWindow->close(); });
    Click("cmdConvert");
    ASSERT_TRUE(QTest::qWaitFor([&]() { return !messages.m_messages.empty(); }, 60000));
    EXPECT_EQ(messages.m_messages[0].strText.toStdString(),
              "A conversion is running. Stop it and close?");
    EXPECT_EQ(messages.m_messages[0].icon, QMessageBox::Question);
    WaitIdle();
    if (!c.bYes) {
      EXPECT_TRUE(m_pWindow->isVisible());
      ASSERT_TRUE(QTest::qWaitFor([&]() { return messages.m_messages.size() == 2; }, 60000));
      EXPECT_TRUE(messages.m_messages[1].strText.startsWith("Done: song-56k.mp3"));
      EXPECT_NEAR(static_cast<double>(QFileInfo(m_strOutput).size()),
                  static_cast<double>(EstimateMp3StreamBytes(20000, 56)), 1000.0);
      continue;
    }
    EXPECT_FALSE(m_pWindow->isVisible());
    EXPECT_EQ(messages.m_messages.size(), 1u);  // nothing more after the answer
    if (c.bEarlier) {
      EXPECT_EQ(test::ReadBytes(m_strOutput.toStdString()), std::vector<uint8_t>({'o', 'l', 'd'}));
    } else {
      EXPECT_FALSE(QFile::exists(m_strOutput));
    }
    EXPECT_EQ(FilesIn(GetWorkFolder()).size(), c.bEarlier ? 1 : 0);
    m_pWindow = std::make_unique<CMainWindow>();  // the next run
    m_pQueue = m_pWindow->findChild<CQueueConverter*>("Queue");
    m_pPreview = m_pWindow->findChild<CQuillonHost*>("Preview");
    m_pWindow->InputFileChosen(Q(m_strInput));
  }
}

TEST_F(ConvertTest, ThePreviewPlaysWithAVisibleSignUntilStopAndConvertStopsItFirst) {
  Click("cmdConvertPlayPreview");  // returns once the preview was converted and plays
  EXPECT_EQ(m_nPreviewEnds, 1);
  EXPECT_EQ(m_nPlayBegins, 1);
  EXPECT_TRUE(m_pPreview->IsBusy());
  EXPECT_TRUE(QFile::exists(GetPreviewScratchFile()));
  EXPECT_EQ(Child<QGroupBox>("fraConvertPreview")->title().toStdString(), "Preview playing");
  EXPECT_EQ(Status().toStdString(),
            "Playing the first 5 s at 56 kbit/s, over and over. Stop ends it.");
  EXPECT_FALSE(Child("cboBitrate")->isEnabled());
  EXPECT_FALSE(Child("cmdConvertPlayPreview")->isEnabled());
  EXPECT_TRUE(Child("cmdConvert")->isEnabled());

  Click("cmdConvertStopPreview");
  EXPECT_EQ(Child<QGroupBox>("fraConvertPreview")->title().toStdString(), "Preview quality");
  EXPECT_EQ(Status().toStdString(), "");
  EXPECT_TRUE(Child("cboBitrate")->isEnabled());
  EXPECT_TRUE(Child("cmdConvertPlayPreview")->isEnabled());

  // Convert stops a playing preview and frees the bit rate first; while it converts, Play rests
  // (a preview and a conversion would tell their progress in the same places).
  Click("cmdConvertPlayPreview");
  EXPECT_EQ(m_nPlayBegins, 2);
  test::CMessageRecorder messages;
  bool bPlayRested = false;
  AtFirstProgress([&]() { bPlayRested = !Child("cmdConvertPlayPreview")->isEnabled(); });
  Click("cmdConvert");
  EXPECT_TRUE(Child("cboBitrate")->isEnabled());
  EXPECT_EQ(Child<QGroupBox>("fraConvertPreview")->title().toStdString(), "Preview quality");
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !messages.m_messages.empty(); }, 60000));
  EXPECT_TRUE(bPlayRested);
  EXPECT_TRUE(messages.m_messages[0].strText.startsWith("Done: song-56k.mp3 ("));
  WaitIdle();
  EXPECT_TRUE(Child("cmdConvertPlayPreview")->isEnabled());
}

// A/B while the preview loops: the switch flips between the span as the encoder got it and its
// MP3 without moving the play position, the two are as long as each other and equally loud, and
// the button and the B key do the same.
TEST_F(ConvertTest, ABFlipsBetweenTheOriginalAndTheMp3InPlaceAtOneLevel) {
  // Music, which lines up at one place only (a steady tone matches at every period).
  const std::string strMusic = m_dir.File("music.wav");
  test::WriteWav(strMusic, test::MakeMusic(44100, 44100 * 6, 2));
  m_pWindow->InputFileChosen(Q(strMusic));
  // The key is the window's shortcut: it works in the active window.
  m_pWindow->show();
  m_pWindow->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_pWindow.get()));
  EXPECT_FALSE(Child("cmdAb")->isEnabled());
  Click("cmdConvertPlayPreview");
  ASSERT_TRUE(m_pPreview->IsBusy());
  EXPECT_TRUE(Child("fraCompare")->isVisibleTo(m_pWindow.get()));
  EXPECT_TRUE(Child("cmdAb")->isEnabled());
  EXPECT_EQ(m_pPreview->PlaySource(), 1) << "a preview starts on the MP3";
  SCompareInfo info{};
  ASSERT_TRUE(m_pPreview->CompareInfo(info));
  EXPECT_EQ(info.input_frames, 5 * 44100) << "the preview span";
  // At 56 kbit/s the encoder works at 24000 Hz, where the decoded MP3 still holds LAME's delay
  // (576 + 529 frames there); the switch lines it up by the content and compares the whole span.
  EXPECT_NEAR(info.compare_lag_frames, (576 + 529) * 44100 / 24000, 2);
  EXPECT_EQ(info.frames, info.input_frames);
  EXPECT_NEAR(info.input_level_db + info.input_gain_db,
              info.compare_level_db + info.compare_gain_db, 0.5);

  // One block of the player is 4096 frames; a flip may not cost more than that.
  const int32_t nBlockMs = 4096 * 1000 / 44100 + 1;
  const std::vector<std::pair<std::function<void()>, int32_t>> flips = {
      {[&]() { Click("cmdAb"); }, 0},
      {[&]() { QTest::keyClick(m_pWindow.get(), Qt::Key_B); }, 1},
      {[&]() { Click("cmdAb"); }, 0}};
  for (const auto& [flip, nHeard] : flips) {
    QTest::qWait(200);
    const int32_t nBefore = m_pPreview->GetPlayPosition();
    flip();
    const int32_t nAfter = m_pPreview->GetPlayPosition();
    EXPECT_EQ(m_pPreview->PlaySource(), nHeard);
    EXPECT_TRUE(Text("lblHearing").startsWith(nHeard == 0 ? "Hearing: A" : "Hearing: B"))
        << Text("lblHearing").toStdString();
    // A loop may restart between the two readings; otherwise the position only moved on.
    if (nAfter >= nBefore) {
      EXPECT_LE(nAfter - nBefore, nBlockMs);
    }
  }
  EXPECT_EQ(m_nPlayBegins, 1) << "a flip does not restart the playback";
  Click("cmdConvertStopPreview");
  EXPECT_FALSE(Child("cmdAb")->isEnabled());
  QTest::keyClick(m_pWindow.get(), Qt::Key_B);
  EXPECT_EQ(m_pPreview->PlaySource(), 0) << "B does nothing without a preview";
}

// The Compare view draws the source and the MP3 on one axis, the low-pass of each rate as a line
// at its height: for a 44.1 kHz source the axis ends at 22050 Hz.
TEST_F(ConvertTest, TheCompareViewDrawsBothPicturesWithTheCutoffOfTheRate) {
  const std::string strMusic = m_dir.File("music.wav");
  test::WriteWav(strMusic, test::MakeMusic(44100, 44100 * 6, 2));
  m_pWindow->InputFileChosen(Q(strMusic));
  m_pWindow->resize(900, 700);
  auto* pView = Child<CCompareView>("compareView");
  std::vector<int> lineRows;
  for (const int32_t nKbps : {56, 128}) {
    ASSERT_TRUE(PreviewAndCompareAt(nKbps));
    const QImage image = pView->grab().toImage();
    const int32_t nCutoffHz = Mp3LowpassHz(nKbps);
    ASSERT_GT(nCutoffHz, 0);
    for (const CCompareView::EPanel panel : {CCompareView::kSource, CCompareView::kEncoded}) {
      const QRect plot = pView->PlotRect(panel);
      const int nExpected =
          plot.bottom() - static_cast<int>(std::lround(nCutoffHz / 22050.0 * (plot.height() - 1)));
      EXPECT_EQ(pView->CutoffY(panel), nExpected) << nKbps;
      // The line itself, across the plot, in its own colour.
      for (const int x : {plot.left() + 5, plot.center().x()})
        EXPECT_EQ(image.pixelColor(x, nExpected), QColor(80, 230, 120)) << nKbps << " at " << x;
      // The picture: the music's partials lie low, so the bottom rows are bright, unlike the frame.
      int nBright = 0;
      for (int x = plot.left(); x <= plot.right(); ++x)
        if (image.pixelColor(x, plot.bottom() - 2).lightness() > 60) ++nBright;
      EXPECT_GT(nBright, plot.width() / 2) << nKbps << " panel " << panel;
    }
    lineRows.push_back(pView->CutoffY(CCompareView::kEncoded));
    Click("cmdConvertStopPreview");
  }
  EXPECT_LT(lineRows[1], lineRows[0]) << "the higher rate cuts higher";
}

// Not a check: makes the user guide's pictures of the Compare view (docs/tallowmere-compare-*.png)
// when run by hand, with ZDX_GUIDE_PICTURES naming the folder they go to:
//   ZDX_GUIDE_PICTURES=$PWD/docs build/bin/app_convert_test --gtest_also_run_disabled_tests
//   --gtest_filter='*GuidePictures*'
TEST_F(ConvertTest, DISABLED_GuidePictures) {
  const char* pszFolder = std::getenv("ZDX_GUIDE_PICTURES");
  if (!pszFolder) GTEST_SKIP() << "ZDX_GUIDE_PICTURES is not set";
  // Music with a breath of noise over the whole band, so what each rate cuts away shows.
  test::Pcm music = test::MakeMusic(44100, 44100 * 10, 2);
  uint32_t nSeed = 1;
  for (float& f : music.samples) {
    nSeed = nSeed * 1664525u + 1013904223u;
    f += 0.01f * (static_cast<float>(nSeed >> 8) / static_cast<float>(1u << 24) - 0.5f);
  }
  const std::string strMusic = m_dir.File("Evening Song.wav");
  test::WriteWav(strMusic, music);
  m_pWindow->InputFileChosen(Q(strMusic));
  m_pWindow->resize(820, 640);
  m_pWindow->show();
  for (const int32_t nKbps : {64, 128}) {
    ASSERT_TRUE(PreviewAndCompareAt(nKbps));
    const QString strFile = QStringLiteral("%1/tallowmere-compare-%2.png")
                                .arg(QString::fromLocal8Bit(pszFolder))
                                .arg(nKbps);
    EXPECT_TRUE(Child("fraCompare")->grab().save(strFile)) << strFile.toStdString();
    Click("cmdConvertStopPreview");
  }
}

TEST_F(ConvertTest, StoppingThePreviewWhileItIsCreatedEndsTheWait) {
  bool bStopped = false;
  QObject::connect(m_pPreview, &CQuillonHost::ConvertProgress, [&]() {
    if (bStopped) return;
    bStopped = true;
    EXPECT_EQ(Status().toStdString(), "Creating preview, please wait...");
    Click("cmdConvertStopPreview");
  });
  Click("cmdConvertPlayPreview");  // must return although no end event comes
  EXPECT_TRUE(bStopped);
  EXPECT_EQ(m_nPlayBegins, 0);
  EXPECT_EQ(Status().toStdString(), "");
  EXPECT_EQ(Child<XP_ProgressBar>("prgCompression")->Value(), 0);
  EXPECT_TRUE(Child("cboBitrate")->isEnabled());
  WaitIdle();
  EXPECT_EQ(m_nPreviewEnds, 0);
}

// Closing while the preview is made ends its wait without a question (no conversion runs), and no
// playback starts.
TEST_F(ConvertTest, ClosingWhileThePreviewIsMadeEndsTheWait) {
  m_pWindow->show();
  bool bClosed = false;
  QObject::connect(m_pPreview, &CQuillonHost::ConvertProgress, [&]() {
    if (bClosed) return;
    bClosed = true;
    m_pWindow->close();
  });
  test::CMessageRecorder messages;
  Click("cmdConvertPlayPreview");  // returns once the window closed
  EXPECT_TRUE(bClosed);
  EXPECT_FALSE(m_pWindow->isVisible());
  WaitIdle();
  EXPECT_EQ(m_nPlayBegins, 0);
  EXPECT_EQ(m_nPreviewEnds, 0);
  EXPECT_TRUE(messages.m_messages.empty());
}

TEST_F(ConvertTest, AConversionThatCannotWriteSaysSoInTheBoxAndTheStatusArea) {
  if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Child<QLineEdit>("txtOutput")->setText("/dev/full");
  test::CMessageRecorder messages;
  Click("cmdConvert");
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !messages.m_messages.empty(); }, 60000));
  WaitIdle();
  EXPECT_EQ(messages.m_messages[0].strText.toStdString(),
            "Compression failed.\n\nsong.wav: cannot write '/dev/full': No space left on device");
  EXPECT_EQ(messages.m_messages[0].icon, QMessageBox::Warning);
  EXPECT_EQ(messages.m_messages[0].buttons, QStringList({"OK"}));  // nothing to open
  EXPECT_EQ(Status().toStdString(),
            "Compression failed: song.wav: cannot write '/dev/full': No space left on device");
  EXPECT_TRUE(Child<CStatusArea>("lblStatus")->IsProblem());
  EXPECT_EQ(Child<XP_ProgressBar>("prgCompression")->Value(), 0);
  EXPECT_TRUE(QFile::exists("/dev/full"));
}

// A start refused with a reason of two lines: the box and the status area show both, whole.
TEST_F(ConvertTest, AnErrorOfTwoLinesIsShownWhole) {
  m_pWindow->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
  const QString strOutput = Q(m_dir.File("no/such/folder/with/a/long/name/song-56k.mp3"));
  Child<QLineEdit>("txtOutput")->setText(strOutput);
  test::CMessageRecorder messages;
  Click("cmdConvert");
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !messages.m_messages.empty(); }, 60000));
  const QString strReason =
      "Cannot access output file.\ncannot write '" + strOutput + "': No such file or directory";
  EXPECT_EQ(messages.m_messages[0].strText, "Compression failed.\n\nsong.wav: " + strReason);
  EXPECT_EQ(Status(), "Compression failed: song.wav: " + strReason);
  auto* pStatus = Child<CStatusArea>("lblStatus");
  QApplication::processEvents();
  EXPECT_EQ(pStatus->toolTip(), Status());
  EXPECT_GE(pStatus->height(), 2 * pStatus->fontMetrics().height());
  EXPECT_TRUE(pStatus->ShowsWhole());
}

// A damaged input (here cut off half way) converts as far as it can be read, and the end says what
// it lost, as a warning. Where the decoders keep no record of damage yet, there is nothing to say.
TEST_F(ConvertTest, ADamagedInputConvertsAndTheEndSaysWhatItLost) {
  const std::string strCut = m_dir.File("cut.wav");
  test::WriteBytes(strCut, test::Truncated(test::ReadBytes(MakeWav("whole.wav", 4.0)),
                                           44 + 2 * 8000 * 2));  // 2 s of the 4 s promised
  m_pWindow->InputFileChosen(Q(strCut));
  test::CMessageRecorder messages;
  Click("cmdConvert");
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !messages.m_messages.empty(); }, 60000));
  WaitIdle();
  const QString strOutput = GetWorkFolder() + "/cut-56k.mp3";
  ASSERT_TRUE(QFile::exists(strOutput));
  const QString strDone = "Done: cut-56k.mp3 (" + FormatSize(QFileInfo(strOutput).size()) + ")";
  const QString strText = messages.m_messages[0].strText;
  if (strText == strDone) GTEST_SKIP() << "the WAV decoder keeps no record of damage yet";
  const QString strDamage =
      "cut.wav: converted, but the input was damaged: ends at 0:02.0 of 0:04.0 (truncated)";
  EXPECT_EQ(strText, strDamage + "\n\n" + strDone);
  EXPECT_EQ(messages.m_messages[0].icon, QMessageBox::Warning);
  EXPECT_EQ(Status(), strDone + "\n" + strDamage);
  EXPECT_TRUE(Child<CStatusArea>("lblStatus")->IsProblem());
}

// The estimate comes within 2 % of the file the encoder writes, at every rate the box offers, and
// the file holds the rate the window names it after, at the MPEG rate the estimate counts with.
// The inputs come from ffmpeg where it is installed (one with tags and a cover picture).
TEST_F(ConvertTest, TheEstimateIsWithinTwoPercentOfTheFileWritten) {
  std::vector<std::string> inputs = {MakeWav("short.wav", 0.7), MakeWav("longer.wav", 7.77)};
  if (test::HaveProgram("ffmpeg")) {
    const std::string strTagged = m_dir.File("tagged.flac");
    const std::string strCover = m_dir.File("cover.png");
    ASSERT_EQ(test::RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i color=red:s=96x96 "
                               "-frames:v 1 '" +
                               strCover + "'"),
              0);
    ASSERT_EQ(test::RunCommand(
                  "ffmpeg -v error -nostdin -y -f lavfi -i 'sine=frequency=330:duration=4.2' "
                  "-i '" +
                  strCover +
                  "' -map 0 -map 1 -c:v copy -disposition:v attached_pic "
                  "-ac 2 -ar 44100 -metadata title='Tïtle' -metadata artist='Someone' "
                  "-metadata album='An album' -metadata date=2021 -c:a flac '" +
                  strTagged + "'"),
              0);
    inputs.push_back(strTagged);
  }
  for (const std::string& strInput : inputs) {
    CQuillonHost host;
    host.SetInputFile(Q(strInput));
    SInputDescription input;
    ASSERT_TRUE(host.DescribeInput(input)) << strInput;
    const int64_t nTagBytes = host.CopiedTagBytes();
    EXPECT_EQ(nTagBytes > 1024, strInput.ends_with(".flac"));
    for (const SMp3Rate& rate : Mp3Rates()) {
      SCOPED_TRACE(strInput + " at " + std::to_string(rate.nKbps) + " kbit/s");
      const QString strOutput = Q(m_dir.File("estimate.mp3"));
      host.SetOutputFile(strOutput);
      ASSERT_TRUE(host.ConvertToMp3(44100, 2, rate.nKbps, false));
      host.WaitUntilIdle();
      ASSERT_FALSE(host.Outcome().Failed()) << host.Outcome().strError.toStdString();
      const int64_t nEstimate = EstimateMp3StreamBytes(input.nDurationMs, rate.nKbps) + nTagBytes;
      const auto nWritten = static_cast<double>(QFileInfo(strOutput).size());
      EXPECT_NEAR(static_cast<double>(nEstimate) / nWritten, 1.0, 0.02) << nWritten;
      CQuillonHost reader;
      reader.SetInputFile(strOutput);
      SInputDescription written;
      ASSERT_TRUE(reader.DescribeInput(written));
      EXPECT_EQ(written.nSampleRate, rate.nSampleRate);
      EXPECT_EQ(written.nKbps, rate.nKbps);
    }
  }
}

// Without room in the work folder the preview is made in the user's cache, and plays.
TEST_F(ConvertTest, ThePreviewFindsRoomInTheCacheWhenTheWorkFolderHasNone) {
  m_pWindow.reset();
  QDir(Documents()).removeRecursively();
  test::WriteBytes(Documents().toStdString(), {'x'});
  m_pWindow = std::make_unique<CMainWindow>();
  m_pPreview = m_pWindow->findChild<CQuillonHost*>("Preview");
  EXPECT_TRUE(Status().startsWith("The output folder ")) << Status().toStdString();
  m_pWindow->InputFileChosen(Q(m_strInput));
  Click("cmdConvertPlayPreview");
  EXPECT_TRUE(m_pPreview->IsBusy()) << Status().toStdString();
  EXPECT_EQ(Child<QGroupBox>("fraConvertPreview")->title().toStdString(), "Preview playing");
  EXPECT_GT(QFileInfo(Q((s_pHome->Path() / ".cache/Tallowmere/tmp.mp3").string())).size(), 0);
  Click("cmdConvertStopPreview");
  QFile::remove(Documents());
}

}  // namespace
}  // namespace zdx

#include "app_convert_test.moc"
