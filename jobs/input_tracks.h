// The tracks of an album image: one long recording and a CUE sheet that says where each track
// starts, either beside it (the same stem with .cue, or a .cue in its folder whose FILE line names
// it), a text sheet in its CUESHEET tag, or the CUESHEET block of a FLAC file. Each track becomes a
// cut exact to the decoder's frame with the tags the sheet gives it; the cuts meet, so the tracks'
// lengths add up to the whole image.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tags/tag_record.h"

namespace zdx {

struct SInputTrack {
  int32_t nNumber = 0;
  int64_t nBeginFrame = 0;
  int64_t nEndFrame = -1;  // -1: to the end of the input
  // The fields the track's output gets on top of the image's own tags (upper-case keys); an empty
  // value removes the field (the image's CUESHEET, a TITLE the sheet does not give).
  std::vector<std::pair<std::string, std::string>> tags;
};

// Where the sheet was found, for messages: "'x.cue'", "its CUESHEET tag", "its CUESHEET block".
struct SInputTracks {
  std::vector<SInputTrack> tracks;
  std::string strSource;
};

// The image's own facts the cut needs.
struct SImageFacts {
  std::string strPath;
  bool bFlac = false;            // a CUESHEET block may be inside
  int32_t nRate = 0;             // the decoder's rate: what a CD frame of 1/75 s is in frames
  int64_t nTotalFrames = 0;      // the length as the decoder estimates it; 0 when unknown
  const STags* pTags = nullptr;  // the image's own tags (may be null)
};

// Whether a sheet may belong to the file: a .cue stands in its folder, or it is a FLAC file. Cheap
// (the folder's list of sheets is kept while the folder is unchanged), so that a library of files
// without sheets is not opened for them.
bool MayHaveTracks(const std::string& strPath);

// False with strError set when a sheet is there but cannot be used (unreadable, unparsable, a track
// past the end of the image); true with no tracks when the image has no sheet.
bool FindInputTracks(const SImageFacts& image, SInputTracks& found, std::string& strError);

}  // namespace zdx
