// The command's view of the library's output formats: which options each reads, the settings a
// command line makes for it, and the help and limits texts, all derived from the library's rows.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {

// By --format value (a short name or an extension without its dot) or by the output's extension.
const SOutputFormat* FindFormatByName(const std::string& strName);
const SOutputFormat* FindFormatByPath(const std::string& strPath);
// "wav, mp3, ..." for messages and help.
std::string FormatNames();
// The same names one by one: the choices of --format.
std::vector<std::string> OutputFormatNames();
// The options of `given` that the format does not read.
std::vector<std::string> IgnoredOptions(const SOutputFormat& format,
                                        const std::vector<std::string>& given);
// The settings for the format: the options given, the format's defaults for the rest.
SOutputSettings SettingsFor(const SOutputFormat& format, const ConvertOptions& options);
// One line per format for --help: extension, defaults and options.
std::string FormatTable();
// What the format accepts, in a sentence ("wma takes 8000, ... Hz; ..."), told after a refusal.
std::string FormatLimits(const SOutputFormat& format);

}  // namespace zdx::cli
