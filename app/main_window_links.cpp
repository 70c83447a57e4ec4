// Start-up, closing, and the three corner buttons: output folder, help and the maker's site.
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "app/app_settings.h"
#include "app/known_folders.h"
#include "app/main_window.h"
#include "app/queue_converter.h"
#include "app/quillon_host.h"

namespace zdx {

void CMainWindow::OnLoad() {
  setWindowTitle(QStringLiteral("Tallowmere Pro"));
  // Default output names and the preview's scratch file live in this folder: make sure it exists.
  EnsureWorkFolder();
  m_strOutputFolder = LoadOutputFolder(GetWorkFolder());
  m_pCboBitrate->setCurrentIndex(6);
  OnBitrateClick();
}

void CMainWindow::closeEvent(QCloseEvent* pEvent) {
  // Nothing may keep running or waiting once the window is gone: stop both instances and end a
  // preview's wait, which then starts no playback.
  m_bClosing = true;
  m_pPreview->PlayStop();
  m_pConverter->CancelConversion();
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
}

void CMainWindow::OnHelpClick() {
  // Installed, the guide is in share/doc/zendrafix; in the build tree, beside the program.
  // Failures (no guide, no browser) are silent.
  const QString strProgramDir = QCoreApplication::applicationDirPath();
  const QString strInstalled =
      strProgramDir + QStringLiteral("/../share/doc/zendrafix/Tallowmere.html");
  QDesktopServices::openUrl(QUrl::fromLocalFile(
      QFileInfo::exists(strInstalled) ? QFileInfo(strInstalled).canonicalFilePath()
                                      : strProgramDir + QStringLiteral("/Tallowmere.html")));
}

void CMainWindow::OnVarnholtClick() {
  QDesktopServices::openUrl(QUrl(GetMakerWebAddress()));
}

}  // namespace zdx
