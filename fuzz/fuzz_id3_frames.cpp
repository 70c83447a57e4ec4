// The hand-written walk over an ID3v2 tag's frame headers (tags/id3_tags.cpp) on arbitrary bytes:
// it must stay inside the tag it is given and answer "" or a place and a reason.
#include <taglib/tbytevector.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tags/id3_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const TagLib::ByteVector bytes(reinterpret_cast<const char*>(pData),
                                 static_cast<unsigned int>(nSize));
  const std::string strDamage = zdx::id3::CheckFrames(bytes);
  if (nSize < 10 && strDamage.empty()) __builtin_trap();  // too short to be a tag
  return 0;
}
