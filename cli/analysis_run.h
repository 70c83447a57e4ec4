// Runs the library's analysis of one input on the command's own loop, and says what it found in
// words: the lines of `info --analyze`, its JSON members, and why `--bitrate auto` chose its rate.
#pragma once

#include <string>

#include "zendrafix/quillon.h"

namespace zdx::cli {

class CInterrupts;

enum class EAnalysisRun { kDone, kFailed, kInterrupted };

// Analyses the control's input (and selection) and fills analysis; on a failure strError holds the
// library's reason. A signal cancels it (kInterrupted).
EAnalysisRun RunAnalysis(CQuillon& quillon, const CInterrupts& interrupts, SAnalysis& analysis,
                         std::string& strError);

// "16.4 kHz"
std::string Kilohertz(int32_t nHz);
// "Bandwidth:   16.4 kHz\nLossy origin: likely ..." for `info`.
std::string AnalysisLines(const SAnalysis& analysis);
// "\"bandwidth_hz\": 16400, \"silent\": false, \"lossy_origin\": {...}" for `info --json`.
std::string AnalysisJson(const SAnalysis& analysis);
// "128 kbit/s: its low-pass (17.0 kHz) keeps all of the content (up to 16.4 kHz)".
std::string ChoiceReason(const SBitrateChoice& choice, const SAnalysis& analysis,
                         int32_t nSourceKbps);

}  // namespace zdx::cli
