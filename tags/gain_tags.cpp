/*
 * Turns a measured loudness and peak into the text that a container's gain tags carry, and stores
 * it in the record. SetGainTags picks the field names by container and fetches the values from the
 * formatting functions, while RemoveGainTags goes by prefix alone, whichever container the fields
 * came from.
 */
#include "tags/gain_tags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zdx {

void RemoveGainTags(STags& tags) {
  // Keys are gathered first because removing one inside the loop would change the map while it is
  // being walked.
  std::vector<std::string> stale;
  for (const auto& [strKey, values] : tags.m_fields)
    if (strKey.rfind("REPLAYGAIN_", 0) == 0 || strKey.rfind("R128_", 0) == 0)
      stale.push_back(strKey);
  for (const std::string& strKey : stale) tags.Remove(strKey);
}

std::string ReplayGainText(double fLufs) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dB", kReplayGainLufs - fLufs);
  return text;
}

std::string PeakText(double fPeak) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", fPeak);
  return text;
}

std::string R128Text(double fLufs) {
  // Q7.8 in a signed 16-bit field: 1/256 dB steps, at most +-128 dB.
  const double fSteps = std::round((kR128Lufs - fLufs) * 256.0);
  // A loudness of -18.3 gives (-23 + 18.3) * 256 = -1203.2, written as "-1203".
  return std::to_string(static_cast<int>(std::clamp(fSteps, -32768.0, 32767.0)));
}

bool SetGainTags(STags& tags, double fLufs, double fPeak, bool bAlbum, ETagContainer container) {
  if (!std::isfinite(fLufs) || container == ETagContainer::kNone) return false;
  if (container == ETagContainer::kOpus) {
    tags.Set(bAlbum ? "R128_ALBUM_GAIN" : "R128_TRACK_GAIN", R128Text(fLufs));
    return true;
  }
  tags.Set(bAlbum ? tagkey::kAlbumGain : tagkey::kTrackGain, ReplayGainText(fLufs));
  tags.Set(bAlbum ? tagkey::kAlbumPeak : tagkey::kTrackPeak, PeakText(fPeak));
  return true;
}

}  // namespace zdx
