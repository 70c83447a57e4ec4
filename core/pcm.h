// Float samples (nominal -1.0 .. +1.0, louder values allowed) back to integers: halves upwards,
// clipped to the integer range, computed in double precision. Shared by every encoder that writes
// integer samples and by the player.
#pragma once

#include <cmath>
#include <cstdint>

namespace zdx {

inline uint8_t FloatToPcm8(float x) {
  const double v = std::floor(static_cast<double>(x) * 128.0 + 128.5);
  if (!(v > 0.0)) return 0;  // NaN lands here too
  return v >= 255.0 ? uint8_t{255} : static_cast<uint8_t>(v);
}

inline int16_t FloatToPcm16(float x) {
  const double v = std::floor(static_cast<double>(x) * 32768.0 + 0.5);
  if (v >= 32767.0) return 32767;
  if (!(v > -32768.0)) return -32768;
  return static_cast<int16_t>(v);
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
