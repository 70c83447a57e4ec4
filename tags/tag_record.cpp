/*
 * Looks up, replaces and removes single fields of the neutral record, and turns picture type
 * numbers into names for listings. Set() takes the key out of the map when the new value is empty,
 * so a field cleared that way no longer counts in Empty().
 */
#include "tags/tag_record.h"

namespace zdx {

std::string STags::Get(const std::string& strKey) const {
  const auto it = m_fields.find(strKey);
  // A key whose value list is empty reads as absent, because front() on an empty vector is
  // undefined.
  return it == m_fields.end() || it->second.empty() ? std::string() : it->second.front();
}

void STags::Set(const std::string& strKey, const std::string& strValue) {
  if (strValue.empty()) {
    m_fields.erase(strKey);
  } else {
    // The whole list is replaced: an ARTIST holding "A" and "B" that is set to "C" holds just "C".
    m_fields[strKey] = {strValue};
  }
}

void STags::Remove(const std::string& strKey) {
  m_fields.erase(strKey);
}

const char* PictureTypeName(int nType) {
  // A name's position is its type number, so the order must stay.
  static const char* const kNames[] = {"other",
                                       "file icon",
                                       "other file icon",
                                       "front cover",
                                       "back cover",
                                       "leaflet page",
                                       "media",
                                       "lead artist",
                                       "artist",
                                       "conductor",
                                       "band",
                                       "composer",
                                       "lyricist",
                                       "recording location",
                                       "during recording",
                                       "during performance",
                                       "movie screen capture",
                                       "coloured fish",
                                       "illustration",
                                       "band logo",
                                       "publisher logo"};
  constexpr int kCount = static_cast<int>(sizeof(kNames) / sizeof(kNames[0]));
  // With 21 names, 20 gives "publisher logo", while 21 and -1 give "other".
  return nType >= 0 && nType < kCount ? kNames[nType] : "other";
}

}  // namespace zdx
