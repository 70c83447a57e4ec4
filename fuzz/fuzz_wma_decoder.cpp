// Opens arbitrary bytes as a WMA file and decodes to the end.
#include <cstdint>

#include "decoders/dec_wma.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  FuzzFile file(pData, nSize, ".wma");
  if (!file.Ok()) return 0;
  zdx::fuzz::DecodeToEnd(new zdx::CDecWma(file.Path()));
  return 0;
}
