// Whether an Ogg file was written to its end: its last page is whole and closes the stream
// (the end-of-stream flag), as every encoder leaves it. A file cut short ends without that page.
#pragma once

#include <cstdio>

namespace zdx {

// Looks at the file's last page without moving its read position. True also when the file
// cannot be read by position (nothing is claimed then).
bool OggEndsWithLastPage(FILE* pFile);

}  // namespace zdx
