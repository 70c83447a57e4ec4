#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/progress.h"
#include "decoders/decoder.h"
#include "engine/decoder_factory.h"
#include "engine/last_error.h"

namespace zdx::cli {
namespace {

// The decoder's class name without its namespace ("CDecWav").
std::string DecoderName(const CDecoder& decoder) {
  int nStatus = 0;
  std::unique_ptr<char, void (*)(void*)> pName(
      abi::__cxa_demangle(typeid(decoder).name(), nullptr, nullptr, &nStatus), std::free);
  std::string strName = nStatus == 0 && pName ? pName.get() : typeid(decoder).name();
  const size_t nColon = strName.rfind("::");
  return nColon == std::string::npos ? strName : strName.substr(nColon + 2);
}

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
  std::unique_ptr<CDecoder> pDecoder(CreateDecoder(options.strInput.c_str()));
  if (!pDecoder) {
    SetLastErrorCode(5);
    PrintError(GetLastErrorDesc());
    return kExitFailure;
  }
  if (!pDecoder->Open()) {
    PrintError(GetLastErrorDesc());
    return kExitFailure;
  }
  const std::string strDecoder = DecoderName(*pDecoder);
  const int32_t nDurationMs = pDecoder->GetDuration();
  const WAVEFORMATEX& wfx = pDecoder->m_wfx;
  if (options.bJson) {
    std::printf(
        "{\"file\": %s, \"decoder\": %s, \"channels\": %u, \"sample_rate\": %u, "
        "\"duration_ms\": %d}\n",
        JsonString(options.strInput).c_str(), JsonString(strDecoder).c_str(),
        static_cast<unsigned>(wfx.nChannels), static_cast<unsigned>(wfx.nSamplesPerSec),
        nDurationMs);
  } else {
    char duration[32];
    FormatTime(duration, sizeof duration, nDurationMs);
    std::printf(
        "File:        %s\nDecoder:     %s\nChannels:    %u\nSample rate: %u Hz\n"
        "Duration:    %s (%d ms)\n",
        options.strInput.c_str(), strDecoder.c_str(), static_cast<unsigned>(wfx.nChannels),
        static_cast<unsigned>(wfx.nSamplesPerSec), duration, nDurationMs);
  }
  return kExitOk;
}

}  // namespace zdx::cli
