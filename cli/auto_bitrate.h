// `--bitrate auto`: the constant MP3 rate an input needs, chosen from its analysis, and the line
// that says which rate and why.
#pragma once

#include <cstdint>
#include <string>

#include "cli/analysis_run.h"
#include "cli/options.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {

struct SAutoBitrate {
  int32_t nKbps = 0;
  std::string strReason;  // "128 kbit/s: its low-pass (17.0 kHz) keeps all of the content ..."
};

// Why --bitrate auto cannot be used with these options ("... does not go with --vbr"); empty when
// it can, or when it was not asked for.
std::string AutoBitrateRefusal(const SOutputFormat& format, const ConvertOptions& options);
// Sets up an analysis of the control's input for the choice: the selection of options, and a
// spectrogram no larger than the choice needs.
void PrepareAutoBitrate(CQuillon& quillon, const ConvertOptions& options);
// The choice for the control's analysed input: capped by the input's own bit rate when the input
// is lossy.
SAutoBitrate ChooseAutoBitrate(const CQuillon& quillon, const SAnalysis& analysis);
// Analyses strInput and chooses, on the command's own loop (the single-file form).
EAnalysisRun RunAutoBitrate(const std::string& strInput, const ConvertOptions& options,
                            const CInterrupts& interrupts, SAutoBitrate& choice,
                            std::string& strError);

}  // namespace zdx::cli
