// Convert (of one file or of several), the preview, and the events of the control instances.
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>

#include "app/known_folders.h"
#include "app/main_window.h"
#include "app/queue_converter.h"
#include "app/quillon_host.h"
#include "app/window_logic.h"
#include "app/xp_progress_bar.h"

namespace zdx {
namespace {

constexpr int32_t kSamplesPerSec = 44100;
constexpr int16_t kChannels = 2;
constexpr bool kConstantBitrate = false;

const QString kConverting = QStringLiteral("Converting...");
const QString kCreatingPreview = QStringLiteral("Creating preview, please wait...");
const QString kInvalidBitrate =
    QStringLiteral("The bit rate is not a number the encoder can take.");

}  // namespace

void CMainWindow::SetStatus(const QString& strStatus) {
  m_pLblStatus->setText(strStatus);
  emit StatusChanged(strStatus);
}

void CMainWindow::OnConvertClick() {
  StopPreview();
  if (m_queueFiles.size() > 1) {
    const std::optional<int32_t> nBitrate = BitrateToInt32(Bitrate());
    if (!nBitrate) {
      SetStatus(kInvalidBitrate);
      return;
    }
    ConvertQueue(*nBitrate);
    return;
  }
  m_pConverter->SetOutputFile(m_pTxtOutput->text());
  const std::optional<int32_t> nBitrate = BitrateToInt32(Bitrate());
  if (!nBitrate) {
    SetStatus(kInvalidBitrate);
    return;
  }
  if (!m_pConverter->ConvertToMp3(kSamplesPerSec, kChannels, *nBitrate, kConstantBitrate))
    SetStatus(m_pConverter->JobErrorDesc());
}

void CMainWindow::OnPreviewDurationClick(bool bUp) {
  const int nSeconds = StepPreviewDuration(m_pLblPreviewDuration->text().toInt(), bUp);
  m_pLblPreviewDuration->setText(FormatPreviewDuration(nSeconds));
}

void CMainWindow::OnPlayPreviewClick() {
  const std::optional<int32_t> nBitrate = BitrateToInt32(Bitrate());
  if (!nBitrate) {
    SetStatus(kInvalidBitrate);
    return;
  }
  m_pPreview->SetInputFile(m_pTxtInput->text());
  const int32_t nPreviewMs = m_pLblPreviewDuration->text().toInt() * 1000;
  if (m_pPreview->Duration() > nPreviewMs) m_pPreview->SetSelectionEnd(nPreviewMs);
  m_pPreview->SetOutputFile(GetPreviewScratchFile());

  const int nBeginsBefore = m_nPreviewBegins;
  if (!m_pPreview->ConvertToMp3(kSamplesPerSec, kChannels, *nBitrate, kConstantBitrate)) {
    SetStatus(m_pPreview->JobErrorDesc());
    return;
  }
  // Nothing started, so no end event will come to wait for.
  if (m_nPreviewBegins == nBeginsBefore) return;

  if (WaitForPreview() != kPreviewConverted) return;
  if (m_pPreview->LastJobFailed()) {
    SetStatus(m_pPreview->JobErrorDesc());
    return;
  }
  m_pPreview->SetInputFile(GetPreviewScratchFile());
  m_pPreview->SetPlayLoop(true);
  if (!m_pPreview->PlayStart()) {
    SetStatus(m_pPreview->JobErrorDesc());
    return;
  }
  m_pCboBitrate->setEnabled(false);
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

// The first file goes where the window shows (the output box may have been changed), the others
// beside it, named as if each had been chosen alone.
void CMainWindow::ConvertQueue(int32_t nBitrate) {
  if (m_pQueue->IsRunning()) return;  // the running queue keeps the status line
  std::vector<SQueueItem> items;
  for (qsizetype i = 0; i < m_queueFiles.size(); ++i) {
    const QString strOutput = i == 0 ? m_pTxtOutput->text()
                                     : QueueOutputName(m_pTxtOutput->text(), m_strQueueFolder,
                                                       m_queueFiles[i], Bitrate());
    // Clean paths, so two names of one file are seen as one when the queue checks for overwrites.
    items.push_back({QDir::cleanPath(m_queueFiles[i]).toStdString(),
                     QDir::cleanPath(strOutput).toStdString(), 0.0});
  }
  m_pQueue->Start(std::move(items), nBitrate, QThread::idealThreadCount());
}

// One box at the end: the failures when there were any, else what one file shows. A cancelled
// queue tells only its failures.
void CMainWindow::OnQueueFinished() {
  if (m_bClosing) return;
  const CFileQueue& queue = *m_pQueue->Queue();
  const QString strTitle = QString::fromLatin1(kAppTitle);
  const size_t nFailed = queue.Failures().size();
  if (nFailed > 0) {
    QMessageBox::warning(this, strTitle,
                         QStringLiteral("Compression failed for %1 of %2 files.\n\n")
                                 .arg(nFailed)
                                 .arg(queue.Count()) +
                             QString::fromStdString(queue.FailureText()));
  } else if (!queue.IsCancelled()) {
    QMessageBox::information(this, strTitle, QStringLiteral("Compression completed."));
  }
  SetStatus(QString());
  m_pPrgCompression->SetValue(0);
}

// The Stop button also cancels a queue: its running files stop and no further one starts.
void CMainWindow::OnStopPreviewClick() {
  StopPreview();
  m_pQueue->Cancel();
}

void CMainWindow::StopPreview() {
  m_pPreview->PlayStop();
  m_pCboBitrate->setEnabled(true);
  if (m_previewState == kPreviewRunning) {
    // A stopped preview conversion raises no end event: finish what that event would have done.
    EndPreviewWaits(kPreviewStopped);
    SetStatus(QString());
    m_pPrgCompression->SetValue(0);
  }
}

void CMainWindow::OnConverterBegin() {
  SetStatus(kConverting);
}

void CMainWindow::OnConverterProgress(int nPercentDone) {
  SetStatus(kConverting + QString::number(nPercentDone) + u'%');
  m_pPrgCompression->SetValue(nPercentDone);
}

void CMainWindow::OnConverterEnd() {
  const QString strTitle = QString::fromLatin1(kAppTitle);
  if (m_pConverter->LastJobFailed()) {
    QMessageBox::warning(this, strTitle,
                         QStringLiteral("Compression failed.\n") + m_pConverter->JobErrorDesc());
  } else {
    QMessageBox::information(this, strTitle, QStringLiteral("Compression completed."));
  }
  SetStatus(QString());
  m_pPrgCompression->SetValue(0);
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

}  // namespace zdx
