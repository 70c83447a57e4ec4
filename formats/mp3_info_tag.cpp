#include "formats/mp3_info_tag.h"

#include <cstring>

namespace zdx {
namespace {

constexpr uint32_t kFlagFrames = 0x1;
constexpr uint32_t kFlagBytes = 0x2;
constexpr uint32_t kFlagSeekTable = 0x4;
constexpr uint32_t kFlagQuality = 0x8;

// The extension's delay and padding: 12 bits each, 21 bytes into it.
constexpr size_t kGapOffset = 21;
constexpr size_t kGapBytes = 3;

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// nNeeded bytes from nAt lie inside the nBytes available.
bool Inside(size_t nAt, size_t nNeeded, size_t nBytes) {
  return nAt <= nBytes && nNeeded <= nBytes - nAt;
}

// Encoders whose extension carries a delay and padding that mean what LAME's do; others leave
// those bytes to chance.
bool KnownEncoder(const uint8_t* p) {
  return std::memcmp(p, "LAME", 4) == 0 || std::memcmp(p, "Lavf", 4) == 0 ||
         std::memcmp(p, "Lavc", 4) == 0;
}

bool ParseAt(const uint8_t* pFrame, size_t nBytes, size_t nAt, Mp3InfoTag* pTag) {
  if (!Inside(nAt, 8, nBytes)) return false;
  const bool bXing = std::memcmp(pFrame + nAt, "Xing", 4) == 0;
  if (!bXing && std::memcmp(pFrame + nAt, "Info", 4) != 0) return false;
  const uint32_t nFlags = Be32(pFrame + nAt + 4);
  size_t nPos = nAt + 8;

  Mp3InfoTag tag;
  tag.bVbr = bXing;
  if (nFlags & kFlagFrames) {
    if (!Inside(nPos, 4, nBytes)) return false;
    tag.nFrames = Be32(pFrame + nPos);
    nPos += 4;
  }
  if (nFlags & kFlagBytes) {
    if (!Inside(nPos, 4, nBytes)) return false;
    tag.nBytes = Be32(pFrame + nPos);
    nPos += 4;
  }
  if (nFlags & kFlagSeekTable) {
    if (!Inside(nPos, sizeof tag.seekTable, nBytes)) return false;
    std::memcpy(tag.seekTable, pFrame + nPos, sizeof tag.seekTable);
    tag.bSeekTable = true;
    nPos += sizeof tag.seekTable;
  }
  if (nFlags & kFlagQuality) nPos += 4;

  if (Inside(nPos, kGapOffset + kGapBytes, nBytes) && KnownEncoder(pFrame + nPos)) {
    for (size_t i = 0; i < 9; ++i) {
      const uint8_t c = pFrame[nPos + i];
      if (c < 0x20 || c > 0x7E) break;
      tag.szEncoder[i] = static_cast<char>(c);
    }
    const uint8_t* pGap = pFrame + nPos + kGapOffset;
    tag.nEncoderDelay = pGap[0] << 4 | pGap[1] >> 4;
    tag.nPadding = (pGap[1] & 0x0F) << 8 | pGap[2];
    tag.bEncoderGap = true;
  }
  *pTag = tag;
  return true;
}

}  // namespace

int64_t Mp3InfoTag::EncodedSamples() const {
  if (!bEncoderGap || nFrames < 0 || nSamplesPerFrame <= 0) return -1;
  const int64_t nSamples = nFrames * nSamplesPerFrame - nEncoderDelay - nPadding;
  return nSamples >= 0 ? nSamples : -1;
}

bool ParseMp3InfoTag(const uint8_t* pFrame, size_t nBytes, Mp3InfoTag* pTag) {
  if (!pFrame || !pTag || nBytes < 4) return false;
  const uint32_t h = Be32(pFrame);
  const uint32_t nVersion = h >> 19 & 3, nLayer = h >> 17 & 3, nRateIndex = h >> 12 & 15;
  // A Layer III header (version not reserved, a bit rate from the table, a sampling rate).
  if ((h & 0xFFE00000u) != 0xFFE00000u || nVersion == 1 || nLayer != 1 || nRateIndex == 0 ||
      nRateIndex == 15 || (h >> 10 & 3) == 3)
    return false;
  const bool bMpeg1 = nVersion == 3, bMono = (h >> 6 & 3) == 3;
  const size_t nSideInfo = bMpeg1 ? (bMono ? 17 : 32) : (bMono ? 9 : 17);
  const bool bCrc = (h >> 16 & 1) == 0;
  // LAME writes the tag after the CRC word of a protected frame; other writers do not allow for
  // it, so both places are looked at.
  const bool bFound = (bCrc && ParseAt(pFrame, nBytes, 4 + 2 + nSideInfo, pTag)) ||
                      ParseAt(pFrame, nBytes, 4 + nSideInfo, pTag);
  if (bFound) pTag->nSamplesPerFrame = bMpeg1 ? 1152 : 576;
  return bFound;
}

}  // namespace zdx
