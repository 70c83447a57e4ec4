// PCM WAV output: a 44-byte header whose sizes Stop() patches (a pipe's stay open: 0xFFFFFFFF),
// integer samples of 8, 16, 24 or 32 bits.
#pragma once

#include <cstdint>

#include "encoders/encoder.h"

namespace zdx {

// The sample sizes in bits a WAV file can hold as integers, ending in 0.
inline constexpr int32_t kWavSampleSizes[] = {8, 16, 24, 32, 0};

// The arguments of ConvertToWav.
struct WavSettings {
  int32_t nSamplesPerSec = 44100;
  int16_t nChannels = 2;
  int16_t wBitsPerSample = 16;
};

class CEncWav : public CEncoder {
 public:
  explicit CEncWav(const char* pszPath) : CEncoder(pszPath) {}

  // Refuses depths other than 8, 16, 24 and 32 bits with kEncodingParameters.
  bool Open(const WavSettings& settings);
  void Run() override;
  void Stop() override;
  bool IsAvailable() override { return true; }

  int64_t m_nDataBytes = 0;   // bytes of sample data written so far
  bool m_bPatchSizes = true;  // a plain file, whose header gets the sizes at the end

 private:
  float m_left[kBufferSamples] = {};
  float m_right[kBufferSamples] = {};
  float m_interleaved[2 * kBufferSamples] = {};
  uint8_t m_out[2 * kBufferSamples * 4] = {};
};

}  // namespace zdx
