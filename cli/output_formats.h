// The output formats the convert command knows: one row per format, naming the value of --format,
// the output extension that selects it, its defaults and how it starts the control's conversion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"

namespace zdx {
class CQuillon;
}

namespace zdx::cli {

struct OutputFormat {
  const char* pszName;       // value of --format
  const char* pszExtension;  // with the dot; compared without regard to letter case
  // Used when --rate / --channels are not given; 0 where the format has a fixed layout.
  int32_t nDefaultRate;
  int32_t nDefaultChannels;
  // The format options it reads, space-separated ("--bitrate --vbr"); others are ignored.
  const char* pszOptions;
  // What the format accepts, told when the encoder refuses the settings; may be null.
  const char* pszLimits;
  // Calls the control's ConvertTo* method with the options; its result.
  bool (*pStart)(CQuillon& quillon, const ConvertOptions& options);
};

const OutputFormat* FindFormatByName(const std::string& strName);
// By the extension of the path (after its last dot); null when none matches.
const OutputFormat* FindFormatByPath(const std::string& strPath);
// "wav, mp3, ..." for messages and help.
std::string FormatNames();
// The options of `given` that the format does not read.
std::vector<std::string> IgnoredOptions(const OutputFormat& format,
                                        const std::vector<std::string>& given);
// The options with --rate and --channels, when not given, set to the format's defaults.
ConvertOptions WithDefaults(const OutputFormat& format, const ConvertOptions& options);
// One line per format for --help: extension, defaults and options.
std::string FormatTable();

}  // namespace zdx::cli
