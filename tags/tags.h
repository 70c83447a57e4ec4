// Tags and pictures between audio files: read any container the library decodes into the neutral
// record, write the record into a finished output file, copy from one to the other with single
// fields set or removed on the way, and list a record for `info`. Built on TagLib.
//
// A damaged tag never fails a read: what can be read comes back with a warning. A write that
// cannot be done names the file in its error. Formats that hold no tags (AMR, MMF) answer
// ETagWrite::kNoTagsInFormat, so the caller can say the tags were dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tags/tag_record.h"

namespace zdx {

enum class ETagWrite {
  kWritten,         // the file now holds the record (fields it cannot hold are listed as dropped)
  kNoTagsInFormat,  // AMR, MMF: the format has no place for tags; nothing was written
  kUnknownFormat,   // the extension names no container this layer knows
  kFailed,          // the file could not be opened, parsed or saved; the error says why
};

// A short English text per status, for messages and logs.
const char* TagWriteText(ETagWrite status);

// Where a file keeps its tags. Each format row of the library names its own; kByExtension lets
// the file's extension tell (for callers that have no row, and for tests).
enum class ETagContainer : uint8_t {
  kByExtension,
  kMpeg,  // ID3v2 at the start (MP3, raw AAC), older ID3v1/APE read too
  kOgg,   // Vorbis comments in an Ogg stream of any codec TagLib reads
  kOpus,
  kFlac,  // the comment block and the picture blocks
  kMp4,
  kAsf,
  kWav,   // RIFF INFO and an id3 chunk
  kNone,  // the format holds no tags (AMR, MMF)
};

struct STagOptions {
  int nId3v2Version = 3;  // 3 or 4; ID3v2.3 is what most players and devices read
  bool bPictures = true;  // copy pictures
  // The output's container as its format row tells it. A hidden output file has no telling
  // extension, and an input may be misnamed.
  ETagContainer container = ETagContainer::kByExtension;
};

// One field set (KEY=VALUE) or removed (KEY= or a lone KEY) on the way from input to output.
// Keys are case-insensitive; removing PICTURE drops the pictures.
struct STagOverride {
  std::string strKey;  // upper case
  std::string strValue;
  bool bRemove = false;
};

// Parses "KEY=VALUE", "KEY=" or "KEY". False (and nothing set) for an empty key or one with
// characters a Vorbis comment name cannot hold ('=', control characters, non-ASCII).
bool ParseTagOverride(const std::string& strText, STagOverride& out);
void ApplyOverrides(STags& tags, const std::vector<STagOverride>& overrides);

// Reads the tags of strPath into tags (replacing its contents). False only when the file cannot
// be opened or its format is unknown; a damaged tag gives what could be read and a warning.
bool ReadTags(const std::string& strPath, STags& tags, std::string* pWarning);
// The same with the container as the input's format row tells it.
bool ReadTags(const std::string& strPath, ETagContainer container, STags& tags,
              std::string* pWarning);

// Replaces the tags of the existing file strPath with tags. Fields the container cannot hold are
// added to pDropped when given (names, or "PICTURE" for a picture the container refuses). Written
// means the file reads back with fields and the record's title; a file whose structure TagLib
// misreads can take a save that writes nothing, which is a failure.
ETagWrite WriteTags(const std::string& strPath, const STags& tags, const STagOptions& options,
                    std::string* pError, std::vector<std::string>* pDropped = nullptr);

// ReadTags(strIn), ApplyOverrides, WriteTags(strOut). Read warnings go to pWarning; the result is
// WriteTags' (kFailed with pError set when strIn cannot be read at all).
ETagWrite CopyTags(const std::string& strIn, const std::string& strOut, const STagOptions& options,
                   const std::vector<STagOverride>& overrides, std::string* pWarning,
                   std::string* pError, std::vector<std::string>* pDropped = nullptr);

// One line per field value ("TITLE=..."), then one per picture
// ("picture: front cover, image/png, 1234 bytes, \"description\""). Values keep their line breaks
// escaped as \n so every line is one entry.
std::vector<std::string> ListTags(const STags& tags);

// TagLib's version as built (TagLib 1 has no call that asks the linked library), e.g. "1.13.1".
std::string TagLibVersion();

}  // namespace zdx
