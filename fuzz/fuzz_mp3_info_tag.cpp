// The Xing/Info tag and its encoder extension (formats/mp3_info_tag.cpp) on arbitrary bytes taken
// as the first frame: the bytes come in a buffer of exactly their size, so a read beyond the frame
// is a finding, and what a tag gives must be numbers the decoder can cut by.
#include <cstddef>
#include <cstdint>

#include "formats/mp3_info_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  zdx::Mp3InfoTag tag;
  if (!zdx::ParseMp3InfoTag(pData, nSize, &tag)) return 0;
  if (tag.nSamplesPerFrame != 1152 && tag.nSamplesPerFrame != 576) __builtin_trap();
  if (tag.nEncoderDelay < 0 || tag.nEncoderDelay > 4095 || tag.nPadding < 0 || tag.nPadding > 4095)
    __builtin_trap();
  const int64_t nSamples = tag.EncodedSamples();
  if (nSamples < -1 || (nSamples >= 0 && nSamples > tag.nFrames * tag.nSamplesPerFrame))
    __builtin_trap();
  return 0;
}
