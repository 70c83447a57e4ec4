// --replaygain in a batch: every track's measurement is kept as its conversion ends, and once the
// batch has run, the tracks of one album (the same input folder and ALBUM tag) get the album's
// gain and peak, worked out from their measurements together.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zendrafix/quillon.h"

namespace zdx::cli {

struct STrackLoudness {
  std::string strInput;
  std::string strOutput;
  std::string strFormat;                    // the output row's name
  std::string strAlbum;                     // the output's ALBUM tag; empty: no album
  std::shared_ptr<zdx_loudness> pLoudness;  // freed with zdx_loudness_free
};

// What the finished conversion on quillon measured, with the output's album; false when it
// measured nothing (ReplayGain off, a copy).
bool TakeTrackLoudness(CQuillon& quillon, const std::string& strInput, const std::string& strOutput,
                       const std::string& strFormat, STrackLoudness& track);

// The key that puts tracks into one album: "" for a track without an album tag.
std::string AlbumKey(const STrackLoudness& track);

// Writes each album's gain into its tracks' outputs, keeping their modification times (a rerun
// tells a current output by its date). Answers one line per failure; pNotes gets one line per
// album tagged.
std::vector<std::string> WriteAlbumGains(const std::vector<STrackLoudness>& tracks,
                                         std::vector<std::string>* pNotes);

}  // namespace zdx::cli
