// The line that tells what a conversion wrote, read back from the written file through the
// library, so that it states what the file holds rather than what was asked for.
#pragma once

#include <cstdint>
#include <string>

namespace zdx::cli {

// "wrote song.mp3: MP3, 32000 Hz, stereo (joint), 96 kbit/s CBR, 3:21.750, 2.4 MB". When the file
// cannot be read back: "wrote song.mp3 (2.4 MB)". strShown is the name as the line gives it.
std::string WrittenSummary(const std::string& strPath, const std::string& strShown);
inline std::string WrittenSummary(const std::string& strPath) {
  return WrittenSummary(strPath, strPath);
}

// "3:21.750", or "1:02:03.004" from an hour on.
std::string DurationText(int64_t nMs);
// "512 bytes", "41.3 kB", "2.4 MB", "1.20 GB" (powers of 1000).
std::string SizeText(uint64_t nBytes);

}  // namespace zdx::cli
