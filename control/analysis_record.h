// The last finished analysis, as the control keeps it for hosts to read.
#pragma once

#include <cstdint>

#include "analysis/analysis_result.h"
#include "zendrafix/zendrafix.h"

namespace zdx {

struct SAnalysisRecord {
  bool bValid = false;
  SAnalysisResult result;
  int32_t nBeginMs = 0;  // where the span analysed begins in the input
  int32_t nEndMs = 0;    // ... and ends, from the frames the pass saw

  void Set(SAnalysisResult&& found, int32_t nBeginMs);
  // Fills the caller's record up to its size (arrays and strings point into this object); false
  // when there is none yet or the record is too small for the fields every version has.
  bool Fill(zdx_analysis& record) const;
};

}  // namespace zdx
