// The converter pair's shared vocabulary: the entry point's signature and the status codes it
// leaves in the caller's status record (up to ten int32 values, the list ending at the first 0).
#pragma once

#include <cstdint>

namespace smaf {

using ConvertFunction = int32_t (*)(const void* pWave, uint32_t nWaveBytes, const void* pCntInfo,
                                    void* pOutput, uint32_t nOutputCapacity, void* pStatus,
                                    uint32_t ulDllMode);

inline constexpr int kStatusSlots = 10;
inline constexpr uint32_t kModeAdpcm = 0x5002;
inline constexpr uint32_t kModePcm = 0x5102;

inline constexpr uint32_t kCannotConvert8Bit = 0x5A000000;
inline constexpr uint32_t kWorkerMissing = 0x5A000001;
inline constexpr uint32_t kNotMonoStereo = 0x5A000002;
inline constexpr uint32_t kCannotCreate = 0x5A000100;
inline constexpr uint32_t kIllegalParameter = 0x5A000103;
inline constexpr uint32_t kInadequatePlaytime = 0x5A000108;
inline constexpr uint32_t kInvalidRate = 0xFA000005;
inline constexpr uint32_t kInvalidBits = 0xFA000006;
inline constexpr uint32_t kNotWave = 0xFA000007;
inline constexpr uint32_t kInvalidChunk = 0xFA000008;
inline constexpr uint32_t kInvalidFormat = 0xFA000009;
inline constexpr uint32_t kInvalidCntInfo = 0xFAF00000;
inline constexpr uint32_t kInvalidMode = 0xFAF00002;

// Appends a code to the status record when a slot is left (the last slot stays 0 as terminator).
inline void AddStatus(void* pStatus, uint32_t nCode) {
  auto* pCodes = static_cast<int32_t*>(pStatus);
  for (int i = 0; i < kStatusSlots - 1; ++i)
    if (pCodes[i] == 0) {
      pCodes[i] = static_cast<int32_t>(nCode);
      return;
    }
}

}  // namespace smaf
