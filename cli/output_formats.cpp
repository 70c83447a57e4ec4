#include "cli/output_formats.h"

#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "control/quillon.h"

namespace zdx::cli {
namespace {

int16_t Short(int32_t n) {
  return static_cast<int16_t>(n);
}

// Rate and channels after WithDefaults.
int32_t Rate(const ConvertOptions& o) {
  return o.nRate.value_or(0);
}
int16_t Channels(const ConvertOptions& o) {
  return Short(o.nChannels.value_or(0));
}

constexpr OutputFormat kFormats[] = {
    {"wav", ".wav", 44100, 2, "--rate --channels --bits", nullptr,
     [](CQuillon& q, const ConvertOptions& o) {
       return q.ConvertToWav(Rate(o), Channels(o), Short(o.nBits));
     }},
    {"mp3", ".mp3", 44100, 2, "--rate --channels --bitrate --vbr", nullptr,
     [](CQuillon& q, const ConvertOptions& o) {
       return q.ConvertToMp3(Rate(o), Channels(o), o.nBitrate, o.bVbr);
     }},
    {"ogg", ".ogg", 44100, 2, "--rate --channels --quality", nullptr,
     [](CQuillon& q, const ConvertOptions& o) {
       return q.ConvertToOgg(Rate(o), Channels(o), o.nQuality.value_or(50));
     }},
    {"aac", ".aac", 44100, 2, "--rate --channels --quality", nullptr,
     [](CQuillon& q, const ConvertOptions& o) {
       return q.ConvertToAac(Rate(o), Channels(o), o.nQuality.value_or(100));
     }},
    {"m4a", ".m4a", 44100, 2, "--rate --channels --quality", nullptr,
     [](CQuillon& q, const ConvertOptions& o) {
       return q.ConvertToMp4(Rate(o), Channels(o), o.nQuality.value_or(100));
     }},
    {"mp4", ".mp4", 44100, 2, "--rate --channels --quality", nullptr,
     [](CQuillon& q, const ConvertOptions& o) {
       return q.ConvertToMp4(Rate(o), Channels(o), o.nQuality.value_or(100));
     }},
    {"wma", ".wma", 44100, 2, "--rate --channels --bitrate --vbr",
     "WMA output is constant bit rate only, at 8000, 11025, 16000, 22050, 32000, 44100 or 48000 "
     "Hz and 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 256 or 320 kbit/s",
     [](CQuillon& q, const ConvertOptions& o) {
       return q.ConvertToWma(Rate(o), Channels(o), o.nBitrate, o.bVbr ? int16_t{1} : int16_t{0});
     }},
    {"amr", ".amr", 0, 0, "--mode --dtx", "AMR modes are 0 to 7",
     [](CQuillon& q, const ConvertOptions& o) {
       return q.ConvertToAmr(Short(o.nMode), o.bDtx ? int16_t{1} : int16_t{0});
     }},
    // SMAF's ring-tone layout, one of the rates the bundled converter writes.
    {"mmf", ".mmf", 8000, 1, "--rate --channels --adpcm --pcm",
     "SMAF ADPCM takes 4000 to 24000 Hz mono or up to 12000 Hz stereo (PCM: half); the bundled "
     "converter writes ADPCM at 4000, 8000, 11025 or 22050 Hz",
     [](CQuillon& q, const ConvertOptions& o) {
       return q.ConvertToMmf(Rate(o), Channels(o), o.bAdpcm ? int16_t{1} : int16_t{0});
     }},
};

bool Reads(const OutputFormat& format, const std::string& strOption) {
  std::istringstream options(format.pszOptions);
  for (std::string strWord; options >> strWord;)
    if (strWord == strOption) return true;
  return false;
}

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

std::vector<std::string> IgnoredOptions(const OutputFormat& format,
                                        const std::vector<std::string>& given) {
  std::vector<std::string> ignored;
  for (const std::string& strOption : given)
    if (!Reads(format, strOption)) ignored.push_back(strOption);
  return ignored;
}

ConvertOptions WithDefaults(const OutputFormat& format, const ConvertOptions& options) {
  ConvertOptions resolved = options;
  if (!resolved.nRate) resolved.nRate = format.nDefaultRate;
  if (!resolved.nChannels) resolved.nChannels = format.nDefaultChannels;
  return resolved;
}

std::string FormatTable() {
  std::string strTable = "Output formats (chosen by OUTPUT's extension or --format):\n";
  for (const OutputFormat& format : kFormats) {
    char line[200];
    if (format.nDefaultRate > 0)
      std::snprintf(line, sizeof line, "  %-4s %-5s default %5d Hz %-7s reads %s\n", format.pszName,
                    format.pszExtension, format.nDefaultRate,
                    format.nDefaultChannels == 1 ? "mono;" : "stereo;", format.pszOptions);
    else
      std::snprintf(line, sizeof line, "  %-4s %-5s always   8000 Hz mono;   reads %s\n",
                    format.pszName, format.pszExtension, format.pszOptions);
    strTable += line;
  }
  return strTable;
}

}  // namespace zdx::cli
