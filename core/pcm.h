// Float samples (nominal -1.0 .. +1.0, louder values allowed) back to integers: halves upwards,
// clipped to the integer range, computed in double precision (where every float times the scale,
// plus the offset, is exact enough that no rounding crosses an integer). Shared by every encoder
// that writes integer samples and by the player.
#pragma once

#include <algorithm>
#include <cmath>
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

// 24-bit and 32-bit output keep the same rounding rule at their own full scale.
inline int32_t FloatToPcm24(float x) {
  const double v = std::floor(static_cast<double>(x) * 8388608.0 + 0.5);
  if (v >= 8388607.0) return 8388607;
  if (!(v > -8388608.0)) return -8388608;
  return static_cast<int32_t>(v);
}

inline int32_t FloatToPcm32(float x) {
  const double v = std::floor(static_cast<double>(x) * 2147483648.0 + 0.5);
  if (v >= 2147483647.0) return 2147483647;
  if (!(v > -2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace zdx
