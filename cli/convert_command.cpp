#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/host_loop.h"
#include "cli/kept_input.h"
#include "cli/misnamed_input.h"
#include "cli/output_formats.h"
#include "cli/progress.h"
#include "cli/refusals.h"
#include "cli/written_summary.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {
namespace {

class CConvertEvents : public IQuillonEvents {
 public:
  explicit CConvertEvents(CProgress& progress) : m_progress(progress) {}
  void OnConvertProgress(int32_t nPercent) override { m_progress.Update(nPercent); }
  void OnConvertEnd() override { m_bDone = true; }
  // Kept until the progress display is finished, so that it does not tear the bar.
  void OnConverterMessage(const std::string& strCaption, const std::string& strText) override {
    m_messages.push_back(strCaption + ": " + strText);
  }

  bool m_bDone = false;
  std::vector<std::string> m_messages;

 private:
  CProgress& m_progress;
};

enum class Outcome { kDone, kFailed, kStartFailed, kInterrupted };

struct Result {
  Outcome outcome = Outcome::kDone;
  EError code = EError::kOk;  // the last error of a failed start
  std::string strError;
  int nSignal = 0;
  bool bStarted = false;  // the job ran: after an interrupt its shorter output is in place
};

// One "zendrafix: " line per line of a converter's message (which ends its lines in "\r\n").
void PrintConverterMessage(const std::string& strMessage) {
  std::string strLine;
  for (const char c : strMessage) {
    if (c == '\r') continue;
    if (c != '\n') {
      strLine += c;
      continue;
    }
    if (!strLine.empty()) PrintError(strLine);
    strLine.clear();
  }
  if (!strLine.empty()) PrintError(strLine);
}

// What a start refusal means for this format, beyond the library's own text.
void PrintHint(const SOutputFormat& format, EError code) {
  switch (code) {
    case EError::kSmafLibraryMissing:
    case EError::kSmafConverterMissing:
    case EError::kSmafLibraryCorrupt:
      PrintError(std::string(format.name) +
                 " output needs the SMAF converter plug-ins wscma5.so and CnvMA5SMAF.so in " +
                 PluginDirectory() + " (they are built and installed with the library)");
      break;
    case EError::kSourceFormat:
    case EError::kEncodingParameters:
    case EError::kConversionImpossible:
      PrintError(FormatLimits(format));
      break;
    default:
      break;
  }
}

// One conversion from start to the closed file: the control's destructor waits for its worker,
// so the output is complete when this returns, also after an interrupt.
Result Convert(const ConvertOptions& options, const SOutputFormat& format,
               const CInterrupts& interrupts) {
  Result result;
  CQuillon quillon;
  quillon.SetInputFile(options.strInput);
  quillon.SetOutputFile(options.strOutput);
  ApplyJobOptions(quillon, options);  // tag keys were checked before the start (TagRefusal)

  SOutputSettings settings = SettingsFor(format, options);
  // Before the progress display starts, so that the line stands on its own.
  if (SInputInfo info{}; quillon.GetInputInfo(info)) {
    WarnIfMisnamed(options.strInput, info);
    if (SInputCoding coding{}; quillon.GetInputCoding(coding))
      settings = KeepInputProperties(format, options, info, coding, settings);
  }

  const CProgress::Style style = CProgress::StyleFor(stderr, options.bQuiet);
  int32_t nEndMs = 0;
  if (style == CProgress::Style::kBar)
    nEndMs = options.nEnd > options.nBegin ? options.nEnd : quillon.Duration();
  CProgress progress(style, stderr, options.nBegin, nEndMs);
  CConvertEvents events(progress);
  quillon.Connect(&events);

  // A signal that came while the input was being looked at stops the command before it starts.
  if (interrupts.Signal() != 0) {
    result.outcome = Outcome::kInterrupted;
    result.nSignal = interrupts.Signal();
    return result;
  }
  if (!quillon.Convert(format.name, settings)) {
    result.outcome = Outcome::kStartFailed;
    result.code = quillon.LastErrorCode();
    result.strError = quillon.LastErrorDesc();
    return result;
  }
  result.bStarted = true;
  if (!PumpUntil(quillon, interrupts, events.m_bDone)) {
    quillon.CancelConversion();
    progress.Finish();
    result.outcome = Outcome::kInterrupted;
    result.nSignal = interrupts.Signal();
    return result;
  }
  progress.Finish();
  // A refusing converter leaves an empty file behind; the job itself ends normally.
  if (!events.m_messages.empty()) {
    for (const std::string& strMessage : events.m_messages) PrintConverterMessage(strMessage);
    result.outcome = Outcome::kFailed;
    return result;
  }
  // The failures a finished job reports: a write error, an output that could not be put in place,
  // an input that gave no audio, a job that broke down. The output then stays as it was.
  const EError code = quillon.LastErrorCode();
  if (code == EError::kWrite || code == EError::kOutputFile || code == EError::kInvalidHeader ||
      code == EError::kUndetermined) {
    result.outcome = Outcome::kFailed;
    result.strError = quillon.LastErrorDesc();
    return result;
  }
  // The audio is in place; only (some of) its tags are not.
  if (!quillon.LastTagWarning().empty()) PrintError("warning: " + quillon.LastTagWarning());
  return result;
}

// A --tag without '=' or with a key no tag can hold.
std::string TagRefusal(const std::vector<std::string>& tags) {
  CQuillon quillon;
  for (const std::string& strTag : tags) {
    const size_t nEquals = strTag.find('=');
    if (nEquals == std::string::npos)
      return "--tag '" + strTag + "' needs the form KEY=VALUE (KEY= removes the field)";
    if (!quillon.SetTag(strTag.substr(0, nEquals), strTag.substr(nEquals + 1)))
      return "--tag '" + strTag +
             "': a key is ASCII letters, digits and punctuation other than '='";
  }
  return std::string();
}

}  // namespace

std::string RefusalBeforeStart(const ConvertOptions& options, const SOutputFormat& format) {
  if (std::string strRefusal = TagRefusal(options.tags); !strRefusal.empty()) return strRefusal;
  std::string strRefusal = FormatRefusal(format, options);
  if (!strRefusal.empty()) return strRefusal + (format.note ? std::string("; ") + format.note : "");
  return SelectionValueRefusal(options.nVolume, options.nBegin, options.nEnd);
}

int RunConvert(const ConvertOptions& options) {
  const SOutputFormat* pFormat = options.strFormat.empty() ? FindFormatByPath(options.strOutput)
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
  for (const std::string& strOption : IgnoredOptions(*pFormat, options.given))
    PrintError("warning: " + strOption + " does not apply to " + pFormat->name +
               " output; ignored");
  if (const std::string strRefusal = RefusalBeforeStart(options, *pFormat); !strRefusal.empty()) {
    PrintError(strRefusal);
    return kExitUsage;
  }
  std::error_code error;
  const bool bExisted = std::filesystem::exists(options.strOutput, error);
  if (!options.bOverwrite && bExisted) {
    PrintError("'" + options.strOutput + "' already exists; add -y to overwrite it");
    return kExitFailure;
  }

  const auto start = std::chrono::steady_clock::now();
  // From here on SIGINT and SIGTERM cancel the command and say so, also before the job starts.
  const CInterrupts interrupts;
  if (SelectionNeedsDuration(options.nBegin, options.nEnd)) {
    // The library writes nothing for a selection outside the input; the command says why instead.
    SInputInfo info{};
    CQuillon quillon;
    quillon.SetInputFile(options.strInput);
    if (!quillon.GetInputInfo(info)) {
      PrintError(quillon.LastErrorDesc());
      return kExitFailure;
    }
    const std::string strRefusal =
        SelectionRefusal(options.strInput, info.duration_ms, options.nBegin, options.nEnd);
    if (!strRefusal.empty()) {
      PrintError(strRefusal);
      return kExitUsage;
    }
  }
  const Result result = Convert(options, *pFormat, interrupts);
  // Failures leave nothing behind: the library writes beside the output and puts the file in place
  // only when the job has ended well, so a file that was there stays as it was.
  switch (result.outcome) {
    case Outcome::kStartFailed:
      PrintError(result.strError);
      PrintHint(*pFormat, result.code);
      return kExitFailure;
    case Outcome::kFailed:
      if (!result.strError.empty()) PrintError(result.strError);
      return kExitFailure;
    case Outcome::kInterrupted:
      if (!options.bQuiet)
        PrintError(std::string("interrupted by ") + SignalName(result.nSignal) + "; " +
                   (result.bStarted ? "'" + options.strOutput + "' holds what was converted so far"
                                    : std::string("nothing was converted")));
      return kExitSignalBase + result.nSignal;
    case Outcome::kDone:
      break;
  }
  if (!options.bQuiet) {
    const double fSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " in %.2f s", fSeconds);
    PrintError(WrittenSummary(options.strOutput) + seconds);
  }
  return kExitOk;
}

}  // namespace zdx::cli
