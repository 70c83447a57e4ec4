// The seek half of libavformat's custom I/O over an stdio file, shared by every reader and writer
// that hands libavformat our own open file instead of a path (so no protocol is ever used).
#pragma once

#include <cstdint>
#include <cstdio>

namespace zdx {

// As lseek on pFile, plus AVSEEK_SIZE (the file's size, position kept) and AVSEEK_FORCE (ignored).
// Returns the new position, or -1 on failure or an unknown whence.
int64_t AvSeekStdio(FILE* pFile, int64_t nOffset, int nWhence);

}  // namespace zdx
