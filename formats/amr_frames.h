// The AMR-NB single-channel storage format: a magic line, then frames of one header byte (frame
// type in bits 6..3) followed by a number of speech bytes fixed by the frame type.
#pragma once

#include <cstdint>
#include <cstdio>

#include "formats/byte_window.h"

namespace zdx {

inline constexpr char kAmrMagic[] = "#!AMR\n";
inline constexpr int32_t kAmrMagicBytes = 6;

// Every frame, speech or not, stands for 20 ms at 8000 Hz.
inline constexpr int32_t kAmrFrameSamples = 160;
inline constexpr int32_t kAmrFrameMs = 20;

// Speech bytes after the header byte, by frame type: the eight codec modes (4.75 .. 12.2 kbit/s),
// the comfort-noise frame (8), reserved types (9..14) and the no-data frame (15).
inline constexpr int32_t kAmrFrameBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31,
                                               5,  0,  0,  0,  0,  0,  0,  0};
// The longest frame, header byte included.
inline constexpr int32_t kAmrMaxFrameBytes = 32;

// AMR-NB is 8000 Hz mono; its codec modes are the frame types 0 .. 7.
inline constexpr int32_t kAmrRate = 8000;
inline constexpr int32_t kAmrRates[] = {kAmrRate, 0};
inline constexpr int32_t kAmrMaxMode = 7;
inline constexpr int32_t kAmrComfortNoise = 8;
inline constexpr int32_t kAmrNoData = 15;

inline constexpr int32_t AmrFrameType(uint8_t nHeader) {
  return (nHeader >> 3) & 0x0F;
}

// Whether b is a frame header as AMR-NB files carry them: padding bits zero, the quality bit set
// (a frame marked bad is as good as lost), and a speech mode, comfort noise or no data.
inline constexpr bool IsAmrHeader(uint8_t b) {
  const int32_t nType = AmrFrameType(b);
  return (b & 0x83) == 0 && (b & 0x04) != 0 && (nType <= kAmrComfortNoise || nType == kAmrNoData);
}

// The frames of an AMR file in order. The format has no sync word, so damage shows as a header
// that is no header, or whose frame is not followed by one: the reader then looks for the next
// place where four headers chain up, and estimates how many frames the skipped bytes held.
class CAmrFrameReader {
 public:
  // Starts reading at nOffset (just after the magic line).
  bool Begin(FILE* pFile, int64_t nOffset);
  // The next whole frame, header byte first, valid until the next call; null at the end of the
  // file (a frame cut short by the end is not handed out). *pLost gets the frames estimated lost
  // just before this one.
  const uint8_t* Next(int32_t* pBytes, int32_t* pLost);
  // File offset just after the frames handed out so far.
  int64_t Position() const { return m_window.Position(); }
  // The file ended inside a frame whose header was whole: it was cut short there.
  bool CutShort() const { return m_bCutShort; }

 private:
  // Whether nChain frames chain up from offset i of the window; near the end of the file fewer
  // do, by rules stricter when bResync (looking for the stream after damage).
  bool ChainsAt(size_t i, size_t nChain, bool bResync) const;
  bool Resync();

  CByteWindow m_window;
  double m_fAverageBytes = kAmrMaxFrameBytes;  // recent frame size, for counting lost frames
  int64_t m_nSkipped = 0;                      // bytes skipped since the last frame handed out
  bool m_bCutShort = false;
};

// Frames of the AMR file from nOffset on, damaged stretches counted as the frames they held
// (a damaged end is not counted); each lasts kAmrFrameMs.
int64_t CountAmrFrames(FILE* pFile, int64_t nOffset);

}  // namespace zdx
