// The constant MP3 bit rate that keeps what an input holds and no more.
#pragma once

#include <cstdint>

#include "analysis/analysis_result.h"

namespace zdx {

enum class EBitrateReason { kKeepsBandwidth = 1, kSourceRate = 2, kFullBand = 3, kSilent = 4 };

struct SMp3RateChoice {
  int32_t nKbps = 0;
  EBitrateReason reason = EBitrateReason::kKeepsBandwidth;
  int32_t nLowpassHz = 0;  // the encoder's low-pass at nKbps; 0: none
};

// The lowest rate whose low-pass lies at or above the bandwidth (a little short of it counts: the
// low-pass is not a wall, and a decoded file of that very rate measures slightly either side),
// never above nSourceKbps when that is not 0.
SMp3RateChoice ChooseMp3Bitrate(const SBandVerdict& verdict, int32_t nSourceKbps);

}  // namespace zdx
