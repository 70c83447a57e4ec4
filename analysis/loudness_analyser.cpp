/*
 * Leaves all measuring to the core meter, which gets the format and every block unchanged.
 */
#include "analysis/loudness_analyser.h"

namespace zdx {

void CLoudnessAnalyser::Start(int32_t nRate, int32_t nChannels) {
  m_meter.Start(nRate, nChannels);
}

void CLoudnessAnalyser::Feed(const float* pLeft, const float* pRight, int32_t n) {
  m_meter.Feed(pLeft, pRight, n);
}

void CLoudnessAnalyser::Finish(SAnalysisResult& result) {
  result.loudness = m_meter.Result();
}

}  // namespace zdx
