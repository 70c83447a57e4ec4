// MPEG-1/2 Layer III output through LAME: constant bit rate (or VBR capped at the bit rate), plain
// or joint stereo for two channels, LAME's quality 5, no ID3 tag. The first frame is LAME's Info
// tag (frame count, seek table, encoder delay and padding) when the output can be rewritten at the
// end; a pipe keeps the empty frame LAME reserves for it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "encoders/encoder.h"

struct lame_global_struct;

namespace zdx {

// The rates an MPEG-1, 2 or 2.5 Layer III stream can have, ending in 0, and LAME's bit rates.
inline constexpr int32_t kMp3Rates[] = {8000,  11025, 12000, 16000, 22050,
                                        24000, 32000, 44100, 48000, 0};
inline constexpr int32_t kMp3MinBitrate = 8;
inline constexpr int32_t kMp3MaxBitrate = 320;

// How two channels are coded: apart in every frame, or left/right or mid/side as LAME picks per
// frame (better sound at the same size on most music). One channel is always coded mono.
enum class EMp3Stereo : uint8_t { kPlain, kJoint };

// The arguments of ConvertToMp3.
struct Mp3Settings {
  int32_t nSamplesPerSec = 44100;
  int16_t nChannels = 2;
  int32_t nBitrate = 128;  // kbit/s; with bVBR the highest rate VBR may use
  uint8_t bVBR = 0;
  EMp3Stereo stereo = EMp3Stereo::kPlain;
  // 1: the stream has exactly nSamplesPerSec; 0: LAME may pick a lower MPEG rate for a low bit
  // rate (96 kbit/s from 44100 Hz comes out at 32000 Hz).
  uint8_t bExactRate = 0;
};

class CEncMp3 : public CEncoder {
 public:
  // The version of the library this file calls, as linked (zdx_codec_versions gathers them).
  static std::string LibraryVersion();
  // Twice LAME's worst case (1.25 * n + 7200 bytes) for one call of kBufferSamples frames.
  static constexpr int32_t kMp3BufSize = 24640;

  explicit CEncMp3(const char* pszPath) : CEncoder(pszPath) {}
  ~CEncMp3() override;

  // Creates the file and the LAME context. Codes: kOutputFile, kEncodingParameters (no
  // settings), kConversionImpossible (LAME refuses them), kMp3Init (no LAME context).
  bool Open(const Mp3Settings& settings);
  void Run() override;
  // Flushes LAME's last frames into the file; runs once.
  void Stop() override;

  // Turns n float samples in place into the 16-bit values FloatToPcm16 gives (halves upwards,
  // clipped), held as floats: LAME's float input takes the 16-bit range.
  static void QuantisePcm16(float* pSamples, int32_t n);

  lame_global_struct* m_pLame = nullptr;

 private:
  void EncodeFrames(int32_t n);
  // Fills the reserved first frame with LAME's Info tag, on outputs that can seek.
  void WriteInfoTag();

  bool m_bFlushed = false;
  off_t m_nStreamStart = -1;  // where the stream (its reserved first frame) begins in the file
  float m_left[kBufferSamples] = {};
  float m_right[kBufferSamples] = {};
  unsigned char m_outBuf[kMp3BufSize] = {};
};

}  // namespace zdx
