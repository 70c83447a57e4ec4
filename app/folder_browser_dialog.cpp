/*
 * Builds the chooser's widgets in the constructor and finishes them on the first show, when
 * OnReady selects the start folder, places the window and applies the caller's captions. What has
 * to outlive one dialog is kept in the CFolderBrowser it refers to: the current folder, the start
 * folder, the reopen flag and the last rectangle. Selecting a folder updates the current folder
 * there. New Folder creates a directory below it, makes that the start folder, sets the reopen
 * flag and rejects, so the next dialog picks up from those values.
 */
#include "app/folder_browser_dialog.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

#include "app/folder_browser.h"

namespace zdx {
namespace {

constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kPromptTop = 8;
constexpr int kPromptHeight = 44;

QString OrDefault(const QString& strValue, const char* pszDefault) {
  return strValue.isEmpty() ? QString::fromUtf8(pszDefault) : strValue;
}

}  // namespace

CFolderBrowserDialog::CFolderBrowserDialog(CFolderBrowser& browser, QWidget* pParent)
    : QDialog(pParent), m_browser(browser) {
  setObjectName(QStringLiteral("FolderBrowser"));
  setSizeGripEnabled(false);

  m_pPrompt = new QLabel(m_browser.m_strBrowsePrompt, this);
  m_pPrompt->setWordWrap(true);
  m_pPrompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_pPrompt->setGeometry(21, kPromptTop, kSize - 44, kPromptHeight);
  // The tree starts 4 pixels below the prompt: 8 + 44 + 4 = 56.
  m_nTreeTop = kPromptTop + kPromptHeight + 4;

  m_pModel = new QFileSystemModel(this);
  m_pModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  m_pModel->setReadOnly(true);
  m_pModel->setRootPath(QStringLiteral("/"));
  m_pTree = new QTreeView(this);
  m_pTree->setObjectName(QStringLiteral("FolderTree"));
  m_pTree->setModel(m_pModel);
  m_pTree->setHeaderHidden(true);
  for (int nColumn = 1; nColumn < m_pModel->columnCount(); ++nColumn) m_pTree->hideColumn(nColumn);
  m_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
  // Connected after setModel, which gives the view a new selection model; a connection made
  // earlier would be to the old one.
  connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &CFolderBrowserDialog::OnSelectionChanged);

  m_pOk = new QPushButton(QStringLiteral("OK"), this);
  m_pOk->setObjectName(QStringLiteral("OkButton"));
  m_pOk->setDefault(true);
  m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
  m_pCancel->setObjectName(QStringLiteral("CancelButton"));
  connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(kSize, kSize);
}

QString CFolderBrowserDialog::Title() const {
  return OrDefault(m_browser.m_strBrowseTitle, "Browse for Folder");
}

QString CFolderBrowserDialog::SelectedPath() const {
  const QModelIndex current = m_pTree->currentIndex();
  return current.isValid() ? m_pModel->filePath(current) : QString();
}

void CFolderBrowserDialog::showEvent(QShowEvent* pEvent) {
  QDialog::showEvent(pEvent);
  // A dialog can get more than one show event; a second OnReady would add another New Folder
  // button.
  if (!m_bReady) {
    m_bReady = true;
    OnReady();
  }
}

void CFolderBrowserDialog::OnReady() {
  setWindowTitle(Title());

  const QString strStart = OrDefault(m_browser.m_strBrowseStartFolder, "/");
  const QModelIndex start = m_pModel->index(strStart);
  if (start.isValid()) {
    m_pTree->setCurrentIndex(start);
    m_pTree->scrollTo(start, QAbstractItemView::PositionAtCenter);
  }
  // Written after the selection, whose signal may have stored the model's path: the start folder
  // counts as current as it was given, even when the tree has no entry for it.
  m_browser.m_strBrowseCurrentFolder = strStart;

  Place();
  // Cleared only after Place, which reads it to choose between the remembered rectangle and a
  // fresh placement. Left set, it would make BrowseForFolder open the chooser again after OK or
  // Cancel.
  m_browser.m_bBrowseReopen = false;

  m_pOk->setText(OrDefault(m_browser.m_strOkCaption, "OK"));
  m_pCancel->setText(OrDefault(m_browser.m_strCancelCaption, "Cancel"));
  if (m_browser.m_bBrowseNewFolderButton) {
    m_pNewFolder = new QPushButton(OrDefault(m_browser.m_strNewFolderCaption, "New Folder"), this);
    m_pNewFolder->setObjectName(QStringLiteral("NewFolderButton"));
    m_pNewFolder->setFont(m_pOk->font());
    // Keeps Enter with OK, the default button, when this one has the focus.
    m_pNewFolder->setAutoDefault(false);
    m_pNewFolder->installEventFilter(this);
    connect(m_pNewFolder, &QPushButton::clicked, this, &CFolderBrowserDialog::OnNewFolder);
    // A child created once its window is visible stays hidden until it is shown itself.
    m_pNewFolder->show();
  }
  LayOut();
}

void CFolderBrowserDialog::Place() {
  if (m_browser.m_bBrowseReopen && m_browser.m_rectChooser.isValid()) {
    setGeometry(m_browser.m_rectChooser);
  } else {
    resize(kSize, kSize);
    if (m_browser.m_bBrowseCenter) {
      const QScreen* pScreen = screen();
      const QRect screenRect = pScreen ? pScreen->geometry() : QRect(0, 0, 0, 0);
      const int W = width(), H = height();
      // On a 1920 x 1080 screen at 0, 0 the 320 x 320 window goes to 960 - 160 = 800 and 540 - 160
      // = 380.
      move(screenRect.x() + (screenRect.width() / 2 - W / 2),
           screenRect.y() + (screenRect.height() / 2 - H / 2));
    }
  }
  m_browser.m_rectChooser = geometry();
}

void CFolderBrowserDialog::LayOut() {
  const int W = width(), H = height();
  const int nButtonTop = H - 71;
  if (m_pNewFolder) {
    // At a width of 320 the buttons start at 62, 143 and 224: each is 75 wide with 6 between them,
    // which leaves 21 at the right, the same as the tree's left margin.
    m_pOk->setGeometry(W - 258, nButtonTop, kButtonWidth, kButtonHeight);
    m_pCancel->setGeometry(W - 177, nButtonTop, kButtonWidth, kButtonHeight);
    m_pNewFolder->setGeometry(W - 96, nButtonTop, kButtonWidth, kButtonHeight);
  } else {
    m_pOk->setGeometry(W - 177, nButtonTop, kButtonWidth, kButtonHeight);
    m_pCancel->setGeometry(W - 96, nButtonTop, kButtonWidth, kButtonHeight);
  }
  m_pPrompt->setGeometry(21, kPromptTop, W - 44, kPromptHeight);
  // At a height of 320 the tree is 320 - 81 - 56 = 183 high and ends at 239, 10 pixels above the
  // buttons at 249.
  m_pTree->setGeometry(21, m_nTreeTop, W - 44, H - 81 - m_nTreeTop);
  update();
}

void CFolderBrowserDialog::OnSelectionChanged() {
  setWindowTitle(Title());
  const QString strPath = SelectedPath();
  if (!strPath.isEmpty()) m_browser.m_strBrowseCurrentFolder = strPath;
}

bool CFolderBrowserDialog::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == m_pNewFolder && pEvent->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_F1) {
    QMessageBox::information(
        this, Title(), QStringLiteral("Creates a new folder in the currently selected directory"));
    // The key is used up here, so the button does not see it.
    return true;
  }
  return QDialog::eventFilter(pWatched, pEvent);
}

void CFolderBrowserDialog::OnNewFolder() {
  for (;;) {
    const QString strBase = CFolderBrowser::NewFolderBase(m_browser.m_strBrowseCurrentFolder);
    const QString strAnswer = QInputDialog::getText(
        this, Title(),
        QStringLiteral("Enter a name for your new folder\n") + strBase + QStringLiteral("/..."));
    // Cancel gives an empty text, so it ends the loop just as a blank entry does, with the chooser
    // still open.
    if (strAnswer.trimmed().isEmpty()) return;
    const QString strPath = strBase + u'/' + strAnswer;
    if (CFolderBrowser::PathExists(strPath)) {
      QMessageBox::critical(this, Title(),
                            QStringLiteral("A Folder of that name already exists.\n"
                                           "Enter a different name and try again."));
      continue;
    }
    if (!QDir().mkdir(strPath)) {
      // Names the file system refuses: say so and keep the chooser as it is.
      QMessageBox::critical(this, Title(),
                            QStringLiteral("The folder could not be created:\n") + strPath);
      return;
    }
    m_browser.m_strBrowseStartFolder = strPath;
    m_browser.m_bBrowseReopen = true;
    reject();  // as if Cancel were pressed: BrowseForFolder opens the chooser again on the new
               // folder
    return;
  }
}

}  // namespace zdx
