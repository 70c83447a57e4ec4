// Reading a file by position, without moving its offset: several threads may read one file so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zdx {

// Reads exactly nBytes at nOffset of the file open on fd; false when the file ends first or a
// read fails.
bool ReadFullyAt(int fd, int64_t nOffset, uint8_t* pDst, size_t nBytes);

}  // namespace zdx
