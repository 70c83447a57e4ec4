/*
 * Shows input files in a three-column tree and turns the user's selection back into row numbers. A
 * click on the button does not remove anything here: it emits RemoveRequested, and the tree
 * changes when SetFiles is called again and rebuilds it. Rows stand in the order of the vector
 * passed in, so a row number is an index into that vector; sorting the tree would break this.
 */
#include "app/file_list.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/picture_button.h"
#include "app/window_logic.h"

namespace zdx {

CFileList::CFileList(QWidget* pParent) : QWidget(pParent) {
  m_pTree = new QTreeWidget(this);
  m_pTree->setObjectName(QStringLiteral("lstFiles"));
  m_pTree->setColumnCount(3);
  m_pTree->setHeaderLabels(
      {QStringLiteral("File"), QStringLiteral("Length"), QStringLiteral("Bit rate")});
  m_pTree->setRootIsDecorated(false);
  m_pTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // With the last section's stretch off, spare width goes to the file name and the other columns
  // stay as narrow as their text.
  m_pTree->header()->setStretchLastSection(false);
  m_pTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  m_pTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  m_pTree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

  m_pCmdRemove = new CPictureButton(EArtwork::kNone, QStringLiteral("Remove"), this);
  m_pCmdRemove->setObjectName(QStringLiteral("cmdRemove"));
  m_pCmdRemove->SetToolTipText(QStringLiteral("Take the selected files off the list"));
  m_pCmdRemove->setFixedSize(64, 23);

  auto* pButtons = new QVBoxLayout();
  pButtons->addWidget(m_pCmdRemove);
  pButtons->addStretch();
  auto* pLayout = new QHBoxLayout(this);
  pLayout->setContentsMargins(0, 0, 0, 0);
  pLayout->addWidget(m_pTree, 1);
  pLayout->addLayout(pButtons);

  connect(m_pCmdRemove, &QAbstractButton::clicked, this, &CFileList::OnRemoveClick);
}

void CFileList::SetFiles(const std::vector<SInputFile>& files) {
  m_pTree->clear();
  for (const SInputFile& file : files) {
    const SInputDescription& d = file.description;
    // Creating the item with the tree as parent appends it and gives the tree ownership; clear()
    // deletes it. An unknown length or rate leaves its cell blank.
    auto* pItem =
        new QTreeWidgetItem(m_pTree, {QFileInfo(file.strPath).fileName(),
                                      d.nDurationMs > 0 ? FormatLength(d.nDurationMs) : QString(),
                                      d.nKbps > 0 ? BitrateText(d.nKbps) : QString()});
    // The full path tells apart files of the same name from different folders.
    pItem->setToolTip(0, file.strPath);
    pItem->setTextAlignment(1, Qt::AlignRight);
    pItem->setTextAlignment(2, Qt::AlignRight);
  }
  // Room for a few rows at least; the list takes more when the window grows.
  constexpr int kRowsShown = 5;
  // Three files reserve three rows, forty reserve five and the rest scroll.
  const int nRows = std::min(static_cast<int>(files.size()), kRowsShown);
  // An empty tree has no row to measure; nRows is 0 then, so just the header and frame remain.
  const int nRowHeight = m_pTree->topLevelItemCount() > 0 ? m_pTree->sizeHintForRow(0)
                                                          : m_pTree->fontMetrics().height() + 2;
  m_pTree->setMinimumHeight(m_pTree->header()->sizeHint().height() + nRows * nRowHeight +
                            2 * m_pTree->frameWidth());
}

void CFileList::OnRemoveClick() {
  std::vector<size_t> rows;
  for (QTreeWidgetItem* pItem : m_pTree->selectedItems())
    rows.push_back(static_cast<size_t>(m_pTree->indexOfTopLevelItem(pItem)));
  if (rows.empty()) return;
  // The selection need not come in list order, but the signal promises rising rows.
  std::sort(rows.begin(), rows.end());
  emit RemoveRequested(rows);
}

}  // namespace zdx
