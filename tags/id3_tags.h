// ID3v2 tags (MP3, raw AAC, the id3 chunk of WAV), with APE and ID3v1 read as fallbacks in MP3.
#pragma once

#include <string>
#include <vector>

#include "tags/tags.h"

namespace TagLib {
class ByteVector;
namespace ID3v2 {
class Tag;
}
}  // namespace TagLib

namespace zdx::id3 {

// Fields and APIC pictures of an ID3v2 tag into tags.
void ReadId3v2(const TagLib::ID3v2::Tag& tag, STags& tags);
// Replaces every frame of tag with the record.
void WriteId3v2(TagLib::ID3v2::Tag& tag, const STags& tags, const STagOptions& options,
                std::vector<std::string>* pDropped);

// Walks the frame headers of a whole ID3v2 tag (its 10-byte header first) the way a reader must:
// "" when every frame and the padding are sound, else where and how the frames break off. TagLib
// silently stops at the first bad frame; this says that it did.
std::string CheckFrames(const TagLib::ByteVector& tagBytes);

// MP3 and raw AAC (ADTS): ID3v2 at the start, APE and ID3v1 at the end.
bool ReadMpeg(const std::string& strPath, STags& tags, std::string* pWarning);
// Writes one ID3v2 tag at the start and strips APE and ID3v1.
ETagWrite WriteMpeg(const std::string& strPath, const STags& tags, const STagOptions& options,
                    std::string* pError, std::vector<std::string>* pDropped);

}  // namespace zdx::id3
