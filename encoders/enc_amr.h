// AMR-NB speech output in the single-channel storage format. The encoder always takes 8000 Hz mono;
// the chain in front of it resamples and mixes down.
#pragma once

#include <cstdint>

#include "encoders/encoder.h"
#include "formats/amr_frames.h"

namespace zdx {

// The arguments of ConvertToAmr.
struct AmrSettings {
  int16_t nMode = 7;  // 0..7: 4.75, 5.15, 5.90, 6.70, 7.40, 7.95, 10.2, 12.2 kbit/s
  uint8_t bDTX = 0;   // non-zero: silence as comfort-noise and no-data frames
};

class CEncAmr : public CEncoder {
 public:
  explicit CEncAmr(const char* pszPath) : CEncoder(pszPath) {}
  ~CEncAmr() override;

  // kOutputFile when the file cannot be created, kEncodingParameters for a mode outside 0..7 (the
  // file exists by then), 29 when the codec cannot be set up.
  bool Open(const AmrSettings& settings);
  // Codes whole frames only; a last remainder of fewer than 160 samples is dropped.
  void Run() override;
  void Stop() override;

  void* m_pAmrState = nullptr;
  int32_t m_nMode = 7;
  int16_t m_speech[kAmrFrameSamples] = {};
  uint8_t m_frame[32] = {};

 private:
  float m_samples[kBufferSamples] = {};
};

}  // namespace zdx
