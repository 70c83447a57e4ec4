// The MP4 path of the AAC decoder: container reading, track search, decoding every sample.
#include <cstring>
#include <vector>

#include "fuzz/aac_decode_all.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  // The decoder takes this path for "ftyp" at bytes 4 to 7; every input is made to take it.
  std::vector<uint8_t> bytes(pData, pData + nSize);
  if (bytes.size() >= 8) std::memcpy(bytes.data() + 4, "ftyp", 4);
  FuzzFile file(bytes.data(), bytes.size(), ".m4a");
  if (!file.Ok()) return 0;
  DecodeAllAac(file.Path());
  return 0;
}
