#include "formats/ogg_end.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace zdx {
namespace {

// A page is at most 27 + 255 header bytes and 255 * 255 body bytes.
constexpr size_t kMaxPageBytes = 27 + 255 + 255 * 255;
constexpr uint8_t kEndOfStream = 0x04;

}  // namespace

bool OggEndsWithLastPage(FILE* pFile) {
  const int fd = pFile ? fileno(pFile) : -1;
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return true;
  const auto nSize = static_cast<size_t>(st.st_size);
  const size_t nTail = nSize < kMaxPageBytes ? nSize : kMaxPageBytes;
  std::vector<uint8_t> tail(nTail);
  const off_t nFrom = static_cast<off_t>(nSize - nTail);
  size_t nHave = 0;
  while (nHave < nTail) {
    const ssize_t n = pread(fd, tail.data() + nHave, nTail - nHave, nFrom + static_cast<off_t>(nHave));
    if (n <= 0) return true;
    nHave += static_cast<size_t>(n);
  }
  // The last capture pattern whose page header is there whole.
  for (size_t i = nTail >= 27 ? nTail - 27 + 1 : 0; i-- > 0;) {
    if (std::memcmp(tail.data() + i, "OggS", 4) != 0 || tail[i + 4] != 0) continue;
    const size_t nSegments = tail[i + 26];
    if (i + 27 + nSegments > nTail) return false;  // cut inside the page header
    size_t nBody = 0;
    for (size_t k = 0; k < nSegments; ++k) nBody += tail[i + 27 + k];
    const bool bWhole = i + 27 + nSegments + nBody <= nTail;
    return bWhole && (tail[i + 5] & kEndOfStream) != 0;
  }
  return false;
}

}  // namespace zdx
