// The folder chooser: placement, captions, the result, and the New Folder button with its prompt,
// refusal and reopening.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "app/folder_browser.h"
#include "app/folder_browser_dialog.h"
#include "tests/support/app_ui.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

// Drives the folder chooser through its modal windows as a user would, then checks the path rules
// behind New Folder directly. A handler is armed with WhenModal before the call that opens its
// window, and it runs while BrowseForFolder is still waiting, so the test's locals can be captured
// by reference. Handlers nest: one that answers a window may arm the handler for the next. The
// fixture points the chooser at a temporary folder, and results are compared with paths inside it.
QString Q(const std::string& str) {
  return QString::fromStdString(str);
}

// Gives null when the dialog has no button of that name; the check that New Folder is absent
// relies on this.
QPushButton* Button(QWidget* pDialog, const char* pszName) {
  return pDialog->findChild<QPushButton*>(QString::fromLatin1(pszName));
}

// A new fixture is built for each test, so folders made and options changed in one do not reach
// the next.
class FolderBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureQtApp();
    // The options the main window sets before each call.
    m_browser.m_strBrowseTitle = "Select Destination Folder for reduced MP3";
    m_browser.m_strBrowsePrompt =
        "Please select, or create a folder on your hard disk where reduced MP3 copy will be saved "
        ":";
    m_browser.m_strBrowseStartFolder = Q(m_dir.Path().string());
    m_browser.m_bBrowseCenter = true;
    m_browser.m_bBrowseNewFolderButton = true;
  }
  // Answers the name prompt that New Folder opens with strName (a null text cancels it).
  static void AnswerName(const QString& strName, std::function<void()> then = {}) {
    // Name and follow-up are captured by value because the handler runs after AnswerName has
    // returned.
    test::WhenModal<QInputDialog>([strName, then](QInputDialog* pPrompt) {
      EXPECT_TRUE(pPrompt->labelText().startsWith("Enter a name for your new folder\n"))
          << pPrompt->labelText().toStdString();
      // Null and blank differ: a blank name such as "   " is still typed in and accepted.
      if (strName.isNull()) {
        pPrompt->reject();
      } else {
        pPrompt->setTextValue(strName);
        pPrompt->accept();
      }
      // The follow-up runs inside the prompt's handler once the answer is given, in time to arm
      // the handler for whatever window opens next.
      if (then) then();
    });
  }

  test::TempDir m_dir;
  CFolderBrowser m_browser;
};

TEST_F(FolderBrowserTest, OpensCentredWithCaptionAndStartFolderAndReturnsTheChoice) {
  QDir(Q(m_dir.Path().string())).mkdir("music");
  m_browser.m_strBrowseStartFolder = Q(m_dir.File("music"));
  test::WhenModal<CFolderBrowserDialog>([&](CFolderBrowserDialog* pDialog) {
    EXPECT_EQ(pDialog->windowTitle().toStdString(), "Select Destination Folder for reduced MP3");
    EXPECT_EQ(pDialog->size(), QSize(320, 320));
    const QRect screen = pDialog->screen()->geometry();
    // Half the screen less half the 320 pixel dialog: on a screen 800 wide, 400 - 160 = 240.
    EXPECT_EQ(pDialog->x(), screen.width() / 2 - 160);
    EXPECT_EQ(pDialog->y(), screen.height() / 2 - 160);
    EXPECT_EQ(pDialog->SelectedPath(), Q(m_dir.File("music")));
    // OK, Cancel, New Folder from the right, 75 x 23, at H - 71.
    EXPECT_EQ(Button(pDialog, "OkButton")->geometry(), QRect(320 - 258, 320 - 71, 75, 23));
    EXPECT_EQ(Button(pDialog, "CancelButton")->geometry(), QRect(320 - 177, 320 - 71, 75, 23));
    EXPECT_EQ(Button(pDialog, "NewFolderButton")->geometry(), QRect(320 - 96, 320 - 71, 75, 23));
    EXPECT_EQ(Button(pDialog, "NewFolderButton")->text().toStdString(), "New Folder");
    Button(pDialog, "OkButton")->click();
  });
  EXPECT_EQ(m_browser.BrowseForFolder(), Q(m_dir.File("music")));

  // Without the New Folder button OK and Cancel move right; Cancel returns nothing.
  m_browser.m_bBrowseNewFolderButton = false;
  test::WhenModal<CFolderBrowserDialog>([&](CFolderBrowserDialog* pDialog) {
    EXPECT_EQ(Button(pDialog, "NewFolderButton"), nullptr);
    // Each moves one step of 81: OK from 62 to 143, Cancel from 143 to 224, where New Folder was.
    EXPECT_EQ(Button(pDialog, "OkButton")->geometry(), QRect(320 - 177, 320 - 71, 75, 23));
    EXPECT_EQ(Button(pDialog, "CancelButton")->geometry(), QRect(320 - 96, 320 - 71, 75, 23));
    Button(pDialog, "CancelButton")->click();
  });
  EXPECT_TRUE(m_browser.BrowseForFolder().isEmpty());
}

TEST_F(FolderBrowserTest, NewFolderCreatesAndReopensOnIt) {
  QRect firstPlace;
  QWidget* pFirst = nullptr;
  test::WhenModal<CFolderBrowserDialog>([&](CFolderBrowserDialog* pDialog) {
    // Kept for the second WhenModal, which is armed while this chooser is still open and waits for
    // a dialog of the same type.
    pFirst = pDialog;
    firstPlace = pDialog->geometry();
    AnswerName("mp3s");
    Button(pDialog, "NewFolderButton")->click();  // the prompt's answer comes from the timer
    // The reopened chooser: same place, the new folder selected; confirm it.
    test::WhenModal<CFolderBrowserDialog>(
        [&](CFolderBrowserDialog* pReopened) {
          EXPECT_EQ(pReopened->geometry(), firstPlace);
          EXPECT_EQ(pReopened->SelectedPath(), Q(m_dir.File("mp3s")));
          Button(pReopened, "OkButton")->click();
        },
        pFirst);
  });
  // One call spans both choosers: the choice confirmed in the reopened one is what it returns.
  EXPECT_EQ(m_browser.BrowseForFolder(), Q(m_dir.File("mp3s")));
  EXPECT_TRUE(QDir(Q(m_dir.File("mp3s"))).exists());
}

TEST_F(FolderBrowserTest, ExistingNamesAreRefusedAndCancellingAfterCreationReturnsNothing) {
  test::WriteBytes(m_dir.File("taken"), {1, 2, 3});  // a file, not a folder, is refused as well
  // Turns null if the chooser is destroyed, which matters because createFresh uses it later, from
  // a timer.
  QPointer<CFolderBrowserDialog> first;
  // "taken" -> refused with the message, asked again -> a blank answer ends the creation and the
  // chooser stays -> New Folder again, "fresh" -> the chooser reopens -> Cancel.
  const auto createFresh = [&]() {
    EXPECT_EQ(QApplication::activeModalWidget(), first.data()) << "the chooser closed";
    // Neither the refused name nor the blank one made a folder. The file "taken" is not counted,
    // as only directories are listed.
    EXPECT_EQ(QDir(Q(m_dir.Path().string())).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
              0);
    AnswerName("fresh");
    test::WhenModal<CFolderBrowserDialog>(
        [&](CFolderBrowserDialog* pReopened) { Button(pReopened, "CancelButton")->click(); },
        first.data());
    Button(first.data(), "NewFolderButton")->click();
  };
  test::WhenModal<CFolderBrowserDialog>([&](CFolderBrowserDialog* pDialog) {
    first = pDialog;
    AnswerName("taken", [&]() {
      test::WhenModal<QMessageBox>([&](QMessageBox* pBox) {
        EXPECT_EQ(pBox->text().toStdString(),
                  "A Folder of that name already exists.\nEnter a different name and try again.");
        EXPECT_EQ(pBox->icon(), QMessageBox::Critical);
        EXPECT_EQ(pBox->windowTitle().toStdString(), "Select Destination Folder for reduced MP3");
        pBox->accept();
        // The zero timer puts createFresh off until the event loop runs again, so that the blank
        // prompt can finish and the chooser is once more the active modal window.
        AnswerName("   ", [&]() { QTimer::singleShot(0, createFresh); });
      });
    });
    Button(pDialog, "NewFolderButton")->click();
  });
  // Cancel drops the result but does not undo the creation: "fresh" stays on disk.
  EXPECT_TRUE(m_browser.BrowseForFolder().isEmpty());
  EXPECT_TRUE(QDir(Q(m_dir.File("fresh"))).exists());
  // The two checks together show that "taken" is still a file and was not replaced by a folder.
  EXPECT_FALSE(QDir(Q(m_dir.File("taken"))).exists());
  EXPECT_TRUE(QFile::exists(Q(m_dir.File("taken"))));
}

TEST(FolderBrowserRules, NewFolderBaseAndExistence) {
  // A trailing slash is dropped, so the root becomes empty; a slash and a name added to it give
  // "/mp3s", not "//mp3s".
  const struct {
    const char* pszCurrent;
    const char* pszBase;
  } bases[] = {{"/srv/out", "/srv/out"}, {"/srv/out/", "/srv/out"}, {"/", ""}, {"", ""}};
  for (const auto& c : bases)
    EXPECT_EQ(CFolderBrowser::NewFolderBase(c.pszCurrent).toStdString(), c.pszBase) << c.pszCurrent;
  // The path ends at an embedded null character. toStdString would keep the null and the junk, so
  // equality shows that they were cut.
  EXPECT_EQ(CFolderBrowser::NewFolderBase(QString("/srv/a") + QChar(u'\0') + "junk").toStdString(),
            "/srv/a");

  test::TempDir dir;
  test::WriteBytes(dir.File("file"), {0});
  QDir(Q(dir.Path().string())).mkdir("folder");
  // The link's target is never created. QFile::exists follows links and would report false here,
  // so PathExists has to notice the link itself.
  QFile::link(Q(dir.File("missing")), Q(dir.File("dangling")));
  EXPECT_TRUE(CFolderBrowser::PathExists(Q(dir.File("file"))));
  EXPECT_TRUE(CFolderBrowser::PathExists(Q(dir.File("folder"))));
  EXPECT_TRUE(CFolderBrowser::PathExists(Q(dir.File("dangling"))));  // mkdir would fail on it
  EXPECT_FALSE(CFolderBrowser::PathExists(Q(dir.File("missing"))));
  EXPECT_FALSE(CFolderBrowser::PathExists(""));
}

}  // namespace
}  // namespace zdx
