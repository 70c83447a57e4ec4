// The canonical header of a PCM WAV file: "RIFF" with its size, "WAVE", a 16-byte "fmt " chunk,
// then the "data" chunk's header; the samples follow at byte 44.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/wave_format.h"

namespace zdx {

inline constexpr size_t kWavHeaderBytes = 44;

// Writes the header for the format and nDataBytes of samples into pHeader (kWavHeaderBytes). The
// sizes are 32-bit fields: a longer stream keeps the largest sizes that fit.
void WriteWavHeader(uint8_t* pHeader, const WAVEFORMATEX& wfx, uint64_t nDataBytes);

}  // namespace zdx
