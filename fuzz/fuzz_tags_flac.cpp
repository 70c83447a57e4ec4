// The tags layer over FLAC (comment block, picture blocks): read, list, write into a copy, read
// back.
#include <cstddef>
#include <cstdint>

#include "fuzz/tags_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  zdx::fuzz::ReadAndRewriteTags(pData, nSize, ".flac");
  return 0;
}
