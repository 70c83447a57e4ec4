// The versions of the libraries that do the audio work, gathered from the codec files that call
// them (each asks its own library; nothing else includes a codec's header).
#pragma once

#include <string>

namespace zdx {

// One line per library, "NAME VERSION\n", in a fixed order; "NAME not found\n" for FFmpeg when it
// cannot be opened (WMA, AAC and MP4 are then unavailable).
std::string CodecVersions();

}  // namespace zdx
