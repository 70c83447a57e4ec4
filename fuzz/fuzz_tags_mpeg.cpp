// The tags layer over MP3 (ID3v2 with APE and ID3v1 behind it; CheckFrames walks the ID3v2 frames):
// read, list, write into a copy, read back.
#include <cstddef>
#include <cstdint>

#include "fuzz/tags_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  zdx::fuzz::ReadAndRewriteTags(pData, nSize, ".mp3");
  return 0;
}
