// modBrowseForFolderNew: a modal folder chooser with a caption of the caller's choice, a fixed
// 320 x 320 size, optional centring, relabelled buttons and a "New Folder" button that creates a
// folder inside the selected one and reopens the chooser on it. The options keep their values
// between calls, so a caller sets all of them before each call.
#pragma once

#include <QRect>
#include <QString>

class QWidget;

namespace zdx {

class CFolderBrowser {
 public:
  // Options; an empty text or false takes the default noted.
  QString m_strBrowseTitle;        // "Browse for Folder"
  QString m_strBrowsePrompt;       // "Select a folder"
  QString m_strBrowseStartFolder;  // the file system root
  bool m_bBrowseCenter = false;
  bool m_bBrowseNewFolderButton = false;
  QString m_strOkCaption;         // "OK"
  QString m_strCancelCaption;     // "Cancel"
  QString m_strNewFolderCaption;  // "New Folder"

  // Shows the chooser modally; the chosen folder's path, or an empty text when cancelled.
  QString BrowseForFolder(QWidget* pParent = nullptr);

  // The folder a new one is created in: the current folder up to its first NUL character, less
  // one trailing separator ("/" gives "", so the new folder lands in the root).
  static QString NewFolderBase(const QString& strCurrentFolder);
  // Whether a file, folder or link of that name is there; an empty path is not.
  static bool PathExists(const QString& strPath);

 private:
  friend class CFolderBrowserDialog;

  QString m_strBrowseCurrentFolder;
  bool m_bBrowseReopen = false;
  QRect m_rectChooser;  // remembered after every placement, for the reopened chooser
};

}  // namespace zdx
