#include "formats/aac_stream_scan.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

namespace zdx {
namespace {

// The shortest ADTS frame is its own 7-byte header; anything shorter cannot advance the walk.
constexpr uint32_t kMinAdtsFrame = 7;

bool IsAdtsSync(const uint8_t* p) {
  return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0;
}

int32_t ClampMs(double fMs) {
  if (!(fMs > 0.0)) return 0;
  return fMs >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(fMs);
}

int32_t AdifLength(FILE* pFile, int64_t nFileSize) {
  uint8_t header[30] = {};
  const size_t nRead = std::fread(header, 1, sizeof header, pFile);
  uint32_t nBitRate = 0;
  if (nRead == sizeof header) {
    // A set copyright bit means a 72-bit copyright id comes before the fields.
    const uint8_t* b = (header[0] & 0x80) ? header + 9 : header;
    nBitRate = static_cast<uint32_t>(b[0] & 0x0F) << 19 | static_cast<uint32_t>(b[1]) << 11 |
               static_cast<uint32_t>(b[2]) << 3 | static_cast<uint32_t>(b[3]) >> 5;
  }
  if (nBitRate == 0) return 0;
  return ClampMs(std::trunc(static_cast<double>(nFileSize) * 8000.0 / nBitRate));
}

int32_t AdtsLength(FILE* pFile, int64_t nStart) {
  if (fseeko(pFile, static_cast<off_t>(nStart), SEEK_SET) != 0) return 0;
  int64_t nFrames = 0;
  uint32_t nRate = 0;
  uint8_t header[10];
  while (std::fread(header, 1, sizeof header, pFile) == sizeof header && IsAdtsSync(header)) {
    const uint32_t nLength = (static_cast<uint32_t>(header[3]) & 3) << 11 |
                             static_cast<uint32_t>(header[4]) << 3 |
                             static_cast<uint32_t>(header[5]) >> 5;
    if (nLength < kMinAdtsFrame) break;
    if (nFrames == 0) nRate = AacSampleRateOfIndex((header[2] >> 2) & 15);
    ++nFrames;
    if (fseeko(pFile, static_cast<off_t>(nLength) - 10, SEEK_CUR) != 0) break;
  }
  if (nFrames == 0 || nRate == 0) return 0;
  const float fFramesPerSecond = static_cast<float>(nRate) / 1024.0f;
  return ClampMs(std::floor(static_cast<double>(nFrames) / fFramesPerSecond) * 1000.0);
}

}  // namespace

uint32_t AacSampleRateOfIndex(uint32_t nIndex) {
  constexpr uint32_t kIndices = std::size(kAacRates) - 1;
  return nIndex < kIndices ? static_cast<uint32_t>(kAacRates[nIndex]) : 0;
}

int64_t AacId3TagSize(FILE* pFile) {
  uint8_t head[10] = {};
  if (fseeko(pFile, 0, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, pFile) != sizeof head ||
      std::memcmp(head, "ID3", 3) != 0)
    return 0;
  // A 28-bit size, 7 bits per byte, not counting the 10-byte header.
  return (static_cast<int64_t>(head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 |
          (head[8] & 0x7F) << 7 | (head[9] & 0x7F)) +
         10;
}

bool ScanAacStream(FILE* pFile, int32_t* pLengthMs) {
  *pLengthMs = 0;
  if (fseeko(pFile, 0, SEEK_END) != 0) return false;
  int64_t nFileSize = ftello(pFile);
  if (nFileSize < 0 || fseeko(pFile, 0, SEEK_SET) != 0) return false;

  const int64_t nTagSize = AacId3TagSize(pFile);
  if (fseeko(pFile, static_cast<off_t>(nTagSize), SEEK_SET) != 0) return false;
  if (nFileSize != 0) nFileSize = nFileSize > nTagSize ? nFileSize - nTagSize : 0;

  uint8_t sync[4] = {};
  if (std::fread(sync, 1, 2, pFile) != 2) return false;
  if (sync[0] == 'A' && sync[1] == 'D') {
    if (std::fread(sync + 2, 1, 2, pFile) != 2 || std::memcmp(sync, "ADIF", 4) != 0) return true;
    *pLengthMs = AdifLength(pFile, nFileSize);
    return true;
  }
  if (IsAdtsSync(sync)) {
    *pLengthMs = AdtsLength(pFile, nTagSize);
    return true;
  }
  return false;
}

}  // namespace zdx
