// --normalize TARGET: the gain that brings the input's integrated loudness to TARGET, lowered
// where it would lift the true peak above the ceiling; measured in a first pass of its own, since
// the gain must be known before the first sample is encoded.
#pragma once

#include <string>

#include "cli/analysis_run.h"
#include "cli/progress.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {

class CInterrupts;

inline constexpr double kTruePeakCeilingDbtp = -1.0;
// Kept below the ceiling: the measurement oversamples four times, which can read an impulse's
// peak a little low, and other meters (and a lossy encoder's ripple) read it higher.
inline constexpr double kTruePeakMarginDb = 0.3;

struct SNormalizeGain {
  bool bSilent = false;   // nothing to measure: no gain
  double fGainDb = 0.0;   // what the conversion applies
  bool bLimited = false;  // lowered to keep the true peak at the ceiling
  double fLufs = 0.0;     // what the output will measure
};

// The gain for a measured input: target - loudness, at most ceiling - true peak.
SNormalizeGain NormalizeGain(double fLufs, double fTruePeakDbtp, double fTarget,
                             double fCeilingDbtp = kTruePeakCeilingDbtp);
// "normalize: -23.4 LUFS -> -16.0 LUFS, gain +7.4 dB" (and why it is less when limited).
std::string NormalizeText(const SNormalizeGain& gain, double fInputLufs, double fTarget);

// Measures the control's input (its selection and volume as set) as a conversion to nChannels
// hears it, showing progress, and fills analysis; strError holds the reason of a failure.
EAnalysisRun MeasureForNormalize(CQuillon& quillon, int32_t nChannels, CProgress& progress,
                                 const CInterrupts& interrupts, SAnalysis& analysis,
                                 std::string& strError);

}  // namespace zdx::cli
