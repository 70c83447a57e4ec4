// Ogg Opus decoder on arbitrary bytes: open, ask the length, decode everything into a sink that
// takes the samples.
#include <cstddef>
#include <cstdint>

#include "decoders/dec_opus.h"
#include "formats/sniff.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  // The recogniser sees the same bytes first, as the format table will.
  zdx::SniffOggOpus(zdx::SniffHeadOfBytes({pData, nSize}));
  FuzzFile file(pData, nSize, ".opus");
  if (!file.Ok()) return 0;
  zdx::fuzz::DecodeToEnd(new zdx::CDecOpus(file.Path()));
  return 0;
}
