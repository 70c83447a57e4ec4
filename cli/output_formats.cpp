#include "cli/output_formats.h"

#include <strings.h>

#include <filesystem>

#include "control/quillon.h"

namespace zdx::cli {
namespace {

int16_t Short(int32_t n) {
  return static_cast<int16_t>(n);
}

constexpr OutputFormat kFormats[] = {
    {"wav", ".wav",
     [](CQuillon& q, const ConvertOptions& o) {
       return q.ConvertToWav(o.nRate, Short(o.nChannels), Short(o.nBits));
     }},
    {"mp3", ".mp3",
     [](CQuillon& q, const ConvertOptions& o) {
       return q.ConvertToMp3(o.nRate, Short(o.nChannels), o.nBitrate, o.bVbr);
     }},
};

}  // namespace

const OutputFormat* FindFormatByName(const std::string& strName) {
  for (const OutputFormat& format : kFormats)
    if (strcasecmp(strName.c_str(), format.pszName) == 0) return &format;
  return nullptr;
}

const OutputFormat* FindFormatByPath(const std::string& strPath) {
  const std::string strExtension = std::filesystem::path(strPath).extension().string();
  for (const OutputFormat& format : kFormats)
    if (strcasecmp(strExtension.c_str(), format.pszExtension) == 0) return &format;
  return nullptr;
}

std::string FormatNames() {
  std::string strNames;
  for (const OutputFormat& format : kFormats) {
    if (!strNames.empty()) strNames += ", ";
    strNames += format.pszName;
  }
  return strNames;
}

}  // namespace zdx::cli
