/*
 * Fills a caller's 44-byte buffer field by field at fixed little-endian offsets, copying the
 * format's values unchecked.
 */
#include "formats/wav_header.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"

namespace zdx {

void WriteWavHeader(uint8_t* pHeader, const WAVEFORMATEX& wfx, uint64_t nDataBytes) {
  constexpr uint64_t kMaxRiffSize = UINT32_MAX;
  constexpr uint64_t kRiffOverhead = kWavHeaderBytes - 8;  // what the RIFF size counts before data
  // The explicit count carries the zeros inside the literal, where a string copy would stop.
  std::memcpy(pHeader, "RIFF\0\0\0\0WAVEfmt ", 16);
  // 1000 data bytes give 1036; clamping before the cast keeps 4 GiB from wrapping to 36.
  StoreLe32(pHeader + 4, static_cast<uint32_t>(std::min(nDataBytes + kRiffOverhead, kMaxRiffSize)));
  StoreLe32(pHeader + 16, 16);
  StoreLe16(pHeader + 20, wfx.wFormatTag);
  StoreLe16(pHeader + 22, wfx.nChannels);
  StoreLe32(pHeader + 24, wfx.nSamplesPerSec);
  StoreLe32(pHeader + 28, wfx.nAvgBytesPerSec);
  StoreLe16(pHeader + 32, wfx.nBlockAlign);
  StoreLe16(pHeader + 34, wfx.wBitsPerSample);
  std::memcpy(pHeader + 36, "data", 4);
  StoreLe32(pHeader + 40, static_cast<uint32_t>(std::min(nDataBytes, kMaxRiffSize)));
}

}  // namespace zdx
