// One measurement that rides on an analysis pass. The pass decodes once and hands every block to
// each of its analysers in turn, on the worker thread; an analyser sees the samples after the
// selection, channel and volume filters, at the input's own rate.
#pragma once

#include <cstdint>

#include "analysis/analysis_result.h"

namespace zdx {

class IAnalyser {
 public:
  virtual ~IAnalyser() = default;
  // Before the first block: the format of what follows (nChannels 1 or 2).
  virtual void Start(int32_t nRate, int32_t nChannels) = 0;
  // n frames, one buffer per channel; pRight is null for mono. The buffers live for the call only.
  virtual void Feed(const float* pLeft, const float* pRight, int32_t n) = 0;
  // After the last block (also after a stop part-way): writes what was measured into its part of
  // the record.
  virtual void Finish(SAnalysisResult& result) = 0;
};

}  // namespace zdx
