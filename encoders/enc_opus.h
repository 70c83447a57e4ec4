// Ogg Opus output through libopusenc, one stream at 48000 Hz (the chain in front resamples other
// rates), mono or stereo, 6 to 510 kbit/s, variable bit rate unless asked otherwise. The stream
// is ended in Stop(); its last page says exactly how many samples it holds.
#pragma once

#include <cstdint>
#include <string>

#include "encoders/encoder.h"

struct OggOpusEnc;

namespace zdx {

inline constexpr int32_t kOpusRate = 48000;
inline constexpr int32_t kOpusRates[] = {kOpusRate, 0};
inline constexpr int32_t kOpusMinBitrate = 6;
inline constexpr int32_t kOpusMaxBitrate = 510;
inline constexpr int32_t kOpusDefaultBitrate = 96;

// The arguments of ConvertToOpus.
struct OpusSettings {
  int16_t nChannels = 2;
  int32_t nBitrate = kOpusDefaultBitrate;  // kbit/s, kOpusMinBitrate .. kOpusMaxBitrate
  uint8_t bVBR = 1;                        // zero: constant bit rate
};

class CEncOpus : public CEncoder {
 public:
  // The version of the library this file calls, as linked (zdx_codec_versions gathers them).
  static std::string LibraryVersion();
  explicit CEncOpus(const char* pszPath) : CEncoder(pszPath) {}
  ~CEncOpus() override;
  CEncOpus(const CEncOpus&) = delete;
  CEncOpus& operator=(const CEncOpus&) = delete;

  // kEncodingParameters for a bit rate outside 6..510 or channels other than 1 or 2 (checked
  // before the file is made), kOutputFile when the file cannot be created, kSourceFormat when
  // libopusenc refuses.
  bool Open(const OpusSettings& settings);
  void Run() override;
  // Codes what libopusenc still holds and writes the last page.
  void Stop() override;

 private:
  static int WriteOut(void* pClient, const unsigned char* pData, int32_t nBytes);
  static int CloseOut(void* pClient);

  OggOpusEnc* m_pEncoder = nullptr;
  bool m_bDrained = false;
  bool m_bWroteAny = false;
  float m_left[kBufferSamples] = {};
  float m_right[kBufferSamples] = {};
  float m_interleaved[2 * kBufferSamples] = {};
};

}  // namespace zdx
