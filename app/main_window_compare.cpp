// The Compare view below the preview: the source's and the encoded preview's spectrograms over
// the preview span, and the A/B switch between the original and the MP3 while the preview plays.
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>

#include "app/compare_view.h"
#include "app/main_window.h"
#include "app/picture_button.h"
#include "app/quillon_host.h"
#include "app/window_logic.h"

namespace zdx {
namespace {

// The span goes to the switch as the preview's encoder gets it: CD rate, stereo, 16 bits.
constexpr int32_t kSamplesPerSec = 44100;
constexpr int16_t kChannels = 2;
constexpr int16_t kBitsPerSample = 16;

}  // namespace

// A new preview empties the encoded panel; the source's is measured again only for another file
// or span.
void CMainWindow::StartSourceAnalysis(const QString& strSource, int32_t nSpanMs) {
  m_pFraCompare->show();
  m_pCompareView->ClearEncoded();
  // Whatever still runs belongs to the preview before (its MP3's picture would land in the new
  // view).
  if (m_pCompare->IsBusy()) {
    m_pCompare->CancelConversion();
    m_pCompare->WaitUntilIdle();
  }
  m_nCompareAnalysing = -1;
  if (strSource == m_strComparedSource && nSpanMs == m_nComparedSpanMs &&
      m_pCompareView->HasPanel(CCompareView::kSource))
    return;
  m_strComparedSource = strSource;
  m_nComparedSpanMs = nSpanMs;
  m_pCompareView->Clear();
  m_pCompare->SetInputFile(strSource);
  m_pCompare->SetSelectionEnd(nSpanMs);
  m_nCompareAnalysing = CCompareView::kSource;
  if (!m_pCompare->Analyze()) m_nCompareAnalysing = -1;
}

// Short (the span of a few seconds as WAV), so it runs while the window waits.
bool CMainWindow::MakeSourceScratch(const QString& strSource, int32_t nSpanMs,
                                    const QString& strWav) {
  m_pCompare->WaitUntilIdle();
  m_nCompareAnalysing = -1;
  m_pCompare->SetInputFile(strSource);
  m_pCompare->SetSelectionEnd(nSpanMs);
  m_pCompare->SetOutputFile(strWav);
  if (!m_pCompare->ConvertToWav(kSamplesPerSec, kChannels, kBitsPerSample)) {
    SetStatus(m_pCompare->JobErrorDesc(), true);
    return false;
  }
  m_pCompare->WaitUntilIdle();
  const SHostOutcome outcome = m_pCompare->Outcome();
  if (outcome.Failed()) {
    SetStatus(QStringLiteral("The preview failed: ") + outcome.strError, true);
    return false;
  }
  return true;
}

void CMainWindow::StartEncodedAnalysis(const QString& strMp3, int32_t nKbps) {
  m_pCompare->WaitUntilIdle();
  m_nComparedKbps = nKbps;
  m_pCompare->SetInputFile(strMp3);
  m_pCompare->SetSelectionEnd(0);
  m_nCompareAnalysing = CCompareView::kEncoded;
  if (!m_pCompare->Analyze()) m_nCompareAnalysing = -1;
}

void CMainWindow::OnCompareAnalysisEnd() {
  const int nPanel = m_nCompareAnalysing;
  m_nCompareAnalysing = -1;
  SAnalysis analysis{};
  if (nPanel < 0 || m_pCompare->Outcome().Failed() || !m_pCompare->GetAnalysis(analysis)) return;
  const QString strSpan = QString::number((analysis.end_ms - analysis.begin_ms) / 1000.0, 'f', 1);
  if (nPanel == CCompareView::kSource) {
    m_pCompareView->SetSource(analysis,
                              QStringLiteral("Original: %1, %2 s")
                                  .arg(QFileInfo(m_strComparedSource).fileName(), strSpan));
    return;
  }
  const int32_t nCutoffHz = Mp3LowpassHz(m_nComparedKbps);
  m_pCompareView->SetEncoded(analysis,
                             QStringLiteral("MP3 at %1, %2 Hz")
                                 .arg(BitrateText(m_nComparedKbps))
                                 .arg(analysis.samples_per_sec),
                             nCutoffHz);
}

// Flips what the preview plays at the same place; the switch matched the two levels.
void CMainWindow::OnAbClick() {
  if (!m_bPreviewPlaying) return;
  m_nAbSource = 1 - m_nAbSource;
  m_pPreview->SetPlaySource(m_nAbSource);
  ShowHearing();
}

void CMainWindow::ShowHearing() {
  if (!m_bPreviewPlaying) {
    m_pLblHearing->setText(
        QStringLiteral("While the preview plays, A/B (or the B key) switches between the "
                       "original and the MP3, at the same loudness."));
    return;
  }
  m_pLblHearing->setText(m_nAbSource == 1
                             ? QStringLiteral("Hearing: B, the MP3 at %1").arg(BitrateText(m_nKbps))
                             : QStringLiteral("Hearing: A, the original"));
}

}  // namespace zdx
