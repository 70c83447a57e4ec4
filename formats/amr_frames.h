// The AMR-NB single-channel storage format: a magic line, then frames of one header byte (frame
// type in bits 6..3) followed by a number of speech bytes fixed by the frame type.
#pragma once

#include <cstdint>

namespace zdx {

inline constexpr char kAmrMagic[] = "#!AMR\n";
inline constexpr int32_t kAmrMagicBytes = 6;

// Every frame, speech or not, stands for 20 ms at 8000 Hz.
inline constexpr int32_t kAmrFrameSamples = 160;

// Speech bytes after the header byte, by frame type: the eight codec modes (4.75 .. 12.2 kbit/s),
// the comfort-noise frame (8), reserved types (9..14) and the no-data frame (15).
inline constexpr int32_t kAmrFrameBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31,
                                               5,  0,  0,  0,  0,  0,  0,  0};

// AMR-NB is 8000 Hz mono; its codec modes are the frame types 0 .. 7.
inline constexpr int32_t kAmrRate = 8000;
inline constexpr int32_t kAmrRates[] = {kAmrRate, 0};
inline constexpr int32_t kAmrMaxMode = 7;

inline constexpr int32_t AmrFrameType(uint8_t nHeader) {
  return (nHeader >> 3) & 0x0F;
}

}  // namespace zdx
