/*
 * Answers libavformat's seek and size requests on a stdio stream.
 */
#include "ffmpeg/av_stdio.h"

#include <sys/types.h>

extern "C" {
#include <libavformat/avio.h>
}

namespace zdx {

int64_t AvSeekStdio(FILE* pFile, int64_t nOffset, int nWhence) {
  if (!pFile) return -1;
  if (nWhence & AVSEEK_SIZE) {
    const off_t nHere = ftello(pFile);
    if (nHere < 0 || fseeko(pFile, 0, SEEK_END) != 0) return -1;
    const off_t nSize = ftello(pFile);
    // Measuring left the stream at its end; the next access must continue from nHere.
    fseeko(pFile, nHere, SEEK_SET);
    return nSize;
  }
  // This flag may be OR-ed into whence and would fail the comparisons below.
  nWhence &= ~AVSEEK_FORCE;
  if (nWhence != SEEK_SET && nWhence != SEEK_CUR && nWhence != SEEK_END) return -1;
  if (fseeko(pFile, static_cast<off_t>(nOffset), nWhence) != 0) return -1;
  return ftello(pFile);
}

}  // namespace zdx
