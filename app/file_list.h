// The list of the files chosen together: name, length and bit rate of each, and a button that takes
// the selected ones off the list.
#pragma once

#include <QWidget>
#include <vector>

#include "app/input_files.h"

class QTreeWidget;

namespace zdx {

class CPictureButton;

class CFileList : public QWidget {
  Q_OBJECT

 public:
  explicit CFileList(QWidget* pParent = nullptr);

  void SetFiles(const std::vector<SInputFile>& files);

 signals:
  // The rows (in list order, rising) the user took off.
  void RemoveRequested(const std::vector<size_t>& rows);

 private:
  void OnRemoveClick();

  QTreeWidget* m_pTree = nullptr;
  CPictureButton* m_pCmdRemove = nullptr;
};

}  // namespace zdx
