// The record of how a job ended, as the control keeps it between the end of one job and the start
// of the next, and the words that describe what a damaged input lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "decoders/decoder.h"
#include "zendrafix/zendrafix.h"

namespace zdx {

struct SJobOutcome {
  int32_t nResult = ZDX_RESULT_NONE;
  int32_t nOutput = ZDX_OUTPUT_NONE;
  SErrorRecord error;  // kOk unless nResult is ZDX_RESULT_FAILED
  SDamage damage;
  int32_t nRate = 0;  // the decoder's rate, which the damage's frames count in
  std::string strDamage;
  std::vector<std::string> leftovers;
  std::string strLeftovers;  // leftovers joined by '\n'

  // Fills the caller's record up to its size (strings point into this object); false when the
  // record is too small for the fields every version has.
  bool Fill(zdx_outcome& record) const;
};

// "ends at 0:18.9 of 0:30.0 (truncated); 3 frames (0.08 s) replaced by silence"; empty when the
// record shows no damage.
std::string DescribeDamage(const SDamage& damage, int32_t nRate);

}  // namespace zdx
