// Opens arbitrary bytes as a WAV file and decodes to the end.
#include <cstdint>

#include "decoders/dec_wav.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  FuzzFile file(pData, nSize, ".wav");
  if (!file.Ok()) return 0;
  zdx::fuzz::DecodeToEnd(new zdx::CDecWav(file.Path()));
  return 0;
}
