// AMR-NB speech files in the single-channel storage format: 8000 Hz mono, 160 samples per frame.
#pragma once

#include <cstdint>

#include "decoders/decoder.h"

namespace zdx {

class CDecAmr : public CDecoder {
 public:
  explicit CDecAmr(const char* pszPath) : CDecoder(pszPath) {}
  ~CDecAmr() override;

  // kAmrInit when the codec cannot be set up, kInvalidHeader when the magic line is not "#!AMR\n".
  bool Open() override;
  void Run() override;
  int32_t GetProgress() override;
  // An estimate from the file size at 12.2 kbit/s; files of lower modes last longer.
  int32_t GetDuration() override;

  void* m_pAmrState = nullptr;
  uint8_t m_frame[32] = {};
  int16_t m_pFrameOut[kBufferSamples] = {};
  int32_t m_nPayloadBytes = 0;
  int32_t m_nConsumedBytes = 0;
  int32_t m_nDurationMs = 0;

 private:
  // Reads the next whole frame into m_frame; false at the end of the file. A frame cut short by
  // the end is dropped: decoding it would invent the missing bits.
  bool ReadFrame();

  float m_samples[kBufferSamples] = {};
};

}  // namespace zdx
