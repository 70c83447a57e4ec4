/*
 * Runs one analysis job to its end and turns the figures into text. RunAnalysis connects a
 * listener, starts the job and pumps the loop until the listener's flag is set or a signal comes;
 * only then does it check the outcome and fetch the figures. The text functions read nothing but
 * the structs they are given, so they need a struct that RunAnalysis filled and answered kDone
 * for. Kilohertz gives them all the same one-decimal form.
 */
#include "cli/analysis_run.h"

#include <cstdio>

#include "cli/host_loop.h"
#include "cli/job_outcome.h"

namespace zdx::cli {
namespace {

// Turns the end event into a flag that the loop in RunAnalysis can wait on. The event says only
// that the job is over, not that it succeeded.
class CAnalysisEnd : public IQuillonEvents {
 public:
  void OnAnalyzeEnd() override { m_bDone = true; }
  bool m_bDone = false;
};

}  // namespace

EAnalysisRun RunAnalysis(CQuillon& quillon, const CInterrupts& interrupts, SAnalysis& analysis,
                         std::string& strError) {
  CAnalysisEnd end;
  quillon.Connect(&end);
  // The listener is a local of this function, so each way out disconnects it first; a later event
  // would otherwise reach a dead object.
  const auto Failed = [&](const std::string& strReason) {
    quillon.Disconnect(&end);
    strError = ReasonOf(strReason);
    return EAnalysisRun::kFailed;
  };
  if (!quillon.Analyze()) return Failed(quillon.JobErrorDesc());
  if (!PumpUntil(quillon, interrupts, end.m_bDone)) {
    // The job is still running here, so it is cancelled and waited for before the listener goes
    // away.
    CancelAndWait(quillon);
    quillon.Disconnect(&end);
    return EAnalysisRun::kInterrupted;
  }
  quillon.Disconnect(&end);
  const SOutcome outcome = quillon.Outcome();
  // A null error_text is replaced by an empty string, because a std::string must not be made from
  // a null pointer.
  if (JobFailed(outcome)) return Failed(outcome.error_text ? outcome.error_text : "");
  analysis = SAnalysis{};
  // The struct is cleared first, so nothing the caller had in it survives, and size must be set
  // again before the library fills it.
  analysis.size = sizeof analysis;
  if (!quillon.GetAnalysis(analysis)) return Failed("the analysis gave no result");
  return EAnalysisRun::kDone;
}

std::string Kilohertz(int32_t nHz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f kHz", nHz / 1000.0);
  return text;
}

std::string AnalysisLines(const SAnalysis& analysis) {
  if (analysis.silent) return "Bandwidth:   none (silence)\nLossy origin: no content to tell\n";
  std::string strText = "Bandwidth:   content up to " + Kilohertz(analysis.bandwidth_hz) + "\n";
  if (analysis.lossy_likely) {
    char shelf[32];
    std::snprintf(shelf, sizeof shelf, "%.0f dB", analysis.shelf_db);
    strText += "Lossy origin: likely: a " + std::string(shelf) + " shelf at " +
               Kilohertz(analysis.cutoff_hz) + ", where " + analysis.lossy_codec + " at " +
               std::to_string(analysis.lossy_bitrate_kbps) + " kbit/s cuts\n";
  } else {
    strText += "Lossy origin: not likely (no encoder's shelf at the top of the content)\n";
  }
  return strText;
}

// Gives members without the enclosing braces, for the caller to place inside an object of its own.
// A missing codec becomes an empty string.
std::string AnalysisJson(const SAnalysis& analysis) {
  char text[256];
  std::snprintf(text, sizeof text,
                "\"bandwidth_hz\": %d, \"silent\": %s, \"lossy_origin\": {\"likely\": %s, "
                "\"cutoff_hz\": %d, \"bitrate_kbps\": %d, \"codec\": \"%s\", \"shelf_db\": %.1f}",
                analysis.bandwidth_hz, analysis.silent ? "true" : "false",
                analysis.lossy_likely ? "true" : "false", analysis.cutoff_hz,
                analysis.lossy_bitrate_kbps, analysis.lossy_codec ? analysis.lossy_codec : "",
                static_cast<double>(analysis.shelf_db));
  return text;
}

std::string ChoiceReason(const SBitrateChoice& choice, const SAnalysis& analysis,
                         int32_t nSourceKbps) {
  const std::string strRate = std::to_string(choice.kbps) + " kbit/s";
  const std::string strContent = "content up to " + Kilohertz(analysis.bandwidth_hz);
  switch (choice.reason) {
    case ZDX_BITRATE_SILENT:
      return strRate + ": the input is silent";
    case ZDX_BITRATE_SOURCE_RATE:
      return strRate + ": the input is itself lossy at " + std::to_string(nSourceKbps) +
             " kbit/s; more would keep nothing more (" + strContent + ")";
    case ZDX_BITRATE_FULL_BAND:
      return strRate + ": the " + strContent + " reaches past every rate's low-pass";
    // The remaining reasons share the low-pass sentence below: 128 kbit/s with a 17000 Hz low-pass
    // and 16400 Hz of content gives "128 kbit/s: its low-pass (17.0 kHz) keeps all of the content
    // up to 16.4 kHz".
    default:
      break;
  }
  std::string strText = strRate + ": its low-pass (" + Kilohertz(choice.lowpass_hz) +
                        ") keeps all of the " + strContent;
  if (analysis.lossy_likely)
    strText += ", which looks like a " + std::to_string(analysis.lossy_bitrate_kbps) + " kbit/s " +
               analysis.lossy_codec + " source";
  return strText;
}

}  // namespace zdx::cli
