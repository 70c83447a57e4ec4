#include "formats/flac_frame_header.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace zdx {
namespace {

// The longest header: 4 fixed bytes, a 7-byte frame number, 2 bytes of block size, 2 of rate, CRC.
constexpr size_t kMaxHeaderBytes = 16;
constexpr size_t kBlockBytes = 64 * 1024;

uint8_t Crc8(const uint8_t* p, size_t n) {
  uint8_t nCrc = 0;
  for (size_t i = 0; i < n; ++i) {
    nCrc ^= p[i];
    for (int k = 0; k < 8; ++k)
      nCrc = static_cast<uint8_t>((nCrc & 0x80) ? (nCrc << 1) ^ 0x07 : nCrc << 1);
  }
  return nCrc;
}

bool IsHeader(const uint8_t* p, unsigned nChannels) {
  if (p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
  const unsigned nBlockCode = p[2] >> 4, nRateCode = p[2] & 15;
  const unsigned nAssignment = p[3] >> 4, nSizeCode = (p[3] >> 1) & 7;
  if (nBlockCode == 0 || nRateCode == 15 || nAssignment > 10 || nSizeCode == 3 || (p[3] & 1))
    return false;
  if ((nAssignment < 8 ? nAssignment + 1 : 2) != nChannels) return false;
  // The frame or sample number, coded as UTF-8 is.
  const uint8_t x = p[4];
  size_t nExtra = 0;
  if (x & 0x80) {
    if ((x & 0xE0) == 0xC0)
      nExtra = 1;
    else if ((x & 0xF0) == 0xE0)
      nExtra = 2;
    else if ((x & 0xF8) == 0xF0)
      nExtra = 3;
    else if ((x & 0xFC) == 0xF8)
      nExtra = 4;
    else if ((x & 0xFE) == 0xFC)
      nExtra = 5;
    else if (x == 0xFE)
      nExtra = 6;
    else
      return false;
  }
  for (size_t k = 1; k <= nExtra; ++k)
    if ((p[4 + k] & 0xC0) != 0x80) return false;
  size_t n = 5 + nExtra;
  n += nBlockCode == 6 ? 1 : nBlockCode == 7 ? 2 : 0;
  n += nRateCode == 12 ? 1 : (nRateCode == 13 || nRateCode == 14) ? 2 : 0;
  return Crc8(p, n) == p[n];
}

}  // namespace

int64_t FindFlacFrameHeader(FILE* pFile, int64_t nFrom, unsigned nChannels) {
  const int fd = pFile ? fileno(pFile) : -1;
  if (fd < 0 || nFrom < 0) return -1;
  std::vector<uint8_t> block(kBlockBytes + kMaxHeaderBytes);
  for (int64_t nBase = nFrom;;) {
    const ssize_t nRead = pread(fd, block.data(), block.size(), static_cast<off_t>(nBase));
    if (nRead <= 0) return -1;
    const auto nHave = static_cast<size_t>(nRead);
    // A header must lie whole in the bytes read; one that starts later is met in the next block.
    const size_t nLast = nHave < block.size() ? nHave : kBlockBytes;
    for (size_t i = 0; i < nLast; ++i) {
      if (block[i] != 0xFF) continue;
      if (i + kMaxHeaderBytes > nHave) {
        // Near the end of the file: only as many bytes as are there.
        std::vector<uint8_t> tail(kMaxHeaderBytes, 0);
        for (size_t k = i; k < nHave; ++k) tail[k - i] = block[k];
        if (IsHeader(tail.data(), nChannels)) return nBase + static_cast<int64_t>(i);
        continue;
      }
      if (IsHeader(block.data() + i, nChannels)) return nBase + static_cast<int64_t>(i);
    }
    if (nHave < block.size()) return -1;
    nBase += static_cast<int64_t>(kBlockBytes);
  }
}

}  // namespace zdx
