// Start-up, closing, the output folder and the corner buttons: help and the maker's site; the
// folder of the files just written.
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include "app/app_settings.h"
#include "app/known_folders.h"
#include "app/main_window.h"
#include "app/mp3_estimate.h"
#include "app/picture_button.h"
#include "app/queue_converter.h"
#include "app/quillon_host.h"
#include "app/status_area.h"
#include "app/window_logic.h"

namespace zdx {
namespace {

constexpr int kDefaultKbps = 56;

}  // namespace

void CMainWindow::OnLoad() {
  setWindowTitle(QStringLiteral("Tallowmere Pro"));
  // Default output names live in this folder: make sure it exists.
  EnsureWorkFolder();
  m_strOutputFolder = LoadOutputFolder(GetWorkFolder());
  const int32_t nStored = NearestMp3Rate(LoadBitrate(kDefaultKbps));
  m_nKbps = nStored > 0 ? nStored : kDefaultKbps;
  m_pCboBitrate->setCurrentIndex(m_pCboBitrate->findText(BitrateText(m_nKbps)));
  CheckOutputFolder();
}

// An output folder that cannot be made or written into is told at once, not at the first Convert.
// The default one is made when missing; one the user chose is not (it may be on a drive that is
// not there now).
void CMainWindow::CheckOutputFolder() {
  QString strProblem;
  if (m_strOutputFolder == GetWorkFolder()) strProblem = MakeFolder(m_strOutputFolder);
  if (strProblem.isEmpty() && !QFileInfo(m_strOutputFolder).isDir())
    strProblem = QStringLiteral("it does not exist");
  if (strProblem.isEmpty()) strProblem = FolderWriteProblem(m_strOutputFolder);
  if (strProblem.isEmpty()) return;
  SetStatus(
      QStringLiteral("The output folder %1 cannot be used: %2. Choose another with the folder "
                     "button left of the output box.")
          .arg(m_strOutputFolder, strProblem),
      true);
}

// A running conversion is not ended by closing without asking. Once the answer is yes, nothing may
// keep running or waiting: the files being written are stopped and cleaned up, the preview stops,
// and a preview's wait ends without starting its playback.
void CMainWindow::closeEvent(QCloseEvent* pEvent) {
  if (m_pQueue->IsRunning()) {
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QString::fromLatin1(kAppTitle),
                              QStringLiteral("A conversion is running. Stop it and close?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
      pEvent->ignore();
      return;
    }
  }
  m_bClosing = true;
  m_pPreview->PlayStop();
  m_pQueue->Cancel();
  EndPreviewWaits(kWindowClosing);
  pEvent->accept();
}

void CMainWindow::OnOutputFolderClick() {
  m_folderBrowser.m_strBrowseTitle = QStringLiteral("Select Destination Folder for reduced MP3");
  m_folderBrowser.m_strBrowsePrompt = QStringLiteral(
      "Please select, or create a folder on your hard disk where reduced MP3 copy will be saved :");
  m_folderBrowser.m_strBrowseStartFolder = m_strOutputFolder;
  m_folderBrowser.m_bBrowseCenter = true;
  m_folderBrowser.m_bBrowseNewFolderButton = true;
  const QString strResult = m_folderBrowser.BrowseForFolder(this);
  if (!strResult.isEmpty()) m_strOutputFolder = strResult;
  SaveOutputFolder(m_strOutputFolder);
  if (!strResult.isEmpty()) {
    SetStatus(QString());
    CheckOutputFolder();
  }
}

void CMainWindow::OnHelpClick() {
  // Installed, the guide is in share/doc/zendrafix; in the build tree, beside the program.
  const QString strProgramDir = QCoreApplication::applicationDirPath();
  const QString strInstalled =
      strProgramDir + QStringLiteral("/../share/doc/zendrafix/Tallowmere.html");
  const QString strGuide = QFileInfo::exists(strInstalled)
                               ? QFileInfo(strInstalled).canonicalFilePath()
                               : strProgramDir + QStringLiteral("/Tallowmere.html");
  if (!QFileInfo::exists(strGuide)) {
    SetStatus(QStringLiteral("The user guide is missing: ") + strGuide, true);
    return;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(strGuide)))
    SetStatus(QStringLiteral("The user guide could not be shown: no program to open %1 is set up.")
                  .arg(strGuide),
              true);
}

void CMainWindow::OnVarnholtClick() {
  const QUrl url(GetMakerWebAddress());
  if (!QDesktopServices::openUrl(url))
    SetStatus(QStringLiteral("No web browser could be started for ") + url.toString(), true);
}

void CMainWindow::OnOpenFolderClick() {
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_strDoneFolder)))
    SetStatus(QStringLiteral("No file manager could be started for ") + m_strDoneFolder, true);
}

}  // namespace zdx
