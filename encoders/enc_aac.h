// AAC-LC output from libavcodec's native "aac" encoder in quality mode, either as a raw stream of
// ADTS frames (MPEG-2 identifier) or as an MP4 file with one AAC track (m_bMp4).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "encoders/encoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zdx {

class CMp4Writer;

// The arguments of ConvertToAac and ConvertToMp4.
struct AacSettings {
  int32_t nSamplesPerSec = 44100;
  int16_t nChannels = 2;
  int32_t nQuality = 100;  // 10 (smallest) ... 500 (best); values outside are clamped
};

class CEncAac : public CEncoder {
 public:
  static constexpr int32_t kMinQuality = 10;
  static constexpr int32_t kMaxQuality = 500;

  CEncAac(const char* pszPath, bool bMp4);
  ~CEncAac() override;

  // Codes: kOutputFile, kAacInit (no AAC encoder), kConversionImpossible (the encoder refuses the
  // rate), kOutputChannels (channels other than 1 or 2).
  bool Open(const AacSettings& settings);
  void Run() override;
  // Drains the encoder and completes the file (ADTS: last frames; MP4: movie header).
  void Stop() override;
  bool IsAvailable() override { return true; }

  // The encoder's global quality (lambda) for a quality setting, after the clamp.
  static int32_t GlobalQualityOf(int32_t nQuality);
  // "libavcodec <version> aac": the encoder really used, as the MP4 tool item names it.
  static std::string ToolName();

  bool m_bMp4 = false;
  int32_t m_nFrameSize = 0;      // frames per channel in one AAC frame
  uint64_t m_nTotalSamples = 0;  // frames (per channel) handed to the encoder so far

 private:
  bool OpenCodec(const AacSettings& settings);
  // Hands the collected frame (a short one only at the end) to the encoder and writes what comes
  // back.
  void SendFrame();
  void WritePendingPackets();
  void WriteAdtsFrame(const uint8_t* pData, int32_t nSize);

  static int WriteThunk(void* pOpaque, uint8_t* pBuf, int nSize);
  static int64_t SeekThunk(void* pOpaque, int64_t nOffset, int nWhence);

  AVCodecContext* m_pCodec = nullptr;
  AVFrame* m_pFrame = nullptr;
  AVPacket* m_pPacket = nullptr;
  std::unique_ptr<CMp4Writer> m_pMp4;
  int32_t m_nFrameFill = 0;  // frames collected in m_pFrame
  int64_t m_nNextPts = 0;
  uint32_t m_nRateIndex = 0;
  bool m_bDrained = false;
};

}  // namespace zdx
