// Ogg Vorbis decoder on arbitrary bytes: open, ask the length, decode everything into a sink that
// takes the samples.
#include <cstddef>
#include <cstdint>

#include "decoders/dec_ogg.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  FuzzFile file(pData, nSize, ".ogg");
  if (!file.Ok()) return 0;
  zdx::fuzz::DecodeToEnd(new zdx::CDecOgg(file.Path()));
  return 0;
}
