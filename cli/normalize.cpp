/*
 * Measures an input's loudness and turns it into the gain a conversion applies.
 * MeasureForNormalize starts the measuring job, pumps the control's messages until the end event
 * or a signal, and fills the analysis. NormalizeGain then computes the gain from plain numbers,
 * and NormalizeText words the result.
 */
#include "cli/normalize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/host_loop.h"
#include "cli/job_outcome.h"

namespace zdx::cli {
namespace {

class CMeasureEvents : public IQuillonEvents {
 public:
  explicit CMeasureEvents(CProgress& progress) : m_progress(progress) {}
  void OnAnalyzeProgress(int32_t nPercent) override { m_progress.Update(nPercent); }
  // PumpUntil watches this flag by reference and returns once it is true.
  void OnAnalyzeEnd() override { m_bDone = true; }
  bool m_bDone = false;

 private:
  CProgress& m_progress;
};

}  // namespace

SNormalizeGain NormalizeGain(double fLufs, double fTruePeakDbtp, double fTarget,
                             double fCeilingDbtp) {
  SNormalizeGain gain;
  // Silence has no finite loudness, and subtracting it from the target would give an infinite
  // gain.
  if (!std::isfinite(fLufs)) {
    gain.bSilent = true;
    return gain;
  }
  gain.fGainDb = fTarget - fLufs;
  const double fHighest = fCeilingDbtp - kTruePeakMarginDb;
  // For -23.4 LUFS, target -16, peak -3.0 and ceiling -1, a gain of +7.4 would put the peak at
  // 4.4, above -1.3. The gain becomes 1.7 and the resulting loudness -21.7. A peak that is not
  // finite sets no limit.
  if (std::isfinite(fTruePeakDbtp) && fTruePeakDbtp + gain.fGainDb > fHighest) {
    gain.fGainDb = fHighest - fTruePeakDbtp;
    gain.bLimited = true;
  }
  gain.fLufs = fLufs + gain.fGainDb;
  return gain;
}

std::string NormalizeText(const SNormalizeGain& gain, double fInputLufs, double fTarget) {
  if (gain.bSilent) return "normalize: the input is silent; no gain applied";
  char text[256];
  if (gain.bLimited)
    std::snprintf(text, sizeof text,
                  "normalize: %.1f LUFS -> %.1f LUFS, gain %+.1f dB, lowered from %+.1f dB so the "
                  "true peak stays under %.0f dBTP (the target would clip)",
                  fInputLufs, gain.fLufs, gain.fGainDb, fTarget - fInputLufs, kTruePeakCeilingDbtp);
  else
    std::snprintf(text, sizeof text, "normalize: %.1f LUFS -> %.1f LUFS, gain %+.1f dB", fInputLufs,
                  gain.fLufs, gain.fGainDb);
  return text;
}

EAnalysisRun MeasureForNormalize(CQuillon& quillon, int32_t nChannels, CProgress& progress,
                                 const CInterrupts& interrupts, SAnalysis& analysis,
                                 std::string& strError) {
  CMeasureEvents events(progress);
  quillon.Connect(&events);
  const auto Failed = [&](const std::string& strReason) {
    quillon.Disconnect(&events);
    strError = ReasonOf(strReason);
    return EAnalysisRun::kFailed;
  };
  if (!quillon.MeasureLoudness(nChannels)) return Failed(quillon.JobErrorDesc());
  if (!PumpUntil(quillon, interrupts, events.m_bDone)) {
    // The job must be idle before events, a local object, is disconnected and destroyed.
    CancelAndWait(quillon);
    progress.Finish();
    quillon.Disconnect(&events);
    return EAnalysisRun::kInterrupted;
  }
  progress.Finish();
  quillon.Disconnect(&events);
  const SOutcome outcome = quillon.Outcome();
  if (JobFailed(outcome)) return Failed(outcome.error_text ? outcome.error_text : "");
  analysis = SAnalysis{};
  // Set after the reset, which clears it, and before GetAnalysis receives the record.
  analysis.size = sizeof analysis;
  if (!quillon.GetAnalysis(analysis)) return Failed("the loudness could not be measured");
  return EAnalysisRun::kDone;
}

}  // namespace zdx::cli
