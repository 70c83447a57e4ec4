// The output formats the convert command knows: one row per format, naming the value of --format,
// the output extension that selects it and how it starts the control's conversion.
#pragma once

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
  // Calls the control's ConvertTo* method with the options; its result.
  bool (*pStart)(CQuillon& quillon, const ConvertOptions& options);
};

const OutputFormat* FindFormatByName(const std::string& strName);
// By the extension of the path (after its last dot); null when none matches.
const OutputFormat* FindFormatByPath(const std::string& strPath);
// "wav, mp3, ..." for messages and help.
std::string FormatNames();

}  // namespace zdx::cli
