// The input's loudness in an analysis pass: integrated loudness, loudness range, sample and true
// peak, as the core meter measures them.
#pragma once

#include <cstdint>

#include "analysis/analyser.h"
#include "core/loudness_meter.h"

namespace zdx {

class CLoudnessAnalyser : public IAnalyser {
 public:
  void Start(int32_t nRate, int32_t nChannels) override;
  void Feed(const float* pLeft, const float* pRight, int32_t n) override;
  void Finish(SAnalysisResult& result) override;

 private:
  CLoudnessMeter m_meter;
};

}  // namespace zdx
