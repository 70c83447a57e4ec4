#include "cli/messages.h"

#include <cstdio>

namespace zdx::cli {

void PrintError(const std::string& strText) {
  // One prefixed line per line of the text (the library's messages put the reason on a line of
  // its own).
  size_t nStart = 0;
  for (;;) {
    const size_t nEnd = strText.find('\n', nStart);
    const std::string strLine = strText.substr(nStart, nEnd - nStart);
    if (!strLine.empty() || nEnd == std::string::npos)
      std::fprintf(stderr, "zendrafix: %s\n", strLine.c_str());
    if (nEnd == std::string::npos) break;
    nStart = nEnd + 1;
  }
}

}  // namespace zdx::cli
