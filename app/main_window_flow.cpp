// Convert, the preview, and the events of the two control instances.
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "app/known_folders.h"
#include "app/main_window.h"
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
  OnStopPreviewClick();
  m_pConverter->SetOutputFile(m_pTxtOutput->text());
  const std::optional<int32_t> nBitrate = BitrateToInt32(Bitrate());
  if (!nBitrate) {
    SetStatus(kInvalidBitrate);
    return;
  }
  if (!m_pConverter->ConvertToMp3(kSamplesPerSec, kChannels, *nBitrate, kConstantBitrate))
    SetStatus(m_pConverter->LastErrorDesc());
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
    SetStatus(m_pPreview->LastErrorDesc());
    return;
  }
  // Nothing started, so no end event will come to wait for.
  if (m_nPreviewBegins == nBeginsBefore) return;

  if (WaitForPreview() != kPreviewConverted) return;
  if (m_pPreview->LastJobFailed()) {
    SetStatus(m_pPreview->LastErrorDesc());
    return;
  }
  m_pPreview->SetInputFile(GetPreviewScratchFile());
  m_pPreview->SetPlayLoop(true);
  if (!m_pPreview->PlayStart()) {
    SetStatus(m_pPreview->LastErrorDesc());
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

void CMainWindow::OnStopPreviewClick() {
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
                         QStringLiteral("Compression failed.\n") + m_pConverter->LastErrorDesc());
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
