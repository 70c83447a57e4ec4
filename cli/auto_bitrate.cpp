/*
 * Picks a constant MP3 rate from an input's analysis and refuses the option where it cannot work.
 * The selection and spectrogram size must be set before the analysis runs, and the choice needs
 * the same control after it has finished. RunAutoBitrate does these steps in that order for one
 * file.
 */
#include "cli/auto_bitrate.h"

namespace zdx::cli {

std::string AutoBitrateRefusal(const SOutputFormat& format, const ConvertOptions& options) {
  if (!options.bAutoBitrate) return {};
  if (!format.auto_bitrate) {
    // The names come from the format table, so the message follows it when a format gains or loses
    // auto_bitrate.
    std::string strFormats;
    for (int i = 0; i < OutputFormatCount(); ++i)
      if (const SOutputFormat* pOther = OutputFormatAt(i); pOther->auto_bitrate)
        strFormats += (strFormats.empty() ? "" : ", ") + std::string(pOther->name);
    return "--bitrate auto chooses by where the encoder's low-pass cuts at each constant rate, "
           "which only " +
           strFormats + " output knows; give " + format.name + " a number or leave it out";
  }
  if (options.bVbr) return "--bitrate auto chooses a constant bit rate; it does not go with --vbr";
  return {};
}

void PrepareAutoBitrate(CQuillon& quillon, const ConvertOptions& options) {
  quillon.SetSelectionBegin(options.nBegin);
  quillon.SetSelectionEnd(options.nEnd);
  // The choice reads the bandwidth, which the long-term spectrum gives; the picture is not shown.
  quillon.SetSpectrogramSize(1, 1);
}

SAutoBitrate ChooseAutoBitrate(const CQuillon& quillon, const SAnalysis& analysis) {
  // A lossy input's own rate caps the choice: more would only spend space on its losses.
  int32_t nSourceKbps = 0;
  SInputCoding coding{};
  // Only a coding with no sample width that is not PCM counts as lossy; for others the source rate
  // stays 0.
  if (quillon.GetInputCoding(coding) && coding.bits_per_sample == 0 && !coding.pcm) {
    nSourceKbps = coding.bitrate_kbps;
    // The coding's own rate comes first; the general input information is asked only when that is
    // 0.
    if (SInputInfo info{}; nSourceKbps == 0 && quillon.GetInputInfo(info))
      nSourceKbps = info.bitrate_kbps;
  }
  const SBitrateChoice choice = ChooseMp3Bitrate(analysis, nSourceKbps);
  return {choice.kbps, ChoiceReason(choice, analysis, nSourceKbps)};
}

EAnalysisRun RunAutoBitrate(const std::string& strInput, const ConvertOptions& options,
                            const CInterrupts& interrupts, SAutoBitrate& choice,
                            std::string& strError) {
  CQuillon quillon;
  quillon.SetInputFile(strInput);
  PrepareAutoBitrate(quillon, options);
  SAnalysis analysis{};
  const EAnalysisRun run = RunAnalysis(quillon, interrupts, analysis, strError);
  // On a failure or a signal the caller's choice is left untouched.
  if (run == EAnalysisRun::kDone) choice = ChooseAutoBitrate(quillon, analysis);
  return run;
}

}  // namespace zdx::cli
