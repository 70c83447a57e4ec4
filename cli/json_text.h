// JSON text the command writes (info --json, the batch's --report): strings quoted and escaped.
#pragma once

#include <string>

namespace zdx::cli {

// "text" with '"', '\' and control characters escaped; UTF-8 passes as it is.
std::string JsonString(const std::string& str);

}  // namespace zdx::cli
