// The process-wide last error: one code (0..29) with its English message, written by every open
// and start on any thread and read by hosts as LastErrorDesc.
#pragma once

#include <string>

namespace zdx {

inline constexpr int kErrorCodeCount = 30;

// Code and message replace each other together; nCode outside 0..29 is recorded as 26.
void SetLastErrorCode(int nCode);
// As above, with a detail appended to the message (the device's own reason after code 23's line
// break).
void SetLastErrorCode(int nCode, const std::string& strDetail);
// The constant message of a code; null outside 0..29.
const char* GetErrorText(int nCode);

int GetLastErrorCode();
std::string GetLastErrorDesc();

}  // namespace zdx
