// The MP4 edit list and iTunSMPB readers (formats/mp4_edit_list.cpp): the bytes as a file whose
// movie box is found by walking the top-level boxes, or, when there is none, as a movie box body
// themselves. Every track's edit is turned into samples at the rates a decoder may output; none
// of it may read beyond the bytes or overflow.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/mp4_edit_list.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  std::vector<uint8_t> moov;
  {
    FuzzFile file(pData, nSize, ".m4a");
    if (!file.Ok()) return 0;
    FILE* pFile = std::fopen(file.Path(), "rb");
    if (!pFile) return 0;
    if (!zdx::ReadMp4MovieBox(pFile, &moov)) moov.assign(pData, pData + nSize);
    std::fclose(pFile);
  }
  for (uint32_t nTrack = 1; nTrack <= 2; ++nTrack) {
    zdx::Mp4EditTiming timing;
    if (!zdx::ParseMp4EditTiming(moov.data(), moov.size(), nTrack, &timing)) continue;
    if (timing.nMediaScale <= 0 || timing.nMediaStart < 0 || timing.nLength < -1) __builtin_trap();
    for (const int64_t nRate : {8000, 22050, 44100, 96000}) {
      int64_t nStart = 0, nLength = 0;
      if (timing.AtRate(nRate, &nStart, &nLength) && (nStart < 0 || nLength < -1)) __builtin_trap();
    }
  }
  std::string strSmpb;
  if (zdx::FindITunSmpb(moov.data(), moov.size(), &strSmpb)) {
    int64_t nPriming = 0, nPadding = 0, nSamples = 0;
    if (zdx::ParseITunSmpb(strSmpb.c_str(), &nPriming, &nPadding, &nSamples) &&
        (nPriming < 0 || nPadding < 0 || nSamples <= 0))
      __builtin_trap();
  }
  return 0;
}
