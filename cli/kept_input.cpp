#include "cli/kept_input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zdx::cli {
namespace {

// Of a list ending in 0, the value nearest to nWanted; of two as near, the higher.
int32_t Nearest(const int32_t* pValues, int32_t nWanted) {
  int32_t nBest = pValues[0];
  for (const int32_t* p = pValues; *p; ++p) {
    const int32_t nDistance = std::abs(*p - nWanted);
    const int32_t nBestDistance = std::abs(nBest - nWanted);
    if (nDistance < nBestDistance || (nDistance == nBestDistance && *p > nBest)) nBest = *p;
  }
  return nBest;
}

}  // namespace

int32_t NearestRate(const SOutputFormat& format, int32_t nRate) {
  if (format.rates) return Nearest(format.rates, nRate);
  if (format.rate_range.max <= 0) return nRate;
  return std::clamp(nRate, format.rate_range.min, format.rate_range.max);
}

SOutputSettings KeepInputProperties(const SOutputFormat& format, const ConvertOptions& options,
                                    const SInputInfo& info, const SInputCoding& coding,
                                    SOutputSettings settings) {
  // A ring tone's layout (SMAF): a music file's rate and channels would only be refused there.
  if (format.fixed_layout) return settings;
  if (!options.nRate && (format.reads & ZDX_SETTING_RATE) && info.samples_per_sec > 0)
    settings.samples_per_sec = NearestRate(format, info.samples_per_sec);
  if (!options.nChannels && (format.reads & ZDX_SETTING_CHANNELS) && info.channels > 0)
    settings.channels = std::min(info.channels, format.max_channels);
  // Lossy inputs have no sample size of their own: the format's default stands.
  if (!options.nBits && (format.reads & ZDX_SETTING_BITS) && format.sample_sizes &&
      coding.bits_per_sample > 0)
    settings.bits_per_sample =
        static_cast<int16_t>(Nearest(format.sample_sizes, coding.bits_per_sample));
  return settings;
}

void ApplyJobOptions(CQuillon& quillon, const ConvertOptions& options) {
  quillon.SetVolumePercent(options.nVolume);
  quillon.SetSelectionBegin(options.nBegin);
  quillon.SetSelectionEnd(options.nEnd);
  quillon.SetCopyTags(!options.bNoTags);
  for (const std::string& strTag : options.tags) {
    const size_t nEquals = strTag.find('=');
    quillon.SetTag(strTag.substr(0, nEquals), strTag.substr(nEquals + 1));
  }
  if (options.bNoCover) quillon.RemoveTag("PICTURE");
  // Checked before the start (a refusal names the file); read again here for each job.
  quillon.SetCover(options.strCover);
}

}  // namespace zdx::cli
