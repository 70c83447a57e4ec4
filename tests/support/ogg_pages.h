// Ogg pages as the tests see them, read and patched independently of the library: to chain two
// files into one stream of links, to patch a header and to count pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zdx::test {

struct OggPage {
  size_t nOffset = 0;  // where the page starts
  size_t nSize = 0;    // header, segment table and body
  size_t nBody = 0;    // where its body starts
  uint8_t nFlags = 0;  // 1 continued, 2 first, 4 last
  uint32_t nSerial = 0;
};

// The pages from the start of the bytes to the first that is not one (or is cut short).
std::vector<OggPage> ParsePages(const std::vector<uint8_t>& bytes);
// Recomputes a patched page's checksum.
void SetCrc(std::vector<uint8_t>& bytes, const OggPage& page);
// Every page under another serial number, each with its checksum.
void SetSerial(std::vector<uint8_t>& bytes, uint32_t nSerial);
// Writes the file strFirst followed by strSecond (its pages given another serial number, as two
// of our files both use 0) to strOut: one file of two chained links.
void ChainOggFiles(const std::string& strFirst, const std::string& strSecond,
                   const std::string& strOut);

}  // namespace zdx::test
