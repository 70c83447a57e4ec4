// What became of every file of a batch, kept as it happens and written as JSON by --report FILE
// (- for standard output) for scripts to read. The fields are documented in docs/report.md; their
// names stay as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdx::cli {

// What the batch did with one input (or one track of an album image).
enum class EAction {
  kConverted,  // encoded into its output
  kCopied,     // already what was asked: copied byte for byte, tags applied
  kCurrent,    // its output is there and dated as the input: nothing to do
  kSkipped,    // its output is there and -y was not given (dates not kept, so not comparable)
  kFailed,     // see strError
  kCancelled,  // a signal stopped it, or it never started
};

const char* ActionName(EAction action);

struct SFileRecord {
  std::string strInput;
  std::string strOutput;
  int32_t nTrack = 0;  // the track of an album image; 0 for a whole file
  EAction action = EAction::kFailed;
  // The library's outcome record (zdx_outcome) of the job, when one ran.
  std::string strResult;       // "completed", "cancelled", "failed", "" when no job ran
  std::string strOutputState;  // "written", "partial", "kept", "none", ""
  int32_t nErrorCode = 0;      // a ZDX_ERROR_* number; 0 when the library reported none
  std::string strError;        // why it failed ("" when it did not)
  bool bDamaged = false;
  std::string strDamage;
  bool bVerified = false;    // --verify decoded the output and found its length right
  int32_t nInputMs = -1;     // -1: unknown
  int32_t nOutputMs = -1;    // as read back (decoded with --verify)
  int32_t nInputKbps = -1;   // the input's average bit rate
  int32_t nOutputKbps = -1;  // the output's, as read back
  double fSeconds = 0;       // wall-clock time the file took
};

struct SReportTotals {
  size_t nOutsideShard = 0;
  int nSignal = 0;
  double fSeconds = 0;
  bool bVerify = false;
};

// The whole report; false with strError set when the file cannot be written.
bool WriteReport(const std::string& strPath, const std::vector<SFileRecord>& records,
                 const SReportTotals& totals, std::string& strError);

}  // namespace zdx::cli
