// The process-wide last error: one code with its English message, written by every open and start
// on any thread and read by hosts as LastErrorDesc.
#pragma once

#include <ostream>
#include <string>

#include "zendrafix/error_codes.h"

namespace zdx {

// Code and message replace each other together; a code outside the table is recorded as
// EError::kUnrecognized.
void SetLastErrorCode(EError code);
// As above, with a detail appended to the message (the device's own reason after kWaveOut's line
// break).
void SetLastErrorCode(EError code, const std::string& strDetail);
// The constant message of a code; null outside the table.
const char* GetErrorText(EError code);

EError GetLastErrorCode();
std::string GetLastErrorDesc();

// One error as a host reads it.
struct SErrorRecord {
  SErrorRecord();
  EError code = EError::kOk;
  std::string strDesc;
  // The precise reason when one was given on a line of its own after the code's text ("cannot
  // write '/m/x.mp3': No space left on device"); empty otherwise.
  std::string strReason;
  // The reason when there is one, else the whole text: what a host shows in one line.
  const std::string& Told() const { return strReason.empty() ? strDesc : strReason; }
};

// Sets a whole record again (a worker's error, told once more on the host thread).
void SetLastError(const SErrorRecord& record);

// While a scope is open on a thread, every error set on that thread is also written to its record.
// Controls running side by side share the process-wide last error, so each keeps the errors of its
// own calls and of its own worker apart this way. Scopes nest; the innermost one records.
class CErrorScope {
 public:
  explicit CErrorScope(SErrorRecord* pRecord);
  ~CErrorScope();
  CErrorScope(const CErrorScope&) = delete;
  CErrorScope& operator=(const CErrorScope&) = delete;

 private:
  SErrorRecord* m_pPrevious;
};

// The number, as hosts see it.
constexpr int32_t ErrorNumber(EError code) {
  return static_cast<int32_t>(code);
}

// Test failures and logs show the number.
inline std::ostream& operator<<(std::ostream& out, EError code) {
  return out << "error " << ErrorNumber(code);
}

}  // namespace zdx
