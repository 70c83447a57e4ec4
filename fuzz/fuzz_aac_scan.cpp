// Bare AAC streams: the ADTS/ADIF length scan, then decoding through FAAD2.
#include <cstdio>

#include "formats/aac_stream_scan.h"
#include "fuzz/aac_decode_all.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  FuzzFile file(pData, nSize, ".aac");
  if (!file.Ok()) return 0;
  if (FILE* pFile = std::fopen(file.Path(), "rb")) {
    int32_t nLengthMs = 0;
    zdx::ScanAacStream(pFile, &nLengthMs);
    std::fclose(pFile);
  }
  DecodeAllAac(file.Path());
  return 0;
}
