// Float samples (nominal -1.0 .. +1.0, louder values allowed) back to integers: halves upwards,
// clipped to the integer range, computed in double precision (where every float times the scale,
// plus the offset, is exact enough that no rounding crosses an integer). Shared by every encoder
// that writes integer samples and by the player.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zdx {

// 8 and 16 bits, the hot ones, shift the value so that rounding is a truncation and clip with
// min and max: no floor call and no branch, the same results as floor(x * scale + 0.5) clipped.
// max(lower, NaN) answers lower, so NaN becomes the bottom of the range.
inline uint8_t FloatToPcm8(float x) {
  const double v = static_cast<double>(x) * 128.0 + 128.5;
  return static_cast<uint8_t>(std::min(std::max(0.5, v), 255.5));
}

inline int16_t FloatToPcm16(float x) {
  const double v = static_cast<double>(x) * 32768.0 + 32768.5;
  return static_cast<int16_t>(static_cast<int32_t>(std::min(std::max(0.5, v), 65535.5)) - 32768);
}

// 24-bit output keeps the same rule at its own full scale, with the same shift: x times 2^23 plus
// 2^23 + 0.5 is exact in double precision for every float the clip does not catch anyway.
inline int32_t FloatToPcm24(float x) {
  const double v = static_cast<double>(x) * 8388608.0 + 8388608.5;
  return static_cast<int32_t>(std::min(std::max(0.5, v), 16777215.5)) - 8388608;
}

// 32-bit output keeps the rule with floor and branches (its shifted range would not stay exact).
inline int32_t FloatToPcm32(float x) {
  const double v = std::floor(static_cast<double>(x) * 2147483648.0 + 0.5);
  if (v >= 2147483647.0) return 2147483647;
  if (!(v > -2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Blocks of samples, each exactly as the single-sample function gives it. The work goes in groups
// of eight, read whole before any is written (so pIn may be the output, in place) and held as
// integers until stored: in that shape the compiler turns it into vector code, where a plain loop
// over the same call stays scalar at -O2, with a compare and branch per sample.
template <typename ToInt, typename Store>
inline void ConvertSamples(const float* pIn, size_t n, ToInt toInt, Store store) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    int32_t values[8];
    for (size_t k = 0; k < 8; ++k) values[k] = toInt(pIn[i + k]);
    for (size_t k = 0; k < 8; ++k) store(i + k, values[k]);
  }
  for (; i < n; ++i) store(i, toInt(pIn[i]));
}

// To 16-bit values, stored as T: int16_t, int32_t (what FLAC takes) or float (the integer itself).
template <typename T>
inline void FloatsToPcm16(const float* pIn, T* pOut, size_t n) {
  ConvertSamples(
      pIn, n, [](float x) { return FloatToPcm16(x); },
      [pOut](size_t i, int32_t v) { pOut[i] = static_cast<T>(v); });
}

inline void FloatsToPcm24(const float* pIn, int32_t* pOut, size_t n) {
  ConvertSamples(
      pIn, n, [](float x) { return FloatToPcm24(x); },
      [pOut](size_t i, int32_t v) { pOut[i] = v; });
}

// Onto the 16-bit grid and back to full scale 1.0: what a 16-bit file would hold, for a codec
// that takes floats.
inline void FloatsOnPcm16Grid(const float* pIn, float* pOut, size_t n) {
  ConvertSamples(
      pIn, n, [](float x) { return FloatToPcm16(x); },
      [pOut](size_t i, int32_t v) { pOut[i] = static_cast<float>(v) * (1.0f / 32768.0f); });
}

}  // namespace zdx
