// The PCM format record held by every decoder and encoder. Only nChannels (1 or 2) and
// nSamplesPerSec steer a conversion; the player hands the whole record to the device.
#pragma once

#include <cstdint>

namespace zdx {

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

struct WAVEFORMATEX {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

// Interleaved integer PCM: the derived fields (block size, byte rate) follow from the three given.
constexpr WAVEFORMATEX PcmFormat(int nChannels, int nRate, int nBits) {
  WAVEFORMATEX wfx;
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = static_cast<uint16_t>(nChannels);
  wfx.nSamplesPerSec = static_cast<uint32_t>(nRate);
  wfx.wBitsPerSample = static_cast<uint16_t>(nBits);
  wfx.nBlockAlign = static_cast<uint16_t>(nChannels * nBits / 8);
  wfx.nAvgBytesPerSec = wfx.nBlockAlign * wfx.nSamplesPerSec;
  return wfx;
}

}  // namespace zdx
