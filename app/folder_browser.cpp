/*
 * Runs the chooser as a loop of modal dialogs: each pass builds a new dialog over this object, and
 * the loop goes on while a pass leaves m_bBrowseReopen set.
 */
#include "app/folder_browser.h"

#include <QFileInfo>

#include "app/folder_browser_dialog.h"

namespace zdx {

QString CFolderBrowser::BrowseForFolder(QWidget* pParent) {
  if (m_strBrowsePrompt.isEmpty()) m_strBrowsePrompt = QStringLiteral("Select a folder");
  QString strResult;
  do {
    CFolderBrowserDialog dialog(*this, pParent);
    strResult = dialog.exec() == QDialog::Accepted ? dialog.SelectedPath() : QString();
  } while (m_bBrowseReopen);
  return strResult;
}

QString CFolderBrowser::NewFolderBase(const QString& strCurrentFolder) {
  QString strBase = strCurrentFolder.section(QChar(u'\0'), 0, 0);
  if (strBase.endsWith(u'/')) strBase.chop(1);
  return strBase;
}

bool CFolderBrowser::PathExists(const QString& strPath) {
  if (strPath.isEmpty()) return false;
  const QFileInfo info(strPath);
  // exists() follows links, so a dangling link is found only by isSymLink().
  return info.exists() || info.isSymLink();
}

}  // namespace zdx
