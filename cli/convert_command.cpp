#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/host_loop.h"
#include "cli/output_formats.h"
#include "cli/progress.h"
#include "control/quillon.h"

namespace zdx::cli {
namespace {

class CConvertEvents : public IQuillonEvents {
 public:
  explicit CConvertEvents(CProgress& progress) : m_progress(progress) {}
  void OnConvertProgress(int32_t nPercent) override { m_progress.Update(nPercent); }
  void OnConvertEnd() override { m_bDone = true; }

  bool m_bDone = false;

 private:
  CProgress& m_progress;
};

enum class Outcome { kDone, kFailed, kStartFailed, kInterrupted };

struct Result {
  Outcome outcome = Outcome::kDone;
  std::string strError;
  int nSignal = 0;
};

// One conversion from start to the closed file: the control's destructor waits for its worker,
// so the output is complete when this returns, also after an interrupt.
Result Convert(const ConvertOptions& options, const OutputFormat& format) {
  Result result;
  CQuillon quillon;
  quillon.SetInputFile(options.strInput);
  quillon.SetOutputFile(options.strOutput);
  quillon.SetVolumePercent(options.nVolume);
  quillon.SetSelectionBegin(options.nBegin);
  quillon.SetSelectionEnd(options.nEnd);

  const CProgress::Style style = CProgress::StyleFor(stderr, options.bQuiet);
  int32_t nEndMs = 0;
  if (style == CProgress::Style::kBar)
    nEndMs = options.nEnd > options.nBegin ? options.nEnd : quillon.Duration();
  CProgress progress(style, stderr, options.nBegin, nEndMs);
  CConvertEvents events(progress);
  quillon.Connect(&events);

  const CInterrupts interrupts;
  if (!format.pStart(quillon, options)) {
    result.outcome = Outcome::kStartFailed;
    result.strError = quillon.LastErrorDesc();
    return result;
  }
  if (!PumpUntil(quillon, interrupts, events.m_bDone)) {
    quillon.CancelConversion();
    progress.Finish();
    result.outcome = Outcome::kInterrupted;
    result.nSignal = interrupts.Signal();
    return result;
  }
  progress.Finish();
  // The encoder's write error is the one failure a finished job reports.
  if (quillon.LastErrorCode() == 9) {
    result.outcome = Outcome::kFailed;
    result.strError = quillon.LastErrorDesc();
  }
  return result;
}

}  // namespace

int RunConvert(const ConvertOptions& options) {
  const OutputFormat* pFormat = options.strFormat.empty() ? FindFormatByPath(options.strOutput)
                                                          : FindFormatByName(options.strFormat);
  if (!pFormat) {
    if (options.strFormat.empty())
      PrintError("cannot tell the output format from '" + options.strOutput +
                 "'; name it with --format (" + FormatNames() + ")");
    else
      PrintError("unknown output format '" + options.strFormat + "' (known: " + FormatNames() +
                 ")");
    return kExitUsage;
  }
  std::error_code error;
  if (!options.bOverwrite && std::filesystem::exists(options.strOutput, error)) {
    PrintError("'" + options.strOutput + "' already exists; add -y to overwrite it");
    return kExitFailure;
  }

  const auto start = std::chrono::steady_clock::now();
  const Result result = Convert(options, *pFormat);
  switch (result.outcome) {
    case Outcome::kStartFailed:
    case Outcome::kFailed:
      PrintError(result.strError);
      return kExitFailure;
    case Outcome::kInterrupted:
      if (!options.bQuiet)
        PrintError("interrupted; '" + options.strOutput + "' holds what was converted so far");
      return kExitSignalBase + result.nSignal;
    case Outcome::kDone:
      break;
  }
  if (!options.bQuiet) {
    const double fSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto nBytes = std::filesystem::file_size(options.strOutput, error);
    std::fprintf(stderr, "zendrafix: wrote %s (%.1f kB) in %.2f s\n", options.strOutput.c_str(),
                 error ? 0.0 : static_cast<double>(nBytes) / 1000.0, fSeconds);
  }
  return kExitOk;
}

}  // namespace zdx::cli
