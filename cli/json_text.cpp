#include "cli/json_text.h"

#include <cstdio>

namespace zdx::cli {

std::string JsonString(const std::string& str) {
  std::string strOut = "\"";
  for (const char c : str) {
    // Where char is signed, a UTF-8 byte above 0x7f is negative and would pass the test below
    // 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      strOut += '\\';
      strOut += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      strOut += escaped;
    } else {
      strOut += c;
    }
  }
  return strOut + "\"";
}

}  // namespace zdx::cli
