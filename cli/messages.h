// How the command speaks: every line it prints on stderr starts with "zendrafix: ".
#pragma once

#include <string>

namespace zdx::cli {

// One prefixed line per line of the text (the library's messages put a reason on a line of its
// own), for failures, warnings and what a finished command has to tell alike.
void PrintError(const std::string& strText);

}  // namespace zdx::cli
