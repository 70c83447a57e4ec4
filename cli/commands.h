// The subcommands of zendrafix; each returns the process's exit status.
#pragma once

#include "cli/options.h"

namespace zdx::cli {

int RunConvert(const ConvertOptions& options);
int RunPlay(const PlayOptions& options);
int RunInfo(const InfoOptions& options);

// Prints "zendrafix: <text>" on stderr.
void PrintError(const std::string& strText);

}  // namespace zdx::cli
