// The bandwidth of a long-term spectrum and whether a lossy encoder cut it, kept apart from the
// transforms so that it can be tried on any spectrum.
//
// The floor is the lowest smoothed level above 1 kHz, but never less than 60 dB under the loudest
// part (full-band content has no region of nothing). The bandwidth is the highest frequency that
// stands 10 dB above it. A lossy encoder's low-pass leaves a shelf there: the level a little below
// falls by 30 dB or more within about a kilohertz, and everything above stays at the floor up to
// the top, with room to see it. A natural roll-off, an anti-alias filter at the top of the band
// and a narrow-band file do not look like that.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/analysis_result.h"
#include "formats/lossy_cutoffs.h"

namespace zdx {

SBandVerdict JudgeBand(const std::vector<float>& spectrumDb, float fBinHz, int32_t nRate,
                       ELossyCodec likelyCodec = ELossyCodec::kMp3);

}  // namespace zdx
