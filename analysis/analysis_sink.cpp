/*
 * Drives the analysers through the encoder interface: Open keeps the format, Run announces it once
 * and then hands over each block, Stop collects the figures. Two flags keep the order right: no
 * analyser added before the first Run sees Feed or Finish without Start, and Finish comes once.
 */
#include "analysis/analysis_sink.h"

#include <utility>

#include "core/last_error.h"

namespace zdx {

CAnalysisSink::CAnalysisSink(std::shared_ptr<SAnalysisResult> pResult)
    : CEncoder(""), m_pResult(std::move(pResult)) {}

void CAnalysisSink::AddAnalyser(std::unique_ptr<IAnalyser> pAnalyser) {
  m_analysers.push_back(std::move(pAnalyser));
}

bool CAnalysisSink::Open(const WAVEFORMATEX& format) {
  if ((format.nChannels != 1 && format.nChannels != 2) || format.nSamplesPerSec == 0) {
    SetLastErrorCode(EError::kPlaybackFormat);
    return false;
  }
  m_wfx = format;
  SetLastErrorCode(EError::kOk);
  return true;
}

void CAnalysisSink::Run() {
  // Starting here rather than in Open covers the analysers added in between; one added later would
  // get Feed without Start. It also happens when the block turns out empty.
  if (!m_bStarted) {
    m_bStarted = true;
    for (const auto& pAnalyser : m_analysers)
      pAnalyser->Start(static_cast<int32_t>(m_wfx.nSamplesPerSec), m_wfx.nChannels);
  }
  const int32_t n = FramesToEncode();
  if (n == 0) return;
  ReadFrames(m_left, m_right, n);
  const float* pRight = m_wfx.nChannels == 2 ? m_right : nullptr;
  for (const auto& pAnalyser : m_analysers) pAnalyser->Feed(m_left, pRight, n);
}

void CAnalysisSink::Stop() {
  if (m_bFinished) return;
  m_bFinished = true;
  // A pass that never ran (an empty selection) still reports its format, with nothing measured.
  if (!m_bStarted) {
    m_bStarted = true;
    for (const auto& pAnalyser : m_analysers)
      pAnalyser->Start(static_cast<int32_t>(m_wfx.nSamplesPerSec), m_wfx.nChannels);
  }
  for (const auto& pAnalyser : m_analysers) pAnalyser->Finish(*m_pResult);
}

}  // namespace zdx
