/*
 * Repeats pread, which may return fewer bytes than asked, advancing pointer and offset until the
 * range is complete.
 */
#include "core/read_at.h"

#include <unistd.h>

namespace zdx {

bool ReadFullyAt(int fd, int64_t nOffset, uint8_t* pDst, size_t nBytes) {
  while (nBytes > 0) {
    const ssize_t n = pread(fd, pDst, nBytes, static_cast<off_t>(nOffset));
    if (n <= 0) return false;
    pDst += n;
    nBytes -= static_cast<size_t>(n);
    nOffset += n;
  }
  return true;
}

}  // namespace zdx
