#include "app/main_window.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "app/app_settings.h"
#include "app/artwork.h"
#include "app/known_folders.h"
#include "app/picture_button.h"
#include "app/queue_converter.h"
#include "app/quillon_host.h"
#include "app/window_logic.h"
#include "app/xp_progress_bar.h"

namespace zdx {
namespace {

// The design is measured in twips: 15 twips are one pixel at 96 dots per inch; Qt scales logical
// pixels on denser screens.
constexpr int Px(int nTwips) {
  return nTwips / 15;
}
QRect Twips(int nLeft, int nTop, int nWidth, int nHeight) {
  return QRect(Px(nLeft), Px(nTop), Px(nWidth), Px(nHeight));
}

const char* const kBitrates[] = {
    "8 kbit/s",   "16 kbit/s",  "24 kbit/s",  "32 kbit/s",  "40 kbit/s",  "48 kbit/s",
    "56 kbit/s",  "64 kbit/s",  "80 kbit/s",  "96 kbit/s",  "112 kbit/s", "128 kbit/s",
    "160 kbit/s", "192 kbit/s", "224 kbit/s", "256 kbit/s", "320 kbit/s"};

const char* const kOutputPrompt = "choose output audio file";

template <typename T>
T* Named(T* pWidget, const char* pszName, const QRect& rect) {
  pWidget->setObjectName(QString::fromLatin1(pszName));
  pWidget->setGeometry(rect);
  return pWidget;
}

CPictureButton* PictureButton(QWidget* pParent, const char* pszName, EArtwork artwork,
                              const char* pszCaption, const char* pszToolTip, const QRect& rect) {
  auto* pButton =
      Named(new CPictureButton(artwork, QString::fromUtf8(pszCaption), pParent), pszName, rect);
  pButton->SetToolTipText(QString::fromUtf8(pszToolTip));
  return pButton;
}

}  // namespace

CMainWindow::CMainWindow(QWidget* pParent) : QWidget(pParent) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QString::fromLatin1(kAppTitle));
  setWindowIcon(MakeAppIcon());
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSizeF(8.25);
  setFont(font);
  resize(Px(9045), Px(3450));
  setAcceptDrops(true);

  m_pConverter = new CQuillonHost(this);
  m_pConverter->setObjectName(QStringLiteral("Converter"));
  m_pPreview = new CQuillonHost(this);
  m_pPreview->setObjectName(QStringLiteral("Preview"));
  m_pQueue = new CQueueConverter(this);
  m_pQueue->setObjectName(QStringLiteral("Queue"));
  CreateControls();
  FitCaptions();
  CreateDialogs();
  ConnectControls();
  OnLoad();
}

CMainWindow::~CMainWindow() = default;

void CMainWindow::CreateControls() {
  m_pTxtInput = Named(new QLineEdit(QStringLiteral("choose input audio file"), this), "txtInput",
                      Twips(585, 600, 6750, 330));
  m_pCmdInput = PictureButton(this, "cmdInput", EArtwork::kNone, "Browse input",
                              "Browse to source audio file", Twips(7455, 555, 1485, 420));
  m_pCmdOutputFolder = PictureButton(this, "cmdOutputFolder", EArtwork::kOutputFolder, "",
                                     "Change output folder", Twips(75, 1140, 435, 420));
  m_pTxtOutput = Named(new QLineEdit(QString::fromLatin1(kOutputPrompt), this), "txtOutput",
                       Twips(585, 1185, 6750, 330));
  m_pCmdOutput =
      PictureButton(this, "cmdOutput", EArtwork::kNone, "Browse output",
                    "Select result file name and location", Twips(7425, 1155, 1560, 420));

  m_pLabel1 = Named(new QLabel(QStringLiteral("Compress to bitrate :"), this), "Label1",
                    Twips(270, 1800, 1350, 210));
  m_pCboBitrate = Named(new QComboBox(this), "cboBitrate", Twips(270, 2040, 1440, 315));
  m_pCboBitrate->setEditable(true);
  m_pCboBitrate->setInsertPolicy(QComboBox::NoInsert);
  m_pCboBitrate->setMaxVisibleItems(17);
  for (const char* pszRate : kBitrates) m_pCboBitrate->addItem(QString::fromLatin1(pszRate));
  m_pLabel2 = Named(new QLabel(QStringLiteral("Estimated output size :"), this), "Label2",
                    Twips(1905, 1920, 1725, 240));
  m_pLblEstimatedSize = Named(new QLabel(QStringLiteral("No estimation available."), this),
                              "lblEstimatedSize", Twips(1920, 2205, 1830, 210));

  m_pFraConvertPreview = Named(new QGroupBox(QStringLiteral("Preview quality"), this),
                               "fraConvertPreview", Twips(3825, 1695, 1650, 1005));
  m_pCmdConvertPlayPreview =
      PictureButton(m_pFraConvertPreview, "cmdConvertPlayPreview", EArtwork::kPlay, "Play",
                    "Play selected audio file", Twips(120, 225, 690, 690));
  m_pCmdConvertStopPreview =
      PictureButton(m_pFraConvertPreview, "cmdConvertStopPreview", EArtwork::kStop, "Stop", "Stop",
                    Twips(825, 225, 690, 690));

  m_pFrame1 = Named(new QGroupBox(QStringLiteral("Preview duration"), this), "Frame1",
                    Twips(5670, 1695, 1545, 1005));
  m_pCmdPreviewDurationUp = PictureButton(m_pFrame1, "cmdPreviewDurationUp", EArtwork::kUp, "",
                                          "Increase", Twips(240, 435, 210, 135));
  m_pCmdPreviewDurationDown = PictureButton(m_pFrame1, "cmdPreviewDurationDown", EArtwork::kDown,
                                            "", "Decrease", Twips(240, 570, 210, 135));
  m_pLblPreviewDuration = Named(new QLabel(FormatPreviewDuration(kPreviewSecondsMin), m_pFrame1),
                                "lblPreviewDuration", Twips(465, 435, 285, 270));
  m_pLblPreviewDuration->setAlignment(Qt::AlignRight | Qt::AlignTop);
  QFont durationFont(QStringLiteral("Arial"));
  durationFont.setPointSize(12);
  m_pLblPreviewDuration->setFont(durationFont);
  QPalette durationPalette = m_pLblPreviewDuration->palette();
  durationPalette.setColor(QPalette::Active, QPalette::WindowText, QColor(64, 64, 64));
  durationPalette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(64, 64, 64));
  m_pLblPreviewDuration->setPalette(durationPalette);
  m_pLblPreviewDuration->setToolTip(QStringLiteral("Preview duration"));
  m_pLblSeconds = Named(new QLabel(QStringLiteral("seconds"), m_pFrame1), "lblSeconds",
                        Twips(810, 495, 660, 180));

  m_pCmdConvert = PictureButton(this, "cmdConvert", EArtwork::kConvert, "Convert",
                                "Start conversion now", Twips(7410, 1845, 1185, 690));
  m_pCmdConvert->SetBoldCaption(true);
  m_pCmdHelp =
      PictureButton(this, "cmdHelp", EArtwork::kHelp, "", "Help", Twips(7170, 30, 330, 330));
  m_pCmdVarnholt = PictureButton(this, "cmdVarnholt", EArtwork::kMakerLogo, "",
                                 "Visit Varnholt web site", Twips(7500, 15, 1515, 375));

  m_pPrgCompression =
      Named(new XP_ProgressBar(this), "prgCompression", Twips(255, 2895, 8445, 150));
  m_pLblStatus = Named(new QLabel(this), "lblStatus", Twips(255, 3090, 2760, 210));

  // Nothing to preview or convert before an input file is chosen.
  for (QWidget* pWidget : PreviewAndConvertControls()) pWidget->setEnabled(false);

  // Keyboard order follows the reading order of the window.
  setTabOrder(m_pTxtInput, m_pCmdInput);
  setTabOrder(m_pCmdInput, m_pCmdOutputFolder);
  setTabOrder(m_pCmdOutputFolder, m_pTxtOutput);
  setTabOrder(m_pTxtOutput, m_pCmdOutput);
  setTabOrder(m_pCmdOutput, m_pCboBitrate);
  setTabOrder(m_pCboBitrate, m_pCmdConvertPlayPreview);
  setTabOrder(m_pCmdConvertPlayPreview, m_pCmdConvertStopPreview);
  setTabOrder(m_pCmdConvertStopPreview, m_pCmdPreviewDurationUp);
  setTabOrder(m_pCmdPreviewDurationUp, m_pCmdPreviewDurationDown);
  setTabOrder(m_pCmdPreviewDurationDown, m_pCmdConvert);
  setTabOrder(m_pCmdConvert, m_pCmdHelp);
  setTabOrder(m_pCmdHelp, m_pCmdVarnholt);
}

// The places of the captions were measured with a narrow 8-point face; with a wider one the
// window's font is condensed just enough for every caption to fit its place.
void CMainWindow::FitCaptions() {
  QFont font = this->font();
  font.setStretch(QFont::Unstretched);
  const QFontMetricsF metrics(font);
  double fFit = 1.0;
  for (const QLabel* pLabel : {m_pLabel1, m_pLabel2, m_pLblEstimatedSize, m_pLblSeconds})
    fFit =
        std::min(fFit, pLabel->width() / std::max(1.0, metrics.horizontalAdvance(pLabel->text())));
  for (const CPictureButton* pButton : {m_pCmdInput, m_pCmdOutput})
    fFit = std::min(
        fFit, (pButton->width() - 8) / std::max(1.0, metrics.horizontalAdvance(pButton->text())));
  if (fFit >= 1.0) return;
  constexpr int kNarrowest = 62;  // below this a face becomes hard to read
  font.setStretch(std::max(kNarrowest, static_cast<int>(std::floor(100.0 * fFit))));
  setFont(font);
}

std::vector<QWidget*> CMainWindow::PreviewAndConvertControls() const {
  return {m_pCmdConvertPlayPreview,
          m_pCmdConvertStopPreview,
          m_pCmdPreviewDurationDown,
          m_pCmdPreviewDurationUp,
          m_pLblPreviewDuration,
          m_pLblSeconds,
          m_pCmdConvert};
}

void CMainWindow::CreateDialogs() {
  m_pDlgInput = new QFileDialog(this);
  m_pDlgInput->setObjectName(QStringLiteral("dlgInput"));
  m_pDlgInput->setAcceptMode(QFileDialog::AcceptOpen);
  m_pDlgInput->setFileMode(QFileDialog::ExistingFiles);
  m_pDlgOutput = new QFileDialog(this);
  m_pDlgOutput->setObjectName(QStringLiteral("dlgOutput"));
  m_pDlgOutput->setAcceptMode(QFileDialog::AcceptSave);
  m_pDlgOutput->setFileMode(QFileDialog::AnyFile);
  m_pDlgOutput->setOption(QFileDialog::DontConfirmOverwrite);
}

void CMainWindow::ConnectControls() {
  connect(m_pCmdInput, &QAbstractButton::clicked, this, &CMainWindow::OnInputClick);
  connect(m_pCmdOutput, &QAbstractButton::clicked, this, &CMainWindow::OnOutputClick);
  connect(m_pCboBitrate, &QComboBox::activated, this, &CMainWindow::OnBitrateClick);
  connect(m_pCmdConvert, &QAbstractButton::clicked, this, &CMainWindow::OnConvertClick);
  connect(m_pCmdPreviewDurationUp, &QAbstractButton::clicked, this,
          [this]() { OnPreviewDurationClick(true); });
  connect(m_pCmdPreviewDurationDown, &QAbstractButton::clicked, this,
          [this]() { OnPreviewDurationClick(false); });
  connect(m_pCmdConvertPlayPreview, &QAbstractButton::clicked, this,
          &CMainWindow::OnPlayPreviewClick);
  connect(m_pCmdConvertStopPreview, &QAbstractButton::clicked, this,
          &CMainWindow::OnStopPreviewClick);
  connect(m_pCmdOutputFolder, &QAbstractButton::clicked, this, &CMainWindow::OnOutputFolderClick);
  connect(m_pCmdHelp, &QAbstractButton::clicked, this, &CMainWindow::OnHelpClick);
  connect(m_pCmdVarnholt, &QAbstractButton::clicked, this, &CMainWindow::OnVarnholtClick);

  connect(m_pConverter, &CQuillonHost::ConvertBegin, this, &CMainWindow::OnConverterBegin);
  connect(m_pConverter, &CQuillonHost::ConvertProgress, this, &CMainWindow::OnConverterProgress);
  connect(m_pConverter, &CQuillonHost::ConvertEnd, this, &CMainWindow::OnConverterEnd);
  connect(m_pPreview, &CQuillonHost::ConvertBegin, this, &CMainWindow::OnPreviewBegin);
  connect(m_pPreview, &CQuillonHost::ConvertProgress, this, &CMainWindow::OnPreviewProgress);
  connect(m_pPreview, &CQuillonHost::ConvertEnd, this, &CMainWindow::OnPreviewEnd);
  connect(m_pQueue, &CQueueConverter::StatusChanged, this, &CMainWindow::SetStatus);
  connect(m_pQueue, &CQueueConverter::ProgressChanged, m_pPrgCompression,
          &XP_ProgressBar::SetValue);
  connect(m_pQueue, &CQueueConverter::Finished, this, &CMainWindow::OnQueueFinished);
}

void CMainWindow::showEvent(QShowEvent* pEvent) {
  QWidget::showEvent(pEvent);
  if (m_bShownOnce) return;
  m_bShownOnce = true;
  if (const QScreen* pScreen = screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(pScreen->availableGeometry().center());
    move(frame.topLeft());
  }
}

double CMainWindow::Bitrate() const {
  return ParseBitrate(m_pCboBitrate->currentText());
}

void CMainWindow::OnInputClick() {
  m_pDlgInput->setWindowTitle(QStringLiteral("Choose input audio file"));
  m_pDlgInput->setNameFilters({
      QStringLiteral(
          "All supported audio formats (*.wav *.mp3 *.wma *.mp4 *.aac *.ogg *.flac *.oga *.opus)"),
      QStringLiteral("MP3 sounds (*.mp3)"),
      QStringLiteral("AAC and MP4 sounds (*.aac *.mp4)"),
      QStringLiteral("WAV sounds (*.wav)"),
      QStringLiteral("OGG Vorbis sounds (*.ogg)"),
      QStringLiteral("Windows Media sounds (*.wma)"),
      QStringLiteral("FLAC sounds (*.flac *.oga)"),
      QStringLiteral("Opus sounds (*.opus)"),
  });
  const bool bChosen = m_pDlgInput->exec() == QDialog::Accepted;
  const QStringList files = bChosen ? m_pDlgInput->selectedFiles() : QStringList();
  if (files.value(0).isEmpty()) return;
  InputFilesChosen(files);
}

void CMainWindow::InputFilesChosen(const QStringList& files) {
  if (files.isEmpty()) return;
  InputFileChosen(files.first());
  if (files.size() < 2) return;
  m_queueFiles = files;
  m_strQueueFolder = m_strOutputFolder;
}

void CMainWindow::InputFileChosen(const QString& strFile) {
  m_queueFiles.clear();
  m_pTxtInput->setText(strFile);
  m_pTxtOutput->setText(OutputNameForInput(m_strOutputFolder, strFile, Bitrate()));
  m_pConverter->SetInputFile(m_pTxtInput->text());
  m_pConverter->SetOutputFile(m_pTxtOutput->text());
  // Nothing disables them again.
  for (QWidget* pWidget : PreviewAndConvertControls()) pWidget->setEnabled(true);
  ShowEstimate();
}

void CMainWindow::OnOutputClick() {
  m_pDlgOutput->setDirectory(LoadOutputFolder(GetWorkFolder() + u'/'));
  m_pDlgOutput->setWindowTitle(QStringLiteral("Choose output audio file"));
  m_pDlgOutput->setNameFilters({QStringLiteral("MP3 files (*.mp3)")});
  const bool bChosen = m_pDlgOutput->exec() == QDialog::Accepted;
  const QString strFile = bChosen ? m_pDlgOutput->selectedFiles().value(0) : QString();
  if (strFile.isEmpty()) return;
  m_pTxtOutput->setText(OutputNameFromSaveDialog(strFile, Bitrate()));
  m_pConverter->SetOutputFile(m_pTxtOutput->text());
}

void CMainWindow::OnBitrateClick() {
  if (m_pTxtOutput->text() == QLatin1String(kOutputPrompt)) return;  // no input chosen yet
  m_pTxtOutput->setText(OutputNameForBitrate(m_pTxtOutput->text(), m_pTxtInput->text(), Bitrate()));
  ShowEstimate();
}

void CMainWindow::ShowEstimate() {
  // A rate or an estimate beyond a 16-bit count leaves the label as it was.
  const std::optional<int16_t> nBitrate = BitrateToInt16(Bitrate());
  if (!nBitrate) return;
  const std::optional<QString> strEstimate = GetEstimatedSize(m_pConverter->Duration(), *nBitrate);
  if (strEstimate) m_pLblEstimatedSize->setText(*strEstimate);
}

void CMainWindow::dragEnterEvent(QDragEnterEvent* pEvent) {
  const QList<QUrl> urls = pEvent->mimeData()->urls();
  if (!urls.isEmpty() && urls.first().isLocalFile()) pEvent->acceptProposedAction();
}

void CMainWindow::dropEvent(QDropEvent* pEvent) {
  const QList<QUrl> urls = pEvent->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  pEvent->acceptProposedAction();
  QStringList files;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) files.push_back(url.toLocalFile());
  InputFilesChosen(files);
}

}  // namespace zdx
