// The line that tells what a conversion wrote, read back from the written file through the
// library, so that it states what the file holds rather than what was asked for.
#pragma once

#include <cstdint>
#include <string>

#include "zendrafix/quillon.h"

namespace zdx::cli {

// "wrote song.mp3: MP3, 32000 Hz, stereo (joint), 96 kbit/s CBR, 3:21.750, 2.4 MB". When the file
// cannot be read back: "wrote song.mp3 (2.4 MB)". strShown is the name as the line gives it.
std::string WrittenSummary(const std::string& strPath, const std::string& strShown);
inline std::string WrittenSummary(const std::string& strPath) {
  return WrittenSummary(strPath, strPath);
}

// What the encoder wrote otherwise than asked, read back from the written file: "note: the
// encoder wrote 96 kbit/s at 32000 Hz where 100 kbit/s at 44100 Hz was asked". Empty when it wrote
// what was asked, or when the file cannot be read back. A bit rate is told when a constant one
// differs, or an average one is off by more than a quarter (variable coding strays by less).
std::string EncoderChangeNote(const std::string& strPath, const SOutputSettings& asked,
                              bool bBitrateAsked);

// "3:21.750", or "1:02:03.004" from an hour on.
std::string DurationText(int64_t nMs);
// "512 bytes", "41.3 kB", "2.4 MB", "1.20 GB" (powers of 1000).
std::string SizeText(uint64_t nBytes);

}  // namespace zdx::cli
