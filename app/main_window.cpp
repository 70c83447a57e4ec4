/*
 * Builds the main window and wires it up; the slots it connects do the work. The constructor first
 * makes the hosts and the queue, then the controls, and only then the layout, tab order and
 * connections, which use the pointers set before them. User actions arrive through the buttons,
 * text boxes and two shortcuts, while results come back as signals from the hosts and the queue,
 * whose progress goes straight to the progress bar. All these objects are children of the window,
 * so Qt deletes them with it.
 */
#include "app/main_window.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/artwork.h"
#include "app/compare_view.h"
#include "app/file_list.h"
#include "app/mp3_estimate.h"
#include "app/picture_button.h"
#include "app/queue_converter.h"
#include "app/quillon_host.h"
#include "app/status_area.h"
#include "app/window_logic.h"
#include "app/xp_progress_bar.h"

namespace zdx {
namespace {

// The design is measured in twips: 15 twips are one pixel at 96 dots per inch; Qt scales logical
// pixels on denser screens.
constexpr int Px(int nTwips) {
  // Whole-number division: Px(1485) is 99, and a remainder is dropped.
  return nTwips / 15;
}

// Returns the pointer with its own type, so a control can be created, named and assigned in one
// expression.
template <typename T>
T* Named(T* pWidget, const char* pszName) {
  pWidget->setObjectName(QString::fromLatin1(pszName));
  return pWidget;
}

CPictureButton* PictureButton(QWidget* pParent, const char* pszName, EArtwork artwork,
                              const char* pszCaption, const char* pszToolTip, int nWidthTwips,
                              int nHeightTwips) {
  auto* pButton =
      Named(new CPictureButton(artwork, QString::fromUtf8(pszCaption), pParent), pszName);
  pButton->SetToolTipText(QString::fromUtf8(pszToolTip));
  // The fixed size keeps a layout from stretching the button; Px(690) by Px(690) gives 46 x 46
  // pixels.
  pButton->setFixedSize(Px(nWidthTwips), Px(nHeightTwips));
  return pButton;
}

}  // namespace

CMainWindow::CMainWindow(QWidget* pParent) : QWidget(pParent) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QString::fromLatin1(kAppTitle));
  setWindowIcon(MakeAppIcon());
  QFont font(QStringLiteral("MS Sans Serif"));
  // 8.25 points are 11 pixels at 96 dots per inch. Child widgets take this font over unless they
  // set their own, as the duration label does.
  font.setPointSizeF(8.25);
  setFont(font);
  setAcceptDrops(true);

  // Separate hosts, so that a new input for one leaves the others alone and their signals can be
  // told apart: AnalyzeEnd goes to one slot from m_pAnalysis and to another from m_pCompare.
  m_pProbe = new CQuillonHost(this);
  m_pProbe->setObjectName(QStringLiteral("Probe"));
  m_pPreview = new CQuillonHost(this);
  m_pPreview->setObjectName(QStringLiteral("Preview"));
  m_pAnalysis = new CQuillonHost(this);
  m_pAnalysis->setObjectName(QStringLiteral("Analysis"));
  m_pCompare = new CQuillonHost(this);
  m_pCompare->setObjectName(QStringLiteral("Compare"));
  m_pQueue = new CQueueConverter(this);
  m_pQueue->setObjectName(QStringLiteral("Queue"));
  CreateControls();
  LayOut();
  SetTabOrder();
  CreateDialogs();
  // Connected after the controls are filled, so that adding the bit rates, for example, does not
  // set off OnBitrateTextChanged.
  ConnectControls();
  // The size the window was designed at; the layout makes it larger where the contents need it.
  resize(Px(9045), Px(3450));
  // Nothing to preview or convert before an input file is chosen.
  UpdateEnabled();
  // Runs with the connections in place, so signals it causes reach the slots.
  OnLoad();
}

// The children outlive the members: a text box that loses the focus as the window goes must not
// reach them.
CMainWindow::~CMainWindow() {
  // The search goes through all levels, so it also finds the line edit inside the bit rate box,
  // which is connected to CommitBitrate.
  for (const QLineEdit* pEdit : findChildren<QLineEdit*>())
    disconnect(pEdit, nullptr, this, nullptr);
}

void CMainWindow::CreateControls() {
  m_pTxtInput = Named(new QLineEdit(this), "txtInput");
  m_pTxtInput->setPlaceholderText(QStringLiteral("choose input audio file"));
  m_pCmdInput = PictureButton(this, "cmdInput", EArtwork::kNone, "Browse input",
                              "Browse to source audio files", 1485, 420);
  m_pCmdAddFolder = PictureButton(this, "cmdAddFolder", EArtwork::kNone, "Add folder",
                                  "Add the audio files of a folder to the list", 1200, 420);
  m_pLblInputInfo = Named(new CWrapLabel(this), "lblInputInfo");
  m_pLblInputInfo->hide();
  m_pFileList = Named(new CFileList(this), "fraFiles");
  m_pFileList->hide();
  m_pCmdOutputFolder = PictureButton(this, "cmdOutputFolder", EArtwork::kOutputFolder, "",
                                     "Change output folder", 435, 420);
  m_pTxtOutput = Named(new QLineEdit(this), "txtOutput");
  m_pTxtOutput->setPlaceholderText(QStringLiteral("choose output audio file"));
  m_pCmdOutput = PictureButton(this, "cmdOutput", EArtwork::kNone, "Browse output",
                               "Select result file name and location", 1560, 420);

  m_pLabel1 = Named(new QLabel(QStringLiteral("Compress to bitrate :"), this), "Label1");
  m_pCboBitrate = Named(new QComboBox(this), "cboBitrate");
  m_pCboBitrate->setEditable(true);
  // Text typed in does not become a new entry, so the list stays exactly the rates of Mp3Rates().
  m_pCboBitrate->setInsertPolicy(QComboBox::NoInsert);
  // A typed number goes to the nearest rate; completing "1" to "112 kbit/s" would get in its way.
  m_pCboBitrate->setCompleter(nullptr);
  m_pCboBitrate->setFixedWidth(Px(1440));
  m_pCboBitrate->setToolTip(
      QStringLiteral("The bit rates MP3 takes; a number typed in goes to the nearest of them"));
  for (const SMp3Rate& rate : Mp3Rates()) m_pCboBitrate->addItem(BitrateText(rate.nKbps));
  // Lets the open list show every rate without scrolling, however many there are.
  m_pCboBitrate->setMaxVisibleItems(m_pCboBitrate->count());
  m_pLabel2 = Named(new QLabel(QStringLiteral("Estimated output size :"), this), "Label2");
  m_pLblEstimatedSize =
      Named(new QLabel(QStringLiteral("No estimation available."), this), "lblEstimatedSize");
  m_pLblBandwidth = Named(new QLabel(this), "lblBandwidth");
  m_pLblBandwidth->setWordWrap(true);
  // With the width held at 200 pixels and word wrap on, a long text makes the label taller instead
  // of pushing the preview boxes to the right.
  m_pLblBandwidth->setFixedWidth(Px(3000));
  m_pLblBandwidth->hide();

  m_pFraConvertPreview =
      Named(new QGroupBox(QStringLiteral("Preview quality"), this), "fraConvertPreview");
  // The buttons are children of the group box, so they are hidden and disabled along with it.
  m_pCmdConvertPlayPreview =
      PictureButton(m_pFraConvertPreview, "cmdConvertPlayPreview", EArtwork::kPlay, "Play",
                    "Play selected audio file", 690, 690);
  m_pCmdConvertStopPreview =
      PictureButton(m_pFraConvertPreview, "cmdConvertStopPreview", EArtwork::kStop, "Stop",
                    "Stop the preview or the conversion", 690, 690);

  m_pFrame1 = Named(new QGroupBox(QStringLiteral("Preview duration"), this), "Frame1");
  m_pCmdPreviewDurationUp =
      PictureButton(m_pFrame1, "cmdPreviewDurationUp", EArtwork::kUp, "", "Increase", 210, 135);
  m_pCmdPreviewDurationDown =
      PictureButton(m_pFrame1, "cmdPreviewDurationDown", EArtwork::kDown, "", "Decrease", 210, 135);
  m_pLblPreviewDuration =
      Named(new QLabel(FormatPreviewDuration(kPreviewSecondsMin), m_pFrame1), "lblPreviewDuration");
  m_pLblPreviewDuration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont durationFont(QStringLiteral("Arial"));
  durationFont.setPointSize(12);
  m_pLblPreviewDuration->setFont(durationFont);
  QPalette durationPalette = m_pLblPreviewDuration->palette();
  // Only the active and inactive colours change; the disabled state keeps the grey of the style,
  // so a disabled label still looks disabled.
  durationPalette.setColor(QPalette::Active, QPalette::WindowText, QColor(64, 64, 64));
  durationPalette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(64, 64, 64));
  m_pLblPreviewDuration->setPalette(durationPalette);
  m_pLblPreviewDuration->setToolTip(QStringLiteral("Preview duration"));
  m_pLblSeconds = Named(new QLabel(QStringLiteral("seconds"), m_pFrame1), "lblSeconds");

  m_pCmdConvert = PictureButton(this, "cmdConvert", EArtwork::kConvert, "Convert",
                                "Start conversion now", 1185, 690);
  m_pCmdConvert->SetBoldCaption(true);
  m_pCmdHelp = PictureButton(this, "cmdHelp", EArtwork::kHelp, "", "Help (F1)", 330, 330);
  m_pCmdVarnholt = PictureButton(this, "cmdVarnholt", EArtwork::kMakerLogo, "",
                                 "Visit Varnholt web site", 1515, 375);

  m_pPrgCompression = Named(new XP_ProgressBar(this), "prgCompression");
  m_pPrgCompression->setFixedHeight(Px(150));
  m_pLblStatus = Named(new CStatusArea(this), "lblStatus");
  m_pCmdOpenFolder = PictureButton(this, "cmdOpenFolder", EArtwork::kNone, "Open folder",
                                   "Show the folder of the files just written", 1200, 360);
  m_pCmdOpenFolder->hide();

  // Shown from the first preview on.
  m_pFraCompare = Named(new QGroupBox(QStringLiteral("Compare"), this), "fraCompare");
  m_pCompareView = new CCompareView(m_pFraCompare);
  m_pCmdAb = PictureButton(m_pFraCompare, "cmdAb", EArtwork::kNone, "A/B",
                           "Switch between the original and the MP3 while the preview plays (B)",
                           690, 450);
  m_pLblHearing = Named(new QLabel(m_pFraCompare), "lblHearing");
  m_pLblHearing->setWordWrap(true);
  m_pLblHearing->setFixedWidth(Px(1500));
  // Disabled separately from the hidden group: showing fraCompare later does not enable the
  // button.
  m_pCmdAb->setEnabled(false);
  m_pFraCompare->hide();
}

// Rows as designed: the corner buttons, input, output, the bit rate with preview and Convert, the
// progress bar and the status area. The text boxes take the width the window gains, the list of
// files the height while it is shown, else the status area (ShowInputs).
void CMainWindow::LayOut() {
  auto* pCorner = new QHBoxLayout();
  pCorner->addStretch(1);
  pCorner->addWidget(m_pCmdHelp);
  pCorner->addWidget(m_pCmdVarnholt);

  auto* pFiles = new QGridLayout();
  pFiles->setHorizontalSpacing(6);
  // Reserves the folder button's 29 pixels (435 twips), so the text boxes keep their left edge
  // even if nothing is shown in that column. The width is already right here because PictureButton
  // fixed the size.
  pFiles->setColumnMinimumWidth(0, m_pCmdOutputFolder->width());
  pFiles->addWidget(m_pTxtInput, 0, 1);
  pFiles->addWidget(m_pCmdInput, 0, 2);
  pFiles->addWidget(m_pCmdAddFolder, 0, 3);
  pFiles->addWidget(m_pLblInputInfo, 1, 1, 1, 3);
  pFiles->addWidget(m_pFileList, 2, 1, 1, 3);
  pFiles->addWidget(m_pCmdOutputFolder, 3, 0);
  pFiles->addWidget(m_pTxtOutput, 3, 1);
  // The button spans the columns of both buttons above it. At 104 pixels in the first of them
  // alone, it would widen that column from 99 and shift "Add folder".
  pFiles->addWidget(m_pCmdOutput, 3, 2, 1, 2, Qt::AlignLeft);
  pFiles->setColumnStretch(1, 1);
  // Row 2 holds the file list, so height given to this grid goes there.
  pFiles->setRowStretch(2, 1);

  auto* pBitrate = new QVBoxLayout();
  pBitrate->addWidget(m_pLabel1);
  pBitrate->addWidget(m_pCboBitrate);
  pBitrate->addStretch(1);
  auto* pEstimate = new QVBoxLayout();
  pEstimate->addSpacing(Px(120));
  pEstimate->addWidget(m_pLabel2);
  pEstimate->addWidget(m_pLblEstimatedSize);
  pEstimate->addWidget(m_pLblBandwidth);
  pEstimate->addStretch(1);

  // Giving the group box to the constructor installs the layout in it, so it is not added to
  // another layout; the box itself is placed in the middle row.
  auto* pPreview = new QHBoxLayout(m_pFraConvertPreview);
  pPreview->setContentsMargins(4, 2, 4, 4);
  pPreview->addWidget(m_pCmdConvertPlayPreview);
  pPreview->addWidget(m_pCmdConvertStopPreview);

  auto* pArrows = new QVBoxLayout();
  // No gap between the arrows, which makes the two 14 x 9 buttons look like one spin control.
  pArrows->setSpacing(0);
  pArrows->addWidget(m_pCmdPreviewDurationUp);
  pArrows->addWidget(m_pCmdPreviewDurationDown);
  auto* pDuration = new QHBoxLayout(m_pFrame1);
  pDuration->setContentsMargins(6, 2, 4, 4);
  pDuration->setSpacing(2);
  pDuration->addLayout(pArrows);
  pDuration->addWidget(m_pLblPreviewDuration);
  pDuration->addWidget(m_pLblSeconds);
  pDuration->addStretch(1);

  auto* pMiddle = new QHBoxLayout();
  pMiddle->setSpacing(4);
  pMiddle->addLayout(pBitrate);
  pMiddle->addLayout(pEstimate);
  pMiddle->addWidget(m_pFraConvertPreview);
  pMiddle->addWidget(m_pFrame1);
  // The stretch takes up the spare width and so holds Convert at the right edge.
  pMiddle->addStretch(1);
  pMiddle->addWidget(m_pCmdConvert, 0, Qt::AlignVCenter);

  auto* pBottom = new QHBoxLayout();
  pBottom->addWidget(m_pLblStatus, 1);
  pBottom->addWidget(m_pCmdOpenFolder, 0, Qt::AlignTop);

  // The rows appear from top to bottom in the order they are added to this layout. Hidden ones,
  // such as the Compare group at the start, take no space.
  auto* pWindow = new QVBoxLayout(this);
  pWindow->setContentsMargins(Px(150), 1, Px(150), Px(90));
  pWindow->setSpacing(Px(90));
  pWindow->addLayout(pCorner);
  pWindow->addLayout(pFiles);
  pWindow->addLayout(pMiddle);
  auto* pAb = new QVBoxLayout();
  pAb->addWidget(m_pCmdAb);
  pAb->addWidget(m_pLblHearing);
  pAb->addStretch(1);
  auto* pCompare = new QHBoxLayout(m_pFraCompare);
  pCompare->addWidget(m_pCompareView, 1);
  pCompare->addLayout(pAb);
  // Added between the middle row and the progress bar, which fixes its place in the window
  // although it stays hidden at first.
  pWindow->addWidget(m_pFraCompare);
  pWindow->addWidget(m_pPrgCompression);
  // The stretch of 1, against 0 for the other rows, gives the spare height to the status area.
  pWindow->addLayout(pBottom, 1);
}

// Keyboard order follows the reading order of the window.
void CMainWindow::SetTabOrder() {
  const std::vector<QWidget*> order = {m_pTxtInput,
                                       m_pCmdInput,
                                       m_pCmdAddFolder,
                                       m_pFileList,
                                       m_pCmdOutputFolder,
                                       m_pTxtOutput,
                                       m_pCmdOutput,
                                       m_pCboBitrate,
                                       m_pCmdConvertPlayPreview,
                                       m_pCmdConvertStopPreview,
                                       m_pCmdAb,
                                       m_pCmdPreviewDurationUp,
                                       m_pCmdPreviewDurationDown,
                                       m_pCmdConvert,
                                       m_pCmdOpenFolder,
                                       m_pCmdHelp,
                                       m_pCmdVarnholt};
  // Each call puts the second widget right behind the first, so the pairs have to be linked in
  // sequence: input box to Browse input, then Browse input to Add folder. A new control has to be
  // put into the list at its place. Hidden and disabled ones can stay in it, as Tab passes over
  // them.
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

// The dialogs are made once and live as long as the window, so what is set here holds for each use
// until something changes it.
void CMainWindow::CreateDialogs() {
  m_pDlgInput = Named(new QFileDialog(this), "dlgInput");
  m_pDlgInput->setAcceptMode(QFileDialog::AcceptOpen);
  m_pDlgInput->setFileMode(QFileDialog::ExistingFiles);
  m_pDlgFolder = Named(new QFileDialog(this), "dlgFolder");
  m_pDlgFolder->setAcceptMode(QFileDialog::AcceptOpen);
  m_pDlgFolder->setFileMode(QFileDialog::Directory);
  m_pDlgFolder->setOption(QFileDialog::ShowDirsOnly);
  m_pDlgOutput = Named(new QFileDialog(this), "dlgOutput");
  m_pDlgOutput->setAcceptMode(QFileDialog::AcceptSave);
  m_pDlgOutput->setFileMode(QFileDialog::AnyFile);
  // The dialog returns the name of an existing file without a question, so whoever takes the name
  // has to reckon with a file being there.
  m_pDlgOutput->setOption(QFileDialog::DontConfirmOverwrite);
}

void CMainWindow::ConnectControls() {
  connect(m_pCmdInput, &QAbstractButton::clicked, this, &CMainWindow::OnInputClick);
  connect(m_pCmdAddFolder, &QAbstractButton::clicked, this, &CMainWindow::OnAddFolderClick);
  // editingFinished comes with Enter or when the box loses the focus, so a half-typed path is not
  // opened; textChanged below comes with each change, also one made by the program.
  connect(m_pTxtInput, &QLineEdit::editingFinished, this, &CMainWindow::OnInputEdited);
  connect(m_pTxtInput, &QLineEdit::textChanged, this, &CMainWindow::UpdateEnabled);
  connect(m_pFileList, &CFileList::RemoveRequested, this, &CMainWindow::OnRemoveFiles);
  connect(m_pCmdOutput, &QAbstractButton::clicked, this, &CMainWindow::OnOutputClick);
  // Typing "130" reports "1", "13" and "130" here, while CommitBitrate waits for a choice from the
  // list or the end of editing. One entry can cause both of those signals, so CommitBitrate has to
  // bear being called twice in a row.
  connect(m_pCboBitrate, &QComboBox::currentTextChanged, this, &CMainWindow::OnBitrateTextChanged);
  connect(m_pCboBitrate, &QComboBox::activated, this, &CMainWindow::CommitBitrate);
  connect(m_pCboBitrate->lineEdit(), &QLineEdit::editingFinished, this,
          &CMainWindow::CommitBitrate);
  connect(m_pCmdConvert, &QAbstractButton::clicked, this, &CMainWindow::OnConvertClick);
  // clicked carries a checked state and not a direction, so the lambdas supply it: true for
  // longer, false for shorter.
  connect(m_pCmdPreviewDurationUp, &QAbstractButton::clicked, this,
          [this]() { OnPreviewDurationClick(true); });
  connect(m_pCmdPreviewDurationDown, &QAbstractButton::clicked, this,
          [this]() { OnPreviewDurationClick(false); });
  connect(m_pCmdConvertPlayPreview, &QAbstractButton::clicked, this,
          &CMainWindow::OnPlayPreviewClick);
  connect(m_pCmdConvertStopPreview, &QAbstractButton::clicked, this, &CMainWindow::OnStopClick);
  connect(m_pCmdOutputFolder, &QAbstractButton::clicked, this, &CMainWindow::OnOutputFolderClick);
  connect(m_pCmdHelp, &QAbstractButton::clicked, this, &CMainWindow::OnHelpClick);
  connect(m_pCmdVarnholt, &QAbstractButton::clicked, this, &CMainWindow::OnVarnholtClick);
  connect(m_pCmdOpenFolder, &QAbstractButton::clicked, this, &CMainWindow::OnOpenFolderClick);
  // Works wherever the focus is within this window, as window-wide is the default reach of a
  // QShortcut.
  auto* pHelpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(pHelpKey, &QShortcut::activated, this, &CMainWindow::OnHelpClick);

  connect(m_pCmdAb, &QAbstractButton::clicked, this, &CMainWindow::OnAbClick);
  // A text box with the focus claims plain letters before shortcuts do, so a "b" typed into a file
  // name stays text. The shortcut is not tied to the button and fires even while that is disabled,
  // so OnAbClick has to check for itself whether there is anything to switch.
  auto* pAbKey = new QShortcut(QKeySequence(Qt::Key_B), this);
  connect(pAbKey, &QShortcut::activated, this, &CMainWindow::OnAbClick);
  connect(m_pCompare, &CQuillonHost::AnalyzeEnd, this, &CMainWindow::OnCompareAnalysisEnd);
  connect(m_pAnalysis, &CQuillonHost::AnalyzeEnd, this, &CMainWindow::OnAnalysisEnd);
  connect(m_pPreview, &CQuillonHost::ConvertBegin, this, &CMainWindow::OnPreviewBegin);
  connect(m_pPreview, &CQuillonHost::ConvertProgress, this, &CMainWindow::OnPreviewProgress);
  connect(m_pPreview, &CQuillonHost::ConvertEnd, this, &CMainWindow::OnPreviewEnd);
  connect(m_pPreview, &CQuillonHost::PlayEnd, this, &CMainWindow::OnPreviewPlayEnd);
  connect(m_pQueue, &CQueueConverter::Started, this, &CMainWindow::UpdateEnabled);
  connect(m_pQueue, &CQueueConverter::StatusChanged, this,
          [this](const QString& strStatus) { SetStatus(strStatus); });
  // Goes directly to the bar, without a slot of the window in between.
  connect(m_pQueue, &CQueueConverter::ProgressChanged, m_pPrgCompression,
          &XP_ProgressBar::SetValue);
  connect(m_pQueue, &CQueueConverter::Finished, this, &CMainWindow::OnQueueFinished);
}

void CMainWindow::showEvent(QShowEvent* pEvent) {
  QWidget::showEvent(pEvent);
  // A window can be shown again after it was hidden; centring it only the first time leaves it
  // where the user has moved it since.
  if (m_bShownOnce) return;
  m_bShownOnce = true;
  if (const QScreen* pScreen = screen()) {
    // The frame includes the title bar and borders, and move() places the frame's corner too, so
    // the window is centred as a whole. The available area leaves out panels and docks where the
    // platform reports them.
    QRect frame = frameGeometry();
    frame.moveCenter(pScreen->availableGeometry().center());
    move(frame.topLeft());
  }
}

}  // namespace zdx
