/*
 * Answers the command's questions about output formats from the library's format table: which
 * format a name or path means, which options it ignores, what settings a job gets and what the
 * help and limit texts say. Each format has a mask, reads, of the settings it takes, and kOptions
 * links the option names to those bits. IgnoredOptions and FormatTable both go through kOptions,
 * so a new format option needs a row there to be accepted and listed.
 */
#include "cli/output_formats.h"

#include <cstdio>
#include <iterator>

namespace zdx::cli {
namespace {

// Several options may share one bit: --adpcm and --pcm both give ZDX_SETTING_ADPCM, so a format
// reads both or ignores both.
struct SOptionSetting {
  const char* pszOption;
  unsigned nSetting;  // ZDX_SETTING_*
};

// The command-line options and the settings they give.
constexpr SOptionSetting kOptions[] = {
    {"--rate", ZDX_SETTING_RATE},
    {"--channels", ZDX_SETTING_CHANNELS},
    {"--bits", ZDX_SETTING_BITS},
    {"--bitrate", ZDX_SETTING_BITRATE},
    {"--vbr", ZDX_SETTING_VBR},
    {"--quality", ZDX_SETTING_QUALITY},
    {"--mode", ZDX_SETTING_MODE},
    {"--dtx", ZDX_SETTING_DTX},
    {"--adpcm", ZDX_SETTING_ADPCM},
    {"--pcm", ZDX_SETTING_ADPCM},
    {"--stereo", ZDX_SETTING_STEREO_MODE},
};

bool Reads(const SOutputFormat& format, const std::string& strOption) {
  for (const SOptionSetting& option : kOptions)
    if (strOption == option.pszOption) return (format.reads & option.nSetting) != 0;
  // A name without a row counts as not read, so IgnoredOptions reports it for every format.
  return false;
}

// "a, b or c" of a list ending in 0.
std::string ListText(const int32_t* pValues) {
  std::string strText;
  // The entry after the current one decides the separator: if it is the closing 0, this is the
  // last value and gets " or ". The list 8, 16, 24, 0 gives "8, 16 or 24", and a single value gets
  // no separator.
  for (const int32_t* p = pValues; *p; ++p) {
    if (p != pValues) strText += p[1] ? ", " : " or ";
    strText += std::to_string(*p);
  }
  return strText;
}

// The list when there is one, else the range.
std::string ValuesText(const int32_t* pValues, const zdx_range& range) {
  if (pValues) return ListText(pValues);
  return std::to_string(range.min) + " to " + std::to_string(range.max);
}

// Every count other than 1 reads as stereo.
std::string ChannelsText(int nChannels) {
  return nChannels == 1 ? "mono" : "stereo";
}

}  // namespace

const SOutputFormat* FindFormatByName(const std::string& strName) {
  return FindOutputFormat(strName);
}

const SOutputFormat* FindFormatByPath(const std::string& strPath) {
  return OutputFormatForPath(strPath);
}

std::vector<std::string> OutputFormatNames() {
  std::vector<std::string> names;
  for (int i = 0; i < OutputFormatCount(); ++i) names.emplace_back(OutputFormatAt(i)->name);
  return names;
}

std::string FormatNames() {
  std::string strNames;
  for (const std::string& strName : OutputFormatNames())
    strNames += (strNames.empty() ? "" : ", ") + strName;
  return strNames;
}

// Keeps the order of the given options, and a name that was given twice is listed twice.
std::vector<std::string> IgnoredOptions(const SOutputFormat& format,
                                        const std::vector<std::string>& given) {
  std::vector<std::string> ignored;
  for (const std::string& strOption : given)
    if (!Reads(format, strOption)) ignored.push_back(strOption);
  return ignored;
}

SOutputSettings SettingsFor(const SOutputFormat& format, const ConvertOptions& options) {
  // Works on a copy, so the table's defaults stay as they are and each option left unset keeps the
  // format's value.
  SOutputSettings settings = format.defaults;
  if (options.nRate) settings.samples_per_sec = *options.nRate;
  if (options.nChannels) settings.channels = static_cast<int16_t>(*options.nChannels);
  if (options.nBits) settings.bits_per_sample = static_cast<int16_t>(*options.nBits);
  if (options.nBitrate) settings.bitrate_kbps = *options.nBitrate;
  if (options.nQuality) settings.quality = *options.nQuality;
  if (options.nMode) settings.mode = static_cast<int16_t>(*options.nMode);
  // These two flags can only switch a setting on; without them the format's default stands. bAdpcm
  // is optional instead, so a given false can also switch the setting off.
  if (options.bVbr) settings.vbr = 1;
  if (options.bDtx) settings.dtx = 1;
  if (options.bAdpcm) settings.adpcm = *options.bAdpcm ? 1 : 0;
  // Joint stereo unless asked otherwise, as lame codes; a rate the user names is kept exactly.
  if (format.reads & ZDX_SETTING_STEREO_MODE)
    settings.stereo_mode = options.bJointStereo ? ZDX_MP3_STEREO_JOINT : ZDX_MP3_STEREO_PLAIN;
  // Depends on the option alone. KeepInputProperties may replace the rate with the input's but
  // does not touch this flag, so an inherited rate is not marked as exact.
  if (format.reads & ZDX_SETTING_EXACT_RATE) settings.exact_rate = options.nRate ? 1 : 0;
  return settings;
}

std::string FormatTable() {
  std::string strTable =
      "Output formats (chosen by OUTPUT's extension or --format). The rate, channels and bits\n"
      "follow INPUT where the format takes them (mmf keeps its own); the defaults stand for the "
      "rest:\n";
  for (int i = 0; i < OutputFormatCount(); ++i) {
    const SOutputFormat& format = *OutputFormatAt(i);
    const SOutputSettings& d = format.defaults;
    std::string strDefaults = std::to_string(d.samples_per_sec) + " Hz " + ChannelsText(d.channels);
    // The rate bit alone picks the word: a format that does not read the rate is shown as "always"
    // at its default one. The word goes in front of the rate and channels text built above.
    strDefaults = (format.reads & ZDX_SETTING_RATE ? "default " : "always ") + strDefaults;
    // Only settings the format reads are shown, so a default it would ignore does not appear in
    // the help.
    if (format.reads & ZDX_SETTING_BITRATE)
      strDefaults += ", " + std::to_string(d.bitrate_kbps) + " kbit/s";
    if (format.reads & ZDX_SETTING_QUALITY) strDefaults += ", quality " + std::to_string(d.quality);
    if (format.reads & ZDX_SETTING_MODE) strDefaults += ", mode " + std::to_string(d.mode);
    if (format.reads & ZDX_SETTING_BITS)
      strDefaults += ", " + std::to_string(d.bits_per_sample) + " bits";
    std::string strOptions;
    for (const SOptionSetting& option : kOptions) {
      // Lists each option whose bit is in the mask, in the order of kOptions.
      if (!(format.reads & option.nSetting)) continue;
      if (!strOptions.empty()) strOptions += ' ';
      strOptions += option.pszOption;
    }
    // snprintf writes at most 399 characters and the closing zero, so the names, defaults and
    // options of one format have to fit in that together.
    char line[400];
    std::snprintf(line, sizeof line, "  %-4s %-10s %s; reads %s\n         %s\n", format.name,
                  format.extensions, strDefaults.c_str(), strOptions.c_str(), format.display_name);
    strTable += line;
  }
  return strTable;
}

std::string FormatLimits(const SOutputFormat& format) {
  std::string strText =
      std::string(format.name) + " takes " + ValuesText(format.rates, format.rate_range) + " Hz";
  // Only a maximum of exactly 1 gives "mono only".
  strText += format.max_channels == 1 ? ", mono only" : ", mono or stereo";
  if (format.reads & ZDX_SETTING_BITS) strText += ", " + ListText(format.sample_sizes) + " bits";
  // Bit rates may come as a list or as a range; ValuesText prefers the list when the format has
  // one.
  if (format.reads & ZDX_SETTING_BITRATE)
    strText += ", " + ValuesText(format.bitrates, format.bitrate_range) + " kbit/s";
  // Quality and mode are described by a range alone, so a null list makes ValuesText write "min to
  // max".
  if (format.reads & ZDX_SETTING_QUALITY)
    strText += ", quality " + ValuesText(nullptr, format.quality_range);
  if (format.reads & ZDX_SETTING_MODE)
    strText += ", mode " + ValuesText(nullptr, format.mode_range);
  // The note is optional and comes last, after a semicolon, since it is free text and not another
  // limit in the comma list.
  if (format.note) strText += std::string("; ") + format.note;
  return strText;
}

}  // namespace zdx::cli
