#include "formats/ogg_check.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace zdx {
namespace {

constexpr size_t kPageHeaderBytes = 27;
constexpr size_t kMaxPageBytes = kPageHeaderBytes + 255 + 255 * 255;
constexpr uint8_t kEndOfStream = 0x04;
constexpr size_t kChunkBytes = 1 << 20;

// Ogg's check sum: CRC-32 with polynomial 0x04C11DB7, not reflected, starting from zero.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  return table;
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The length of the page at p when all of it is among the nHave bytes, else 0.
size_t PageBytes(const uint8_t* p, size_t nHave) {
  if (nHave < kPageHeaderBytes) return 0;
  const size_t nSegments = p[26];
  if (kPageHeaderBytes + nSegments > nHave) return 0;
  size_t nBody = 0;
  for (size_t k = 0; k < nSegments; ++k) nBody += p[kPageHeaderBytes + k];
  const size_t nPage = kPageHeaderBytes + nSegments + nBody;
  return nPage <= nHave ? nPage : 0;
}

bool CheckSumHolds(const uint8_t* p, size_t nPage) {
  const auto& table = CrcTable();
  uint32_t nCrc = 0;
  for (size_t i = 0; i < nPage; ++i) {
    const uint8_t b = (i >= 22 && i < 26) ? 0 : p[i];  // the field itself counts as zeros
    nCrc = (nCrc << 8) ^ table[((nCrc >> 24) ^ b) & 0xFF];
  }
  return nCrc == Le32(p + 22);
}

bool IsCapture(const uint8_t* p) {
  return std::memcmp(p, "OggS", 4) == 0 && p[4] == 0;
}

uint64_t Le64(const uint8_t* p) {
  return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

}  // namespace

int64_t OggAudioBytes(FILE* pFile) {
  const int fd = pFile ? fileno(pFile) : -1;
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const auto nSize = static_cast<int64_t>(st.st_size);
  int64_t nAt = 0;
  int64_t nBytes = 0;
  bool bHeaders = true;
  uint8_t head[kPageHeaderBytes + 255];
  while (nAt + static_cast<int64_t>(kPageHeaderBytes) <= nSize) {
    if (pread(fd, head, kPageHeaderBytes, static_cast<off_t>(nAt)) !=
            static_cast<ssize_t>(kPageHeaderBytes) ||
        !IsCapture(head))
      break;  // damage: what was counted stands
    const size_t nSegments = head[26];
    if (pread(fd, head + kPageHeaderBytes, nSegments,
              static_cast<off_t>(nAt + static_cast<int64_t>(kPageHeaderBytes))) !=
        static_cast<ssize_t>(nSegments))
      break;
    int64_t nBody = 0;
    for (size_t k = 0; k < nSegments; ++k) nBody += head[kPageHeaderBytes + k];
    const uint64_t nGranule = Le64(head + 6);
    if (bHeaders && nGranule == 0) {
      nBytes = 0;  // everything up to here belongs to the headers
    } else {
      // A page that ends no packet has granule position -1, also inside a long comment packet.
      if (nGranule != ~uint64_t{0}) bHeaders = false;
      nBytes += std::min(nBody, nSize - nAt - static_cast<int64_t>(kPageHeaderBytes + nSegments));
    }
    nAt += static_cast<int64_t>(kPageHeaderBytes + nSegments) + nBody;
  }
  return std::max<int64_t>(nBytes, 0);
}

OggFileCheck CheckOggFile(FILE* pFile) {
  OggFileCheck check;
  const int fd = pFile ? fileno(pFile) : -1;
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return check;
  const auto nSize = static_cast<int64_t>(st.st_size);
  std::vector<uint8_t> buffer;
  int64_t nBase = 0;  // file offset of buffer[0]
  size_t nAt = 0;     // scan position in the buffer
  std::map<uint32_t, uint32_t> lastSequence;
  bool bInJunk = false;      // bytes since the last page belong to no page
  bool bLastClosed = false;  // the last sound page closed its stream
  bool bJunkAfter = false;   // damage after the last sound page
  for (;;) {
    // Keep a whole page ahead of the scan position where the file has one.
    if (buffer.size() - nAt < kMaxPageBytes &&
        nBase + static_cast<int64_t>(buffer.size()) < nSize) {
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(nAt));
      nBase += static_cast<int64_t>(nAt);
      nAt = 0;
      const size_t nOld = buffer.size();
      const auto nMore = static_cast<size_t>(
          std::min<int64_t>(kChunkBytes, nSize - nBase - static_cast<int64_t>(nOld)));
      buffer.resize(nOld + nMore);
      size_t nHave = 0;
      while (nHave < nMore) {
        const ssize_t n = pread(fd, buffer.data() + nOld + nHave, nMore - nHave,
                                static_cast<off_t>(nBase + static_cast<int64_t>(nOld + nHave)));
        if (n <= 0) return OggFileCheck{};
        nHave += static_cast<size_t>(n);
      }
    }
    const size_t nLeft = buffer.size() - nAt;
    if (nLeft == 0) break;
    const uint8_t* p = buffer.data() + nAt;
    const size_t nPage = nLeft >= 5 && IsCapture(p) ? PageBytes(p, nLeft) : 0;
    if (nLeft >= 5 && IsCapture(p) && nPage == 0) {
      // A page that runs past the end of the file: cut there, unless damage made its length.
      check.bCut = !bJunkAfter;
      break;
    }
    if (nPage > 0 && CheckSumHolds(p, nPage)) {
      const uint32_t nSerial = Le32(p + 14), nSequence = Le32(p + 18);
      const auto it = lastSequence.find(nSerial);
      if (it != lastSequence.end() && nSequence > it->second + 1)
        check.nMissingPages += nSequence - it->second - 1;
      lastSequence[nSerial] = nSequence;
      bLastClosed = (p[5] & kEndOfStream) != 0;
      bInJunk = bJunkAfter = false;
      nAt += nPage;
      continue;
    }
    if (nPage > 0) {
      ++check.nDamagedPages;  // a page whose check sum fails
      bInJunk = true;
    } else if (!bInJunk) {
      ++check.nDamagedPages;  // the start of a stretch that is no page
      bInJunk = true;
    }
    bJunkAfter = true;
    ++nAt;
  }
  if (!check.bCut) check.bCut = !bLastClosed && !bJunkAfter;
  return check;
}

}  // namespace zdx
