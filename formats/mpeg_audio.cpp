#include "formats/mpeg_audio.h"

#include <cstring>

#include "core/byte_order.h"

namespace zdx {
namespace {

// Version bits (h >> 19 & 3): 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1.
constexpr uint32_t kVersion1 = 3;
// Layer bits (h >> 17 & 3): 1 Layer III, 2 Layer II, 3 Layer I.
constexpr uint32_t kLayerBitsI = 3;
constexpr uint32_t kLayerBitsIII = 1;

constexpr int16_t kBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // MPEG-1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // MPEG-1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG-1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},  // MPEG-2/2.5 Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // MPEG-2/2.5 II, III
};

constexpr int32_t kSampleRates[4][3] = {
    {11025, 12000, 8000},   // MPEG-2.5
    {0, 0, 0},              // reserved
    {22050, 24000, 16000},  // MPEG-2
    {44100, 48000, 32000},  // MPEG-1
};

}  // namespace

uint32_t MpegHeaderAt(const uint8_t* p) {
  return LoadBe32(p);
}

bool IsMpegHeader(uint32_t h) {
  return (h & 0xFFE00000u) == 0xFFE00000u && (h >> 19 & 3) != 1 && (h >> 17 & 3) != 0 &&
         (h >> 12 & 15) != 0 && (h >> 12 & 15) != 15 && (h >> 10 & 3) != 3 && (h & 3) != 2;
}

int32_t MpegBitrateKbps(uint32_t h) {
  const uint32_t nLayerBits = h >> 17 & 3;
  const size_t nRow = IsMpeg1(h) ? 3 - nLayerBits : (nLayerBits == kLayerBitsI ? 3 : 4);
  return kBitrates[nRow][h >> 12 & 15];
}

int32_t MpegSampleRate(uint32_t h) {
  const uint32_t nIndex = h >> 10 & 3;
  return nIndex < 3 ? kSampleRates[h >> 19 & 3][nIndex] : 0;
}

int32_t MpegLayer(uint32_t h) {
  return 4 - static_cast<int32_t>(h >> 17 & 3);
}

bool IsMpeg1(uint32_t h) {
  return (h >> 19 & 3) == kVersion1;
}

int32_t MpegSamplesPerFrame(uint32_t h) {
  if ((h >> 17 & 3) == kLayerBitsI) return 384;
  // Layer III of MPEG-2 and 2.5 holds one granule, half of what the others hold.
  return (h >> 17 & 3) == kLayerBitsIII && !IsMpeg1(h) ? 576 : 1152;
}

int32_t MpegFrameBytes(uint32_t h) {
  const int32_t nRate = MpegSampleRate(h);
  if (nRate == 0) return 0;
  const int32_t nPadding = static_cast<int32_t>(h >> 9 & 1);
  // Layer I counts in 4-byte slots.
  if ((h >> 17 & 3) == kLayerBitsI) return (12000 * MpegBitrateKbps(h) / nRate + nPadding) * 4;
  return MpegSamplesPerFrame(h) * 125 * MpegBitrateKbps(h) / nRate + nPadding;
}

bool IsMpegMono(uint32_t h) {
  return MpegChannelMode(h) == 3;
}

uint32_t Id3v2SynchSafe(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) & 0x7F) << 21 | (static_cast<uint32_t>(p[1]) & 0x7F) << 14 |
         (static_cast<uint32_t>(p[2]) & 0x7F) << 7 | (static_cast<uint32_t>(p[3]) & 0x7F);
}

int64_t Id3v2TagBytes(const uint8_t* p) {
  if (std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF) return 0;
  // Each size byte holds 7 bits; a byte with its top bit set is no tag's.
  if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return 0;
  const bool bFooter = (p[5] & 0x10) != 0;
  return static_cast<int64_t>(kId3v2HeaderBytes) + Id3v2SynchSafe(p + 6) + (bFooter ? 10 : 0);
}

}  // namespace zdx
