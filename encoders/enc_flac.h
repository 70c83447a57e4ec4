// FLAC output through libFLAC: 16 or 24 bits, compression levels 0 (fastest) to 8 (smallest), an
// MD5 signature of the samples and a seek table. The stream's length is unknown while it is being
// written, so Open() reserves a table of placeholders and Stop() fills it from the frames it saw.
#pragma once

#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <vector>

#include "encoders/encoder.h"

namespace zdx {

inline constexpr int32_t kFlacMinLevel = 0;
inline constexpr int32_t kFlacMaxLevel = 8;
inline constexpr int32_t kFlacDefaultLevel = 5;
inline constexpr int32_t kFlacSampleSizes[] = {16, 24, 0};
// The rates libFLAC writes in a stream that any player can read (its streamable subset).
inline constexpr int32_t kFlacMinRate = 1;
inline constexpr int32_t kFlacMaxRate = 655350;

// The arguments of ConvertToFlac.
struct FlacSettings {
  int32_t nSamplesPerSec = 44100;
  int16_t nChannels = 2;
  int16_t wBitsPerSample = 16;  // 16 or 24
  int32_t nLevel = kFlacDefaultLevel;
};

class CEncFlac : public CEncoder {
 public:
  // Seek points reserved; one every kSeekSpacingSeconds while they last, then evenly spread.
  static constexpr uint32_t kSeekPoints = 128;
  static constexpr uint32_t kSeekSpacingSeconds = 10;

  explicit CEncFlac(const char* pszPath) : CEncoder(pszPath) {}
  ~CEncFlac() override;
  CEncFlac(const CEncFlac&) = delete;
  CEncFlac& operator=(const CEncFlac&) = delete;

  // kEncodingParameters for a sample size other than 16 or 24 or a level outside 0..8 (checked
  // before the file is made), kOutputFile when the file cannot be created, kSourceFormat when
  // libFLAC refuses the rate or channels.
  bool Open(const FlacSettings& settings);
  void Run() override;
  // Ends the stream (the last frame, the sample count and MD5 in the stream information) and
  // writes the seek points.
  void Stop() override;

 private:
  struct SFrameStart {
    uint64_t nSample;
    uint64_t nOffset;  // from the first frame
    uint32_t nSamples;
  };

  static FLAC__StreamEncoderWriteStatus WriteOut(const FLAC__StreamEncoder*,
                                                 const FLAC__byte pBuffer[], size_t nBytes,
                                                 uint32_t nSamples, uint32_t nFrame, void* pClient);
  static FLAC__StreamEncoderSeekStatus SeekOut(const FLAC__StreamEncoder*, FLAC__uint64 nOffset,
                                               void* pClient);
  static FLAC__StreamEncoderTellStatus TellOut(const FLAC__StreamEncoder*, FLAC__uint64* pOffset,
                                               void* pClient);
  // Replaces the reserved placeholders with points chosen from m_frames.
  void WriteSeekTable();

  FLAC__StreamEncoder* m_pEncoder = nullptr;
  FLAC__StreamMetadata* m_pSeekTable = nullptr;
  bool m_bFinished = false;
  int32_t m_nBits = 16;
  // The metadata blocks as written, to find the seek table in, and the bytes written in all.
  std::vector<uint8_t> m_header;
  uint64_t m_nBytes = 0;
  uint64_t m_nSamples = 0;
  // The frames that hold the start of a second: what seek points are chosen from.
  std::vector<SFrameStart> m_frames;
  std::vector<FLAC__int32> m_left, m_right;
  float m_fLeft[kBufferSamples] = {};
  float m_fRight[kBufferSamples] = {};
};

}  // namespace zdx
