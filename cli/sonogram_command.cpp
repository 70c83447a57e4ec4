/*
 * Analyses one input, or two for a comparison, and writes the result as a single PNG with a panel
 * for each. The inputs run one after the other, each in its own control with the same selection
 * and grid size. The picture is drawn only when all have succeeded, so a failure or a signal
 * leaves no output file. A line on each input's content follows at the end.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/analysis_run.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/host_loop.h"
#include "cli/sonogram_png.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {
namespace {

// One input analysed for a panel; the control keeps the arrays the record points to.
struct SPanel {
  // Has to live until the picture is drawn, which is why each panel owns a control instead of
  // sharing one.
  CQuillon quillon;
  SAnalysis analysis{};
};

}  // namespace

int RunSpectrogram(const SpectrogramOptions& options) {
  SPictureLayout layout;
  layout.nPlotWidth = options.nWidth;
  layout.nPlotHeight = options.nHeight;
  std::vector<std::string> inputs = {options.strInput};
  if (!options.strCompare.empty()) inputs.push_back(options.strCompare);
  // Sized once and not grown afterwards, so the record addresses collected for drawing stay valid.
  std::vector<SPanel> panels(inputs.size());
  // Covers the analysis of all inputs, so a signal during the second ends the command too.
  const CInterrupts interrupts;
  for (size_t i = 0; i < inputs.size(); ++i) {
    CQuillon& quillon = panels[i].quillon;
    quillon.SetInputFile(inputs[i]);
    quillon.SetSelectionBegin(options.nBegin);
    quillon.SetSelectionEnd(options.nEnd);
    // One spectrogram cell per pixel of the plot.
    quillon.SetSpectrogramSize(layout.nPlotWidth, layout.nPlotHeight);
    std::string strError;
    switch (RunAnalysis(quillon, interrupts, panels[i].analysis, strError)) {
      case EAnalysisRun::kDone:
        break;
      case EAnalysisRun::kFailed:
        PrintError(strError);
        return kExitFailure;
      case EAnalysisRun::kInterrupted:
        PrintError("cancelled (" + SignalName(interrupts.Signal()) + ")");
        return kExitSignalBase + interrupts.Signal();
    }
  }
  std::vector<const zdx_analysis*> shown;
  for (const SPanel& panel : panels) shown.push_back(&panel.analysis);
  const SRgbPicture picture = DrawSpectrograms(shown, layout);
  std::string strError;
  if (!WritePng(options.strOutput, picture, strError)) {
    PrintError(strError);
    return kExitFailure;
  }
  PrintError("wrote " + options.strOutput + ": " + std::to_string(picture.nWidth) + " x " +
             std::to_string(picture.nHeight) + " pixels");
  for (size_t i = 0; i < inputs.size(); ++i) {
    const SAnalysis& analysis = panels[i].analysis;
    std::string strLine = "'" + inputs[i] + "': ";
    // A silent input has no meaningful upper frequency, so none is told.
    strLine += analysis.silent ? "silent" : "content up to " + Kilohertz(analysis.bandwidth_hz);
    if (analysis.lossy_likely)
      strLine += ", looks like " + std::string(analysis.lossy_codec) + " at " +
                 std::to_string(analysis.lossy_bitrate_kbps) + " kbit/s";
    PrintError(strLine);
  }
  return kExitOk;
}

}  // namespace zdx::cli
