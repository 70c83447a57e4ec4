// Bare AAC streams: the ADTS frame header, a frame reader that finds its way back into the stream
// after damage, and the length of a stream (ADTS frames or an ADIF header) from its headers alone.
#pragma once

#include <cstdint>
#include <cstdio>

#include "formats/byte_window.h"

namespace zdx {

// The sampling rates of AAC's sampling-frequency indices 0 .. 12, ending in 0 (the reserved ones).
inline constexpr int32_t kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                        22050, 16000, 12000, 11025, 8000,  7350,  0};

// The sampling rate an AAC sampling-frequency index stands for; 0 for the reserved indices.
uint32_t AacSampleRateOfIndex(uint32_t nIndex);

// What an ADTS frame header says.
struct AdtsHeader {
  uint32_t nFrameBytes = 0;  // the whole frame, header included
  uint32_t nProfile = 0;     // audio object type - 1
  uint32_t nRateIndex = 0;
  uint32_t nChannelConfig = 0;  // 0: a program config element inside the frame says
};

inline constexpr uint32_t kAdtsHeaderSize = 7;
// The longest frame the 13-bit length field can give.
inline constexpr uint32_t kAdtsMaxFrameSize = 8191;
// Samples per channel an AAC frame stands for.
inline constexpr int32_t kAacFrameSamples = 1024;

// Reads the header at p (kAdtsHeaderSize bytes); false when there is none: no sync, a layer
// other than 0, a reserved rate, or a length shorter than the header.
bool ParseAdtsHeader(const uint8_t* p, AdtsHeader* pHeader);

// The frames of an ADTS stream in order. Damage costs only the frames it hits: a header that does
// not fit the stream makes the reader look for the next place where three headers of the stream
// chain up, and it estimates how many frames the skipped bytes held.
class CAdtsFrameReader {
 public:
  // Starts at nOffset, where a whole, valid frame must begin: it fixes the stream's format.
  bool Begin(FILE* pFile, int64_t nOffset);
  const AdtsHeader& Format() const { return m_format; }
  // The next whole frame (header included, zero bytes after it), valid until the next call, or
  // null at the end of the file. *pLost gets the frames estimated lost just before this one.
  const uint8_t* Next(uint32_t* pBytes, int32_t* pLost);
  // File offset just after the frames handed out so far.
  int64_t Position() const { return m_window.Position(); }
  // The file ended inside a frame of the stream (or its header): it was cut short there.
  bool CutShort() const { return m_bCutShort; }

 private:
  bool FitsStream(const uint8_t* p, AdtsHeader* pHeader) const;
  // Whether a frame of the stream starts at offset i of the window and the next two follow it
  // (or the file ends after one of them).
  bool ChainsAt(size_t i) const;
  // Moves to the next place where the stream chains up; false when the file holds none.
  bool Resync();

  CByteWindow m_window;
  AdtsHeader m_format;
  int64_t m_nFrames = 0;      // frames handed out
  int64_t m_nFrameBytes = 0;  // their bytes, for the average frame size
  int64_t m_nSkipped = 0;     // bytes skipped since the last frame handed out
  bool m_bCutShort = false;
};

// Size of the ID3v2 tag at the file's start (header included), 0 when there is none.
int64_t AacId3TagSize(FILE* pFile);

// Reads the stream from the file's start (an ID3v2 tag in front is skipped) and stores its length
// in milliseconds: ADIF from the file size and the header's bit rate (0 when that is 0), ADTS from
// its frames (1024 samples each, damaged stretches counted as the frames they held). False when the
// file starts with neither. The file position afterwards is unspecified.
bool ScanAacStream(FILE* pFile, int32_t* pLengthMs);

// What the same reading finds besides the length.
struct SAacStreamScan {
  int32_t nLengthMs = 0;
  int64_t nFrames = 0;      // ADTS: frames, damaged stretches counted as the frames they held
  int64_t nAudioBytes = 0;  // the coded audio: ADTS frames without their headers, or ADIF's body
  int32_t nRate = 0;        // ADTS: the sampling rate the headers give
};
bool ScanAacStream(FILE* pFile, SAacStreamScan* pScan);

}  // namespace zdx
