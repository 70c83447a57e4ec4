// The glue between TagLib's property maps and the neutral record, shared by the container files.
// TagLib already names most common fields alike across containers; this adds what it leaves
// apart: "3/12" split into number and total, and fields that describe the old encoding dropped.
#pragma once

#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/tstring.h>

#include <string>
#include <vector>

#include "tags/tag_record.h"

namespace zdx::tagmap {

// Reads open their file through a TagLib::FileStream made read-only: TagLib's path constructors
// open for writing whenever the file allows it, which a read has no need of and which marks the
// input as written to for backup tools and file watchers.
inline constexpr bool kReadOnly = true;

std::string Utf8(const TagLib::String& str);
TagLib::String FromUtf8(const std::string& str);

// Adds the properties to tags under their neutral names. With bFillOnly only fields tags does not
// hold yet are added (a second, older tag of the same file fills gaps).
void AddProperties(const TagLib::PropertyMap& properties, STags& tags, bool bFillOnly = false);

// The fields as a property map. bJoinTotals writes TRACKNUMBER "3/12" (ID3v2, MP4, RIFF), else
// TRACKTOTAL stays a field of its own (Vorbis comments).
TagLib::PropertyMap ToProperties(const STags& tags, bool bJoinTotals);

// Adds the keys of the properties a container refused to pDropped.
void NoteDropped(const TagLib::PropertyMap& refused, std::vector<std::string>* pDropped);

// The fields of a file's own tag that describe its own encoding (encoder name, gapless delay,
// length). A writer puts them back after replacing the tags, so the new file keeps its own.
TagLib::PropertyMap OwnEncodingFields(const TagLib::PropertyMap& current);

// "cannot write tags to 'path': reason"
std::string WriteError(const std::string& strPath, const std::string& strReason);

}  // namespace zdx::tagmap
