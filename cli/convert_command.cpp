#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/auto_bitrate.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/host_loop.h"
#include "cli/job_outcome.h"
#include "cli/kept_input.h"
#include "cli/misnamed_input.h"
#include "cli/output_formats.h"
#include "cli/progress.h"
#include "cli/refusals.h"
#include "cli/std_streams.h"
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
  void OnConverterMessage(const char* pszCaption, const char* pszText) override {
    m_messages.push_back(std::string(pszCaption) + ": " + pszText);
  }

  bool m_bDone = false;
  std::vector<std::string> m_messages;

 private:
  CProgress& m_progress;
};

enum class Outcome { kEnded, kStartFailed, kInterrupted };

struct Result {
  Outcome outcome = Outcome::kEnded;
  EError code = EError::kOk;  // the last error of a failed start
  std::string strError;
  int nSignal = 0;
  std::vector<std::string> messages;  // what an outside converter said
  SOutputSettings asked{};            // what the encoder was asked for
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

// The files of one conversion as the library opens them and as the messages name them.
struct SFiles {
  std::string strInput;  // a spooled standard input's path for "-"
  std::string strOutput;
  std::string strShownInput;   // "'x.wav'" or "standard input"
  std::string strShownOutput;  // "'x.mp3'" or "standard output"
  bool bFromStdin = false;
  bool bToStdout = false;
  bool bOutputIsStream = false;  // written to standard output that is no file

  // A library text with the streams named as the user knows them.
  std::string Shown(std::string strText) const {
    if (bToStdout) strText = ShownStreams(strText, strOutput, "standard output");
    if (bFromStdin) strText = ShownStreams(strText, strInput, "standard input");
    return strText;
  }
};

// One conversion from start to end (after an interrupt: until the control is idle again, so that
// its outcome says what the cancel left at the output).
Result Convert(CQuillon& quillon, const ConvertOptions& options, const SFiles& files,
               const SOutputFormat& format, const CInterrupts& interrupts) {
  Result result;
  quillon.SetInputFile(files.strInput);
  quillon.SetOutputFile(files.strOutput);
  ApplyJobOptions(quillon, options);  // tag keys were checked before the start (TagRefusal)
  quillon.SetRejectDamaged(options.bStrict);
  quillon.SetKeepDates(options.bKeepDates.value_or(false) && !files.bToStdout);

  SOutputSettings settings = SettingsFor(format, options);
  // Before the progress display starts, so that the line stands on its own.
  if (SInputInfo info{}; quillon.GetInputInfo(info)) {
    WarnIfMisnamed(options.strInput, info);
    if (SInputCoding coding{}; quillon.GetInputCoding(coding))
      settings = KeepInputProperties(format, options, info, coding, settings);
  }
  result.asked = settings;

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
    quillon.Disconnect(&events);
    return result;
  }
  if (!quillon.Convert(format.name, settings)) {
    result.outcome = Outcome::kStartFailed;
    result.code = quillon.LastErrorCode();
    result.strError = quillon.LastErrorDesc();
    quillon.Disconnect(&events);
    return result;
  }
  if (!PumpUntil(quillon, interrupts, events.m_bDone)) {
    CancelAndWait(quillon);
    result.outcome = Outcome::kInterrupted;
    result.nSignal = interrupts.Signal();
  }
  progress.Finish();
  quillon.Disconnect(&events);
  result.messages = events.m_messages;
  return result;
}

// "'x.wav' holds what was converted so far (0:01.200)", or what else the cancel left.
std::string AfterCancel(const SOutcome& outcome, const SFiles& files) {
  switch (outcome.output) {
    case ZDX_OUTPUT_KEPT:
      return files.strShownOutput + " is kept as it was before";
    case ZDX_OUTPUT_PARTIAL: {
      std::string strText = files.strShownOutput + " holds what was converted so far";
      if (files.bOutputIsStream) return strText;
      CQuillon reader;
      reader.SetInputFile(files.strOutput);
      if (SInputInfo info{}; reader.GetInputInfo(info))
        strText += " (" + DurationText(info.duration_ms) + ")";
      return strText;
    }
    default:
      return "nothing was written";
  }
}

// A --tag without '=' or with a key no tag can hold.
std::string TagRefusal(const ConvertOptions& options) {
  CQuillon quillon;
  if (std::string strWhy; !quillon.SetCover(options.strCover, &strWhy)) return "--cover: " + strWhy;
  for (const std::string& strTag : options.tags) {
    const size_t nEquals = strTag.find('=');
    if (nEquals == std::string::npos)
      return "--tag '" + strTag + "' needs the form KEY=VALUE (KEY= removes the field)";
    const std::string strKey = strTag.substr(0, nEquals);
    if (quillon.SetTag(strKey, strTag.substr(nEquals + 1))) continue;
    // A key the library takes for removal but not with a value: the pictures, which are no text.
    if (quillon.SetTag(strKey, std::string()))
      return "--tag '" + strTag + "': a picture is no text field; --cover FILE attaches one";
    return "--tag '" + strTag + "': a key is ASCII letters, digits and punctuation other than '='";
  }
  return std::string();
}

}  // namespace

std::string RefusalBeforeStart(const ConvertOptions& options, const SOutputFormat& format) {
  if (std::string strRefusal = TagRefusal(options); !strRefusal.empty()) return strRefusal;
  if (std::string strRefusal = AutoBitrateRefusal(format, options); !strRefusal.empty())
    return strRefusal;
  std::string strRefusal = FormatRefusal(format, options);
  if (!strRefusal.empty()) return strRefusal + (format.note ? std::string("; ") + format.note : "");
  return SelectionValueRefusal(options.nVolume, options.nBegin, options.nEnd);
}

namespace {

// Where "-" and a folder as OUTPUT go, and a file that is there without -y; 0 when the output may
// be written, else the exit status (the reason printed).
int ChooseOutput(const ConvertOptions& options, const SOutputFormat& format, SFiles& files) {
  if (options.strOutput == kStdStream) {
    bool bRegular = false;
    std::string strError;
    files.strOutput = StdoutTarget(format, bRegular, strError);
    if (files.strOutput.empty()) {
      PrintError(strError);
      return kExitUsage;
    }
    files.strShownOutput = "standard output";
    files.bToStdout = true;
    files.bOutputIsStream = !bRegular;
    return kExitOk;
  }
  files.strOutput = options.strOutput;
  files.strShownOutput = "'" + options.strOutput + "'";
  std::error_code error;
  if (!options.bOverwrite && std::filesystem::exists(options.strOutput, error)) {
    PrintError("'" + options.strOutput + "' already exists; add -y to overwrite it");
    return kExitFailure;
  }
  return kExitOk;
}

// What the job's end means for the user: a failure's reason, a damaged input's warning, the
// leftovers it cleared; the exit status.
int ReportEnd(const ConvertOptions& options, const SFiles& files, const SOutcome& outcome,
              const Result& result) {
  if (!options.bQuiet)
    for (const std::string& strNote : LeftoverNotes(outcome)) PrintError(strNote);
  if (JobFailed(outcome)) {
    // A refusing converter has said why in its own words.
    if (!result.messages.empty())
      for (const std::string& strMessage : result.messages) PrintConverterMessage(strMessage);
    else
      PrintError(files.Shown(outcome.error_text ? outcome.error_text : ""));
    return kExitFailure;
  }
  if (const std::string strWarning = DamageWarning(files.strShownInput, outcome);
      !strWarning.empty())
    PrintError(strWarning);
  return kExitOk;
}

}  // namespace

int RunConvert(const ConvertOptions& options) {
  const bool bToStdout = options.strOutput == kStdStream;
  if (std::error_code error;
      !bToStdout && std::filesystem::is_directory(options.strOutput, error)) {
    PrintError("'" + options.strOutput + "' is a folder; name a file as OUTPUT, or convert into " +
               "the folder with -o '" + options.strOutput + "'");
    return kExitFailure;
  }
  if (bToStdout && options.strFormat.empty()) {
    PrintError("writing to standard output (OUTPUT -) needs --format (" + FormatNames() + ")");
    return kExitUsage;
  }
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
  const bool bFromStdin = options.strInput == kStdStream;
  if (bFromStdin && isatty(STDIN_FILENO)) {
    PrintError(
        "standard input (INPUT -) is a terminal; pipe the audio in: cat x.mp3 | zendrafix "
        "convert - ...");
    return kExitUsage;
  }
  SFiles files;
  if (const int nStatus = ChooseOutput(options, *pFormat, files); nStatus != kExitOk)
    return nStatus;

  const auto start = std::chrono::steady_clock::now();
  // From here on SIGINT, SIGTERM and SIGHUP cancel the command and say so, also before the job
  // starts.
  const CInterrupts interrupts;
  CStdinFile stdinFile;
  files.strInput = options.strInput;
  files.strShownInput = "'" + options.strInput + "'";
  if (bFromStdin) {
    std::string strError;
    if (!stdinFile.Open(&interrupts, strError)) {
      PrintError(strError);
      return kExitFailure;
    }
    files.strInput = stdinFile.Path();
    files.strShownInput = "standard input";
    files.bFromStdin = true;
  }
  if (SelectionNeedsDuration(options.nBegin, options.nEnd) && interrupts.Signal() == 0) {
    // The library writes nothing for a selection outside the input; the command says why instead.
    SInputInfo info{};
    CQuillon quillon;
    quillon.SetInputFile(files.strInput);
    if (!quillon.GetInputInfo(info)) {
      PrintError(files.Shown(ReasonOf(quillon.LastErrorDesc())));
      return kExitFailure;
    }
    const std::string strRefusal =
        SelectionRefusal(options.strInput, info.duration_ms, options.nBegin, options.nEnd);
    if (!strRefusal.empty()) {
      PrintError(files.Shown(strRefusal));
      return kExitUsage;
    }
  }
  ConvertOptions chosen = options;
  if (options.bAutoBitrate) {
    SAutoBitrate choice;
    std::string strError;
    switch (RunAutoBitrate(files.strInput, options, interrupts, choice, strError)) {
      case EAnalysisRun::kDone:
        break;
      case EAnalysisRun::kFailed:
        PrintError(files.Shown(strError));
        return kExitFailure;
      case EAnalysisRun::kInterrupted:
        if (!options.bQuiet)
          PrintError(std::string("interrupted by ") + SignalName(interrupts.Signal()) +
                     "; nothing was converted");
        return kExitSignalBase + interrupts.Signal();
    }
    chosen.nBitrate = choice.nKbps;
    if (!options.bQuiet) PrintError("bit rate " + choice.strReason);
  }
  CQuillon quillon;
  const Result result = Convert(quillon, chosen, files, *pFormat, interrupts);
  // Failures leave nothing behind: the library writes beside the output and puts the file in place
  // only when the job has ended well, so a file that was there stays as it was; so does a cancel.
  switch (result.outcome) {
    case Outcome::kStartFailed:
      PrintError(files.Shown(ReasonOf(result.strError)));
      PrintHint(*pFormat, result.code);
      return kExitFailure;
    case Outcome::kInterrupted: {
      const SOutcome outcome = quillon.Outcome();
      if (!options.bQuiet)
        PrintError(std::string("interrupted by ") + SignalName(result.nSignal) + "; " +
                   (outcome.result == ZDX_RESULT_CANCELLED ? AfterCancel(outcome, files)
                                                           : std::string("nothing was converted")));
      return kExitSignalBase + result.nSignal;
    }
    case Outcome::kEnded:
      break;
  }
  const SOutcome outcome = quillon.Outcome();
  if (const int nStatus = ReportEnd(options, files, outcome, result); nStatus != kExitOk)
    return nStatus;
  // The audio is in place; only (some of) its tags are not.
  if (!quillon.LastTagWarning().empty())
    PrintError("warning: " + files.Shown(quillon.LastTagWarning()));
  if (!options.bQuiet) {
    const double fSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " in %.2f s", fSeconds);
    if (files.bOutputIsStream)
      PrintError("wrote " + std::string(pFormat->name) + " to standard output" + seconds);
    else
      PrintError(WrittenSummary(files.strOutput, bToStdout ? "standard output" : files.strOutput) +
                 seconds);
    if (!files.bOutputIsStream) {
      const bool bBitrateAsked = (pFormat->reads & ZDX_SETTING_BITRATE) != 0;
      if (const std::string strNote =
              EncoderChangeNote(files.strOutput, result.asked, bBitrateAsked);
          !strNote.empty())
        PrintError(strNote);
    }
  }
  return kExitOk;
}

}  // namespace zdx::cli
