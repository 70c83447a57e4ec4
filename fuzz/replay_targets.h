// The fuzz targets as the replay program holds them: each target's file is compiled there with
// its entry point renamed, and the table names them.
#pragma once

#include <cstddef>
#include <cstdint>

struct SFuzzTarget {
  const char* pszName;  // the file's name: fuzz_wav_decoder
  int (*pRun)(const uint8_t* pData, size_t nSize);
};

extern const SFuzzTarget kFuzzTargets[];
extern const size_t kFuzzTargetCount;
