// The subcommands of zendrafix; each returns the process's exit status.
#pragma once

#include <string>

#include "cli/messages.h"
#include "cli/options.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {

int RunConvert(const ConvertOptions& options);
int RunPlay(const PlayOptions& options);
int RunInfo(const InfoOptions& options);
int RunSpectrogram(const SpectrogramOptions& options);

// What convert refuses before it touches anything: --tag values, and values outside what the format
// or the control accepts; empty when all are accepted.
std::string RefusalBeforeStart(const ConvertOptions& options, const SOutputFormat& format);

}  // namespace zdx::cli
