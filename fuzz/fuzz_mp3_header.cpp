// The MP3 header scan over arbitrary bytes: format and length must come out or fail cleanly.
#include <cstdint>

#include "decoders/dec_mp3_mad.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  FuzzFile file(pData, nSize, ".mp3");
  if (!file.Ok()) return 0;
  zdx::CDecMp3Mad decoder(file.Path());
  if (decoder.Open()) {
    if (decoder.m_wfx.nChannels != 1 && decoder.m_wfx.nChannels != 2) __builtin_trap();
    if (decoder.m_wfx.nSamplesPerSec < 8000 || decoder.m_wfx.nSamplesPerSec > 48000)
      __builtin_trap();
    if (decoder.GetDuration() < 0) __builtin_trap();
  }
  return 0;
}
