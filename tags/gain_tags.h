// The loudness tags players level by: ReplayGain 2.0 (gain to -18 LUFS and peak) for every
// container that holds tags, and for Opus R128_*_GAIN (Q7.8 to -23 LUFS, RFC 7845) in their place,
// since Opus players read only those (beside the header's output gain, which stays 0).
#pragma once

#include <string>

#include "core/loudness_meter.h"
#include "tags/tag_record.h"
#include "tags/tags.h"

namespace zdx {

inline constexpr double kReplayGainLufs = -18.0;
inline constexpr double kR128Lufs = -23.0;

// Removes every REPLAYGAIN_* and R128_* field: a measurement of other audio.
void RemoveGainTags(STags& tags);
// Sets the track's (bAlbum false) or album's gain and peak from its loudness and its highest
// sample, as the container carries them. False (nothing set) for silence, which has no loudness.
bool SetGainTags(STags& tags, double fLufs, double fPeak, bool bAlbum, ETagContainer container);
// "-3.52 dB", "0.988235", "-1203": the values as they are written.
std::string ReplayGainText(double fLufs);
std::string PeakText(double fPeak);
std::string R128Text(double fLufs);

}  // namespace zdx
