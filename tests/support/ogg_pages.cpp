/*
 * Walks Ogg pages in a byte buffer and patches them in place. ParsePages gives the positions that
 * SetSerial and SetCrc work from; they stay valid because a patch never changes a page's size. A
 * changed header needs its checksum redone last, as the checksum covers the whole page.
 */
#include "tests/support/ogg_pages.h"

#include <cstring>

#include "tests/support/test_util.h"

namespace zdx::test {

std::vector<OggPage> ParsePages(const std::vector<uint8_t>& bytes) {
  std::vector<OggPage> pages;
  size_t i = 0;
  while (i + 27 <= bytes.size() && std::memcmp(&bytes[i], "OggS", 4) == 0) {
    const size_t nSegments = bytes[i + 26];
    if (i + 27 + nSegments > bytes.size()) break;
    size_t nBody = 0;
    // The segment table's bytes add up to the body's length: entries 255 and 10 give a body of 265
    // and a page of 27 + 2 + 265 = 294 bytes.
    for (size_t s = 0; s < nSegments; ++s) nBody += bytes[i + 27 + s];
    OggPage page;
    page.nOffset = i;
    page.nSize = 27 + nSegments + nBody;
    page.nBody = i + 27 + nSegments;
    page.nFlags = bytes[i + 5];
    std::memcpy(&page.nSerial, &bytes[i + 14], 4);
    if (page.nOffset + page.nSize > bytes.size()) break;
    pages.push_back(page);
    i += page.nSize;
  }
  return pages;
}

void SetCrc(std::vector<uint8_t>& bytes, const OggPage& page) {
  uint8_t* p = &bytes[page.nOffset];
  // The checksum is defined over the page with its own field zeroed.
  std::memset(p + 22, 0, 4);
  uint32_t nCrc = 0;
  for (size_t k = 0; k < page.nSize; ++k) {
    nCrc ^= static_cast<uint32_t>(p[k]) << 24;
    for (int b = 0; b < 8; ++b) nCrc = (nCrc & 0x80000000u) ? (nCrc << 1) ^ 0x04C11DB7u : nCrc << 1;
  }
  // Stored lowest byte first, although the sum runs from the highest bit down.
  for (int b = 0; b < 4; ++b) p[22 + b] = static_cast<uint8_t>(nCrc >> (8 * b));
}

void SetSerial(std::vector<uint8_t>& bytes, uint32_t nSerial) {
  for (const OggPage& page : ParsePages(bytes)) {
    std::memcpy(&bytes[page.nOffset + 14], &nSerial, 4);
    SetCrc(bytes, page);
  }
}

void ChainOggFiles(const std::string& strFirst, const std::string& strSecond,
                   const std::string& strOut) {
  std::vector<uint8_t> chained = ReadBytes(strFirst);
  std::vector<uint8_t> second = ReadBytes(strSecond);
  SetSerial(second, 0x5EC0);
  chained.insert(chained.end(), second.begin(), second.end());
  WriteBytes(strOut, chained);
}

}  // namespace zdx::test
