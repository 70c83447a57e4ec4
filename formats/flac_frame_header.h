// FLAC frame headers found in the bytes, to pick a damaged stream up again at the next frame: the
// sync code, fields that are not reserved, a sound coded frame number and the header's own CRC-8.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zdx {

// The offset of the first frame header of a stream of nChannels channels at or after nFrom, read
// by position (the file's read position stays); -1 when the file holds none.
int64_t FindFlacFrameHeader(FILE* pFile, int64_t nFrom, unsigned nChannels);

}  // namespace zdx
