#include "tags/riff_tags.h"

#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/wavfile.h>

#include <array>
#include <mutex>

#include "tags/id3_tags.h"
#include "tags/property_map.h"

namespace zdx::riff {
namespace {

struct SInfoField {
  const char* pId;
  const char* pKey;
};
constexpr std::array<SInfoField, 8> kInfoFields = {{{"INAM", tagkey::kTitle},
                                                    {"IART", tagkey::kArtist},
                                                    {"IPRD", tagkey::kAlbum},
                                                    {"ICMT", tagkey::kComment},
                                                    {"IGNR", tagkey::kGenre},
                                                    {"ICRD", tagkey::kDate},
                                                    {"IPRT", tagkey::kTrackNumber},
                                                    {"ICOP", "COPYRIGHT"}}};

bool IsUtf8(const TagLib::ByteVector& data) {
  size_t nFollow = 0;
  for (const char c : data) {
    const auto b = static_cast<uint8_t>(c);
    if (nFollow > 0) {
      if ((b & 0xc0) != 0x80) return false;
      --nFollow;
    } else if (b >= 0xf8) {
      return false;
    } else if (b >= 0xf0) {
      nFollow = 3;
    } else if (b >= 0xe0) {
      nFollow = 2;
    } else if (b >= 0xc2) {
      nFollow = 1;
    } else if (b >= 0x80) {
      return false;
    }
  }
  return nFollow == 0;
}

// INFO text has no declared encoding. Written as UTF-8 (as ffmpeg writes it); read as UTF-8 when
// it is valid UTF-8, else as Latin-1, which is what older Windows programs wrote.
// TagLib's handler base has a non-virtual destructor; ours lives as a static and is never deleted
// through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class CUtf8InfoStrings : public TagLib::RIFF::Info::StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override {
    TagLib::ByteVector text = data;
    while (!text.isEmpty() && text[text.size() - 1] == '\0') text.resize(text.size() - 1);
    return TagLib::String(text, IsUtf8(text) ? TagLib::String::UTF8 : TagLib::String::Latin1);
  }
  TagLib::ByteVector render(const TagLib::String& s) const override {
    return s.data(TagLib::String::UTF8);
  }
};
#pragma GCC diagnostic pop

// TagLib keeps one INFO string handler for the process; ours is set before the first WAV open.
void UseUtf8Info() {
  static const CUtf8InfoStrings handler;
  static std::once_flag once;
  std::call_once(once, [] { TagLib::RIFF::Info::Tag::setStringHandler(&handler); });
}

// TagLib takes a file without any RIFF header (an empty one among them) as a valid WAV file with
// no chunks, and "saves" tags into it by writing nothing.
bool IsRiffWave(TagLib::File& file) {
  file.seek(0);
  const TagLib::ByteVector head = file.readBlock(12);
  return head.size() == 12 && head.startsWith("RIFF") && head.containsAt("WAVE", 8);
}

}  // namespace

bool ReadWav(const std::string& strPath, STags& tags, std::string* pWarning) {
  UseUtf8Info();
  TagLib::FileStream stream(strPath.c_str(), tagmap::kReadOnly);
  TagLib::RIFF::WAV::File file(&stream, false);
  if (!file.isOpen()) return false;
  if (!file.isValid() || !IsRiffWave(file)) {
    if (pWarning)
      *pWarning = "the tags of '" + strPath + "' cannot be read: its chunks are damaged";
    return true;
  }
  if (file.hasID3v2Tag()) id3::ReadId3v2(*file.ID3v2Tag(), tags);
  if (file.hasInfoTag()) {
    const TagLib::RIFF::Info::FieldListMap fields = file.InfoTag()->fieldListMap();
    TagLib::PropertyMap properties;
    for (const SInfoField& field : kInfoFields) {
      const auto it = fields.find(field.pId);
      if (it != fields.end()) properties.replace(field.pKey, TagLib::StringList(it->second));
    }
    tagmap::AddProperties(properties, tags, true);
  }
  return true;
}

ETagWrite WriteWav(const std::string& strPath, const STags& tags, const STagOptions& options,
                   std::string* pError, std::vector<std::string>* pDropped) {
  UseUtf8Info();
  TagLib::RIFF::WAV::File file(strPath.c_str(), false);
  if (!file.isOpen() || file.readOnly()) {
    if (pError) *pError = tagmap::WriteError(strPath, "the file cannot be opened for writing");
    return ETagWrite::kFailed;
  }
  if (!file.isValid() || !IsRiffWave(file)) {
    if (pError) *pError = tagmap::WriteError(strPath, "its RIFF chunks cannot be read");
    return ETagWrite::kFailed;
  }
  TagLib::RIFF::Info::Tag& info = *file.InfoTag();
  for (const SInfoField& field : kInfoFields) info.removeField(field.pId);
  const TagLib::PropertyMap properties = tagmap::ToProperties(tags, true);
  for (const SInfoField& field : kInfoFields) {
    const auto it = properties.find(field.pKey);
    if (it != properties.end() && !it->second.isEmpty()) {
      info.setFieldText(field.pId, it->second.front());
    }
  }
  // Everything, INFO's fields included, also goes to the id3 chunk: INFO has no names for most.
  id3::WriteId3v2(*file.ID3v2Tag(), tags, options, pDropped);
  const auto version = options.nId3v2Version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
  if (!file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, version)) {
    if (pError) *pError = tagmap::WriteError(strPath, "saving the INFO list and id3 chunk failed");
    return ETagWrite::kFailed;
  }
  return ETagWrite::kWritten;
}

}  // namespace zdx::riff
