// Windows Media audio output: libavcodec's wmav2 encoder in an ASF file written by libavformat's
// muxer through our own I/O, so every byte passes WriteBytes().
//
// The codec offers a fixed list of CBR formats (rates 8000..48000 Hz, mono and stereo, 16 bits, a
// ladder of bit rates from 24 kbit/s up); Open() takes the first one whose channels and rate equal
// the request and whose bit rate lies within 1000 bit/s of it. No VBR format is offered.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "encoders/encoder.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;

namespace zdx {

// The arguments of ConvertToWma.
struct WmaSettings {
  int32_t nSamplesPerSec = 44100;
  int16_t nChannels = 2;
  int32_t nBitrate = 128;  // kbit/s
  int16_t bVBR = 0;        // non-zero asks for VBR
};

// The rates and bit rates (kbit/s) the codec offers, each list ending in 0. wmav2 refuses less than
// 24 kbit/s; the ladder stops where the conversion methods stop.
inline constexpr int32_t kWmaRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 0};
inline constexpr int32_t kWmaBitrates[] = {24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 256, 320, 0};

// One format the codec offers.
struct WmaFormat {
  int32_t nSamplesPerSec = 0;
  int16_t nChannels = 0;
  int16_t wBitsPerSample = 16;
  int32_t nAvgBytesPerSec = 0;
};

class CEncWma : public CEncoder {
 public:
  explicit CEncWma(const char* pszPath) : CEncoder(pszPath) {}
  ~CEncWma() override;

  // kConversionImpossible: no offered format matches (VBR always); kWmaInit: the encoder or muxer
  // is missing or refuses; 2: the output cannot be created.
  bool Open(const WmaSettings& settings);
  void Run() override;
  void Stop() override;
  // Whether the wmav2 encoder and the ASF muxer are present.
  bool IsAvailable() override;

  // Every format the codec offers, in the order the search visits them.
  static const std::vector<WmaFormat>& OfferedFormats();
  // The first offered format for m_wfx's channels, rate and 16 bits within 1000 bit/s of
  // nBitrate (bit/s); none when m_bVBR is set.
  std::optional<WmaFormat> FindCodecFormat(int32_t nBitrate) const;

  int32_t m_bVBR = 0;
  int64_t m_nTime = 0;  // presentation time of the next sample, in samples

 private:
  EError OpenWriter(const WmaFormat& format, bool bFileOpen);  // kOk or the failure
  void SendFrame();
  void DrainPackets();
  void Close();

  static int WritePacket(void* pOpaque, uint8_t* pBuf, int nSize);
  static int64_t SeekFile(void* pOpaque, int64_t nOffset, int nWhence);

  AVCodecContext* m_pCodec = nullptr;
  AVFormatContext* m_pMux = nullptr;
  AVIOContext* m_pIo = nullptr;
  AVFrame* m_pFrame = nullptr;
  AVPacket* m_pPacket = nullptr;
  bool m_bHeaderWritten = false;
  bool m_bFinished = false;
  int32_t m_nFill = 0;  // samples staged in m_pFrame

  float m_left[kBufferSamples] = {};
  float m_right[kBufferSamples] = {};
};

}  // namespace zdx
