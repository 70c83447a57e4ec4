#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/misnamed_input.h"
#include "cli/progress.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {
namespace {

std::string JsonString(const std::string& str) {
  std::string strOut = "\"";
  for (const char c : str) {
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

}  // namespace

int RunInfo(const InfoOptions& options) {
  CQuillon quillon;
  quillon.SetInputFile(options.strInput);
  SInputInfo info{};
  if (!quillon.GetInputInfo(info)) {
    PrintError(quillon.LastErrorDesc());
    return kExitFailure;
  }
  WarnIfMisnamed(options.strInput, info);
  if (options.bJson) {
    std::printf(
        "{\"file\": %s, \"format\": %s, \"codec\": %s, \"channels\": %d, \"sample_rate\": %d, "
        "\"duration_ms\": %d, \"bitrate_kbps\": %d}\n",
        JsonString(options.strInput).c_str(), JsonString(info.format).c_str(),
        JsonString(info.display_name).c_str(), info.channels, info.samples_per_sec,
        info.duration_ms, info.bitrate_kbps);
    return kExitOk;
  }
  char duration[32];
  FormatTime(duration, sizeof duration, info.duration_ms);
  std::printf("File:        %s\nFormat:      %s\nChannels:    %d\nSample rate: %d Hz\n",
              options.strInput.c_str(), info.display_name, info.channels, info.samples_per_sec);
  std::printf("Duration:    %s (%d ms)\n", duration, info.duration_ms);
  if (info.bitrate_kbps > 0) std::printf("Bit rate:    %d kbit/s\n", info.bitrate_kbps);
  return kExitOk;
}

}  // namespace zdx::cli
