// Fields of file headers and samples in a fixed byte order, whatever the host's: little-endian
// (RIFF, SMAF) and big-endian (MPEG, MP4, FLAC).
#pragma once

#include <cstdint>

namespace zdx {

inline uint16_t LoadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(LoadLe16(p)) | static_cast<uint32_t>(LoadLe16(p + 2)) << 16;
}

inline uint32_t LoadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The low nBytes bytes of v, least significant first (nBytes 1 .. 4; 3 for 24-bit samples).
inline void StoreLe(uint8_t* p, uint32_t v, int nBytes) {
  for (int i = 0; i < nBytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void StoreLe16(uint8_t* p, uint16_t v) {
  StoreLe(p, v, 2);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  StoreLe(p, v, 4);
}

}  // namespace zdx
