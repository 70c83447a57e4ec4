// The counts of a WMA file's ASF header checked against the bytes that hold them, before TagLib
// reads it. TagLib believes a count: a descriptor count of 18000 in an object of 400 bytes has it
// build 18000 attributes from beyond the object, most of a second per open in a plain build and
// many seconds under the sanitizers, and a conversion reads its input's tags more than once. When
// every count fits its object, TagLib's work is bounded by the header's size.
#pragma once

#include <cstdio>

namespace zdx::asf {

// True when pFile (read from its start) opens with an ASF header object whose object count, the
// objects, and the records of its attribute objects (the extended content description, and the
// metadata and metadata library objects inside the header extension) all fit in the bytes that
// hold them. The file's position is left anywhere.
bool HeaderCountsFit(FILE* pFile);

}  // namespace zdx::asf
