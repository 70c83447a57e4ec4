// The chooser window of CFolderBrowser: prompt, folder tree from the file system root, OK, Cancel
// and the optional New Folder button, placed in fixed pixel positions.
#pragma once

#include <QDialog>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

namespace zdx {

class CFolderBrowser;

class CFolderBrowserDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kSize = 320;

  CFolderBrowserDialog(CFolderBrowser& browser, QWidget* pParent);

  // The selected folder's path; empty when nothing with a path is selected.
  QString SelectedPath() const;

 protected:
  void showEvent(QShowEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

 private:
  void OnReady();
  void Place();
  void LayOut();
  void OnSelectionChanged();
  void OnNewFolder();
  QString Title() const;

  CFolderBrowser& m_browser;
  bool m_bReady = false;
  QLabel* m_pPrompt = nullptr;
  QTreeView* m_pTree = nullptr;
  QFileSystemModel* m_pModel = nullptr;
  QPushButton* m_pOk = nullptr;
  QPushButton* m_pCancel = nullptr;
  QPushButton* m_pNewFolder = nullptr;
  int m_nTreeTop = 0;
};

}  // namespace zdx
