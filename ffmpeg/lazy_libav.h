// FFmpeg is opened on first use (lazy_libav.cpp): what the rest of the library may ask of it beside
// the codec calls themselves.
#pragma once

#include <string>

namespace zdx {

// FFmpeg's own log lines: off (the default) or at FFmpeg's usual level. A library not yet loaded
// takes the level when it is; nothing is loaded for this.
void SetFfmpegLog(bool bEnabled);
// "5.1.4-0+deb12u1 (libavcodec 59.37.100)" as loaded; empty when FFmpeg cannot be opened.
std::string FfmpegVersion();

}  // namespace zdx
