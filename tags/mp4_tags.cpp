#include "tags/mp4_tags.h"

#include <taglib/mp4atom.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <array>
#include <string_view>

#include "tags/property_map.h"

namespace zdx::mp4 {
namespace {

struct SCoverFormat {
  TagLib::MP4::CoverArt::Format format;
  const char* pMime;
};
constexpr std::array<SCoverFormat, 4> kCoverFormats = {{{TagLib::MP4::CoverArt::JPEG, "image/jpeg"},
                                                        {TagLib::MP4::CoverArt::PNG, "image/png"},
                                                        {TagLib::MP4::CoverArt::GIF, "image/gif"},
                                                        {TagLib::MP4::CoverArt::BMP, "image/bmp"}}};

// Items the output's own encoder wrote about its encoding (tool, gapless delay, loudness).
constexpr std::array<std::string_view, 3> kOwnItems = {"\251too", "----:com.apple.iTunes:iTunSMPB",
                                                       "----:com.apple.iTunes:iTunNORM"};

const std::string kFreeForm = "----:com.apple.iTunes:";

bool IsOwnItem(const TagLib::String& key) {
  for (std::string_view own : kOwnItems) {
    if (key == TagLib::String(std::string(own), TagLib::String::Latin1)) return true;
  }
  return false;
}

// TagLib trusts the sizes and counts of the atoms it rewrites. When the tags change size it moves
// every chunk offset a stco/co64 count names, whatever the table holds (a fuzzed 1 KB file became
// 16 MB), and it pads an ilst up to the size the atom claims (one of 1.9 GB was written out, zeros
// and all, in a minute and a half). An atom beyond its parent or the file, or a table counting
// beyond its atom, is damage, and no tags are written into such a file.
bool AtomsFit(TagLib::MP4::File& file, const TagLib::MP4::AtomList& atoms, long nEnd) {
  for (const TagLib::MP4::Atom* pAtom : atoms) {
    if (pAtom->offset < 0 || pAtom->length < 8 || pAtom->length > nEnd - pAtom->offset)
      return false;
    const long nEntryBytes = pAtom->name == "stco" ? 4 : pAtom->name == "co64" ? 8 : 0;
    if (nEntryBytes > 0) {
      file.seek(pAtom->offset + 12);
      const TagLib::ByteVector count = file.readBlock(4);
      if (count.size() != 4 || pAtom->length < 16 ||
          count.toUInt() > static_cast<unsigned long>(pAtom->length - 16) / nEntryBytes)
        return false;
    }
    if (!AtomsFit(file, pAtom->children, pAtom->offset + pAtom->length)) return false;
  }
  return true;
}

bool AtomsFit(TagLib::MP4::File& file) {
  const TagLib::MP4::Atoms atoms(&file);
  return AtomsFit(file, atoms.atoms, file.length());
}

}  // namespace

bool ReadMp4(const std::string& strPath, STags& tags, std::string* pWarning) {
  TagLib::FileStream stream(strPath.c_str(), tagmap::kReadOnly);
  TagLib::MP4::File file(&stream, false);
  if (!file.isOpen()) return false;
  if (!file.isValid() || !file.tag()) {
    if (pWarning) *pWarning = "the tags of '" + strPath + "' cannot be read: its atoms are damaged";
    return true;
  }
  TagLib::MP4::Tag& tag = *file.tag();
  tagmap::AddProperties(tag.properties(), tags);
  // Free-form iTunes items TagLib has no name for (ReplayGain among them) by their own names.
  TagLib::PropertyMap freeForm;
  for (const auto& [key, item] : tag.itemMap()) {
    // TagLib's own free-form names ("MusicBrainz Album Id") came in above, by their neutral names.
    if (!key.startsWith(TagLib::String(kFreeForm)) || key.find(" ") >= 0) continue;
    const TagLib::StringList values = item.toStringList();
    if (!values.isEmpty())
      freeForm.replace(key.substr(static_cast<unsigned int>(kFreeForm.size())), values);
  }
  tagmap::AddProperties(freeForm, tags, true);
  // ©too names the program that encoded the input, which is not who encoded the output.
  if (tag.contains("\251too")) tags.Remove("ENCODEDBY");
  if (!tag.contains("covr")) return true;
  for (const TagLib::MP4::CoverArt& cover : tag.item("covr").toCoverArtList()) {
    STagPicture picture;
    picture.nType = 3;
    for (const SCoverFormat& format : kCoverFormats) {
      if (cover.format() == format.format) picture.strMime = format.pMime;
    }
    const TagLib::ByteVector data = cover.data();
    picture.data.assign(data.begin(), data.end());
    if (!picture.data.empty()) tags.m_pictures.push_back(std::move(picture));
  }
  return true;
}

ETagWrite WriteMp4(const std::string& strPath, const STags& tags, const STagOptions& options,
                   std::string* pError, std::vector<std::string>* pDropped) {
  TagLib::MP4::File file(strPath.c_str(), false);
  if (!file.isOpen() || file.readOnly()) {
    if (pError) *pError = tagmap::WriteError(strPath, "the file cannot be opened for writing");
    return ETagWrite::kFailed;
  }
  if (!file.isValid() || !file.tag() || !AtomsFit(file)) {
    if (pError) *pError = tagmap::WriteError(strPath, "its MP4 atoms cannot be read");
    return ETagWrite::kFailed;
  }
  TagLib::MP4::Tag& tag = *file.tag();
  TagLib::MP4::ItemMap ownItems;
  TagLib::StringList oldKeys;
  for (const auto& item : tag.itemMap()) {
    oldKeys.append(item.first);
    if (IsOwnItem(item.first)) ownItems.insert(item.first, item.second);
  }
  for (const auto& key : oldKeys) tag.removeItem(key);
  STags fields = tags;
  if (ownItems.contains("\251too")) fields.Remove("ENCODEDBY");
  // What TagLib has no atom for goes into a free-form item under its own name, as other
  // taggers store ReplayGain in MP4.
  for (const auto& [key, values] : tag.setProperties(tagmap::ToProperties(fields, true))) {
    tag.setItem(TagLib::String(kFreeForm) + key, values);
  }
  for (const auto& item : ownItems) tag.setItem(item.first, item.second);
  TagLib::MP4::CoverArtList covers;
  if (options.bPictures) {
    for (const STagPicture& picture : tags.m_pictures) {
      bool bStored = false;
      for (const SCoverFormat& format : kCoverFormats) {
        if (picture.strMime != format.pMime) continue;
        covers.append(TagLib::MP4::CoverArt(
            format.format, TagLib::ByteVector(reinterpret_cast<const char*>(picture.data.data()),
                                              static_cast<unsigned int>(picture.data.size()))));
        bStored = true;
      }
      if (!bStored && pDropped) pDropped->push_back(tagkey::kPictures);
    }
  }
  if (!covers.isEmpty()) tag.setItem("covr", covers);
  if (!file.save()) {
    if (pError) *pError = tagmap::WriteError(strPath, "saving the MP4 items failed");
    return ETagWrite::kFailed;
  }
  return ETagWrite::kWritten;
}

}  // namespace zdx::mp4
