// The output name, the bit rate and the estimate; Convert (of one file or of several), Stop, the
// preview, and what the window says at the end.
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "app/app_settings.h"
#include "app/end_report.h"
#include "app/known_folders.h"
#include "app/main_window.h"
#include "app/mod_path.h"
#include "app/mp3_estimate.h"
#include "app/picture_button.h"
#include "app/queue_converter.h"
#include "app/quillon_host.h"
#include "app/status_area.h"
#include "app/window_logic.h"
#include "app/xp_progress_bar.h"

namespace zdx {
namespace {

// The control's fixed parameters for the window's MP3: CD rate and stereo handed to the encoder,
// which picks the MPEG rate for the bit rate; a constant bit rate.
constexpr int32_t kSamplesPerSec = 44100;
constexpr int16_t kChannels = 2;
constexpr bool kConstantBitrate = false;

const QString kCreatingPreview = QStringLiteral("Creating preview, please wait...");

}  // namespace

void CMainWindow::SetStatus(const QString& strStatus, bool bProblem) {
  m_pLblStatus->SetMessage(strStatus, bProblem);
  emit StatusChanged(strStatus);
}

void CMainWindow::OnOutputClick() {
  m_pDlgOutput->setDirectory(m_strOutputFolder);
  m_pDlgOutput->setWindowTitle(QStringLiteral("Choose output audio file"));
  m_pDlgOutput->setNameFilters({QStringLiteral("MP3 files (*.mp3)")});
  const bool bChosen = m_pDlgOutput->exec() == QDialog::Accepted;
  const QString strFile = bChosen ? m_pDlgOutput->selectedFiles().value(0) : QString();
  if (strFile.isEmpty()) return;
  m_pTxtOutput->setText(OutputNameFromSaveDialog(strFile, m_nKbps));
}

// Typing into the box moves the name, the estimate and the note along with the rate the text
// would settle on; the box itself shows that rate once the typing is done (CommitBitrate).
void CMainWindow::OnBitrateTextChanged(const QString& strText) {
  const int32_t nKbps = NearestMp3Rate(ParseBitrate(strText));
  if (nKbps > 0) ApplyBitrate(nKbps);
}

// The box takes only the rates MP3 has: a typed number goes to the nearest of them, and what is no
// number gives way to the rate chosen before.
bool CMainWindow::CommitBitrate() {
  const QString strTyped = m_pCboBitrate->currentText();
  const int32_t nKbps = NearestMp3Rate(ParseBitrate(strTyped));
  if (nKbps == 0) {
    m_strRateComplaint = QStringLiteral("\"%1\" is not a bit rate; %2 stays.")
                             .arg(strTyped.trimmed(), BitrateText(m_nKbps));
    SetStatus(m_strRateComplaint, true);
  } else if (strTyped != BitrateText(m_nKbps)) {
    // A new rate settles what was said about the text before it.
    m_nKbps = nKbps;
    if (!m_strRateComplaint.isEmpty() && m_pLblStatus->Message() == m_strRateComplaint)
      SetStatus(QString());
    m_strRateComplaint.clear();
  }
  const QString strShown = BitrateText(m_nKbps);
  m_pCboBitrate->setCurrentIndex(m_pCboBitrate->findText(strShown));
  if (m_pCboBitrate->currentText() != strShown) m_pCboBitrate->setEditText(strShown);
  ApplyBitrate(m_nKbps);
  if (nKbps != 0) SaveBitrate(m_nKbps);
  return nKbps != 0;
}

void CMainWindow::ApplyBitrate(int32_t nKbps) {
  if (nKbps == m_nShownKbps) return;
  m_nShownKbps = nKbps;
  if (!m_pTxtOutput->text().isEmpty() && !m_inputs.empty())
    m_pTxtOutput->setText(
        OutputNameForBitrate(m_pTxtOutput->text(), m_inputs.front().strPath, nKbps));
  ShowEstimate(nKbps);
  ShowInputInfo(nKbps);
  ShowBandwidth(nKbps);
}

// The frames the encoder will write at the rate it will use, and the tags that go along.
void CMainWindow::ShowEstimate(int32_t nKbps) {
  int64_t nBytes = 0;
  for (const SInputFile& file : m_inputs)
    if (file.description.nDurationMs > 0)
      nBytes += EstimateMp3StreamBytes(file.description.nDurationMs, nKbps) + file.nTagBytes;
  QString strText = QStringLiteral("No estimation available.");
  if (nBytes > 0)
    strText = FormatSize(nBytes) + (m_inputs.size() > 1 ? QStringLiteral(" in all") : QString());
  m_pLblEstimatedSize->setText(strText);
}

void CMainWindow::OnConvertClick() {
  StopPreview();
  if (m_pQueue->IsRunning() || !TakeTypedInput()) return;
  if (!CommitBitrate()) return;
  const QString strFirstOutput = m_pTxtOutput->text().trimmed();
  if (strFirstOutput.isEmpty()) {
    SetStatus(QStringLiteral("Choose where the MP3 file goes: the output box is empty."), true);
    return;
  }
  // The first file goes where the window shows (the output box may have been changed), the others
  // beside it, each named as if it had been chosen alone. Clean paths, so two names of one file are
  // seen as one when the queue checks for overwrites.
  std::vector<SQueueItem> items;
  for (size_t i = 0; i < m_inputs.size(); ++i) {
    const QString strInput = m_inputs[i].strPath;
    const QString strOutput =
        i == 0 ? strFirstOutput
               : QueueOutputName(strFirstOutput, m_strQueueFolder, strInput, m_nKbps);
    items.push_back(
        {QDir::cleanPath(strInput).toStdString(), QDir::cleanPath(strOutput).toStdString(), 0.0});
  }
  m_strDoneFolder = QFileInfo(QDir::cleanPath(strFirstOutput)).absolutePath();
  m_pCmdOpenFolder->hide();
  SetStatus(QString());
  const int nParallel = items.size() > 1 ? QThread::idealThreadCount() : 1;
  m_pQueue->Start(std::move(items), m_nKbps, nParallel);
}

void CMainWindow::OnPreviewDurationClick(bool bUp) {
  const int nSeconds = StepPreviewDuration(m_pLblPreviewDuration->text().toInt(), bUp);
  m_pLblPreviewDuration->setText(FormatPreviewDuration(nSeconds));
}

void CMainWindow::OnPlayPreviewClick() {
  if (m_pQueue->IsRunning() || !TakeTypedInput()) return;
  if (!CommitBitrate()) return;
  // A preview stopped a moment ago may still be ending.
  m_pPreview->WaitUntilIdle();
  const QString strSource = m_inputs.front().strPath;
  const int32_t nPreviewMs = m_pLblPreviewDuration->text().toInt() * 1000;
  const int32_t nSpanMs = m_inputs.front().description.nDurationMs > nPreviewMs ? nPreviewMs : 0;
  // The source's picture is drawn while the preview is made.
  StartSourceAnalysis(strSource, nSpanMs);
  m_pPreview->SetInputFile(strSource);
  m_pPreview->SetSelectionEnd(nSpanMs);
  const QString strScratch = GetPreviewScratchFile();
  m_pPreview->SetOutputFile(strScratch);
  if (!ConvertPreview()) return;

  // The span as the encoder got it: the two sides of the A/B switch line up frame for frame.
  const QString strSourceScratch = GetPreviewSourceScratchFile();
  if (!MakeSourceScratch(strSource, nSpanMs, strSourceScratch)) return;
  StartEncodedAnalysis(strScratch, m_nKbps);
  m_pPreview->SetInputFile(strSourceScratch);
  m_pPreview->SetCompareFile(strScratch);
  // Every preview starts on the MP3; A/B brings in the original.
  m_nAbSource = 1;
  m_pPreview->SetPlaySource(m_nAbSource);
  m_pPreview->SetSelectionEnd(0);
  m_pPreview->SetPlayLoop(true);
  if (!m_pPreview->PlayStart()) {
    SetStatus(m_pPreview->JobErrorDesc(), true);
    return;
  }
  ShowPreviewPlaying(true);
}

bool CMainWindow::ConvertPreview() {
  const int nBeginsBefore = m_nPreviewBegins;
  if (!m_pPreview->ConvertToMp3(kSamplesPerSec, kChannels, m_nKbps, kConstantBitrate)) {
    SetStatus(m_pPreview->JobErrorDesc(), true);
    return false;
  }
  // Nothing started, so no end event will come to wait for.
  if (m_nPreviewBegins == nBeginsBefore) return false;

  if (WaitForPreview() != kPreviewConverted) return false;
  const SHostOutcome outcome = m_pPreview->Outcome();
  if (outcome.Failed()) {
    SetStatus(QStringLiteral("The preview failed: ") + outcome.strError, true);
    return false;
  }
  return true;
}

// While the preview plays, its frame says so, Play rests and the bit rate cannot change.
void CMainWindow::ShowPreviewPlaying(bool bPlaying) {
  if (m_bPreviewPlaying == bPlaying) return;
  m_bPreviewPlaying = bPlaying;
  m_pFraConvertPreview->setTitle(bPlaying ? QStringLiteral("Preview playing")
                                          : QStringLiteral("Preview quality"));
  m_pCboBitrate->setEnabled(!bPlaying);
  m_pCmdAb->setEnabled(bPlaying);
  ShowHearing();
  if (bPlaying)
    SetStatus(QStringLiteral("Playing the first %1 s at %2, over and over. Stop ends it.")
                  .arg(m_pLblPreviewDuration->text().toInt())
                  .arg(BitrateText(m_nKbps)));
  else if (m_pLblStatus->Message().startsWith(QStringLiteral("Playing the first")))
    SetStatus(QString());
  UpdateEnabled();
}

// Runs the window's events until the preview's conversion ends, is stopped, or the window closes
// (any of which may already have happened inside the start call's begin event).
CMainWindow::EPreviewState CMainWindow::WaitForPreview() {
  if (m_bClosing) return kWindowClosing;
  if (m_previewState != kPreviewRunning) return m_previewState;
  QEventLoop wait;
  m_previewWaits.push_back(&wait);
  const int nState = wait.exec();
  std::erase(m_previewWaits, &wait);
  return static_cast<EPreviewState>(nState);
}

void CMainWindow::EndPreviewWaits(EPreviewState state) {
  m_previewState = state;
  for (QEventLoop* pWait : m_previewWaits) pWait->exit(state);
}

// One box at the end for one file and for several: what was written, what failed and why, which
// inputs were damaged. A stopped run gets no box; the status area says what became of each file.
void CMainWindow::OnQueueFinished() {
  if (m_bClosing) return;
  const SEndReport report = MakeEndReport(*m_pQueue->Queue());
  SetStatus(report.strStatus, report.bWarning);
  m_pCmdOpenFolder->setVisible(report.nWritten > 0);
  UpdateEnabled();
  if (!report.strMessage.isEmpty()) {
    QMessageBox box(report.bWarning ? QMessageBox::Warning : QMessageBox::Information,
                    QString::fromLatin1(kAppTitle), report.strMessage, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("endBox"));
    QPushButton* pOpen = report.nWritten > 0
                             ? box.addButton(QStringLiteral("Open folder"), QMessageBox::ActionRole)
                             : nullptr;
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    if (pOpen && box.clickedButton() == pOpen) OnOpenFolderClick();
  }
  m_pPrgCompression->SetValue(0);
}

// Stop ends whatever runs: the preview, and the conversion of one file or of several.
void CMainWindow::OnStopClick() {
  StopPreview();
  m_pQueue->Cancel();
}

void CMainWindow::StopPreview() {
  m_pPreview->PlayStop();
  ShowPreviewPlaying(false);
  if (m_previewState == kPreviewRunning) {
    // A stopped preview conversion raises no end event: finish what that event would have done.
    EndPreviewWaits(kPreviewStopped);
    SetStatus(QString());
    m_pPrgCompression->SetValue(0);
  }
}

void CMainWindow::OnPreviewBegin() {
  ++m_nPreviewBegins;
  m_previewState = kPreviewRunning;
  SetStatus(kCreatingPreview);
}

void CMainWindow::OnPreviewProgress(int nPercentDone) {
  m_pPrgCompression->SetValue(nPercentDone);
}

void CMainWindow::OnPreviewEnd() {
  SetStatus(QString());
  m_pPrgCompression->SetValue(0);
  EndPreviewWaits(kPreviewConverted);
}

// A looped playback ends by itself only when it broke down.
void CMainWindow::OnPreviewPlayEnd() {
  ShowPreviewPlaying(false);
  const SHostOutcome outcome = m_pPreview->Outcome();
  if (outcome.Failed()) SetStatus(QStringLiteral("The preview stopped: ") + outcome.strError, true);
}

}  // namespace zdx
