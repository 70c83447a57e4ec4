// PCM WAV files: RIFF/WAVE with a "fmt " and a "data" chunk, integer samples of 8 to 32 bits,
// 32-bit float, and WAVE_FORMAT_EXTENSIBLE with a PCM or float sub-format.
//
// PCM has no check sums: damage inside the samples cannot be seen. A file cut short can: its data
// chunk's size promises more than the file holds.
#pragma once

#include <cstdint>

#include "decoders/decoder.h"

namespace zdx {

class CDecWav : public CDecoder {
 public:
  explicit CDecWav(const char* pszPath) : CDecoder(pszPath) {}

  bool Open() override;
  void Run() override;
  int32_t GetProgress() override;
  int32_t GetDuration() override;
  // The data chunk as far as the file holds it.
  int64_t AudioBytes() override;
  bool IsAvailable() override { return true; }

  int32_t m_nTotalSamples = 0;  // sample values in the data chunk, all channels counted
  int32_t m_nReadSamples = 0;   // sample values read so far
  // Frames the data chunk's size promises; the file may hold fewer (m_nTotalSamples).
  int64_t m_nPromisedFrames = 0;

 private:
  bool ParseHeader();
  // Decodes c sample values of the file's depth from m_raw into m_values.
  void Convert(int32_t c);
  // The data is read: a file cut short says so.
  void EndOfData();

  int32_t m_nBytesPerSample = 0;
  bool m_bFloat = false;
  uint8_t m_raw[2 * kBufferSamples * 4] = {};
  float m_values[2 * kBufferSamples] = {};
  float m_left[kBufferSamples] = {};
  float m_right[kBufferSamples] = {};
};

}  // namespace zdx
