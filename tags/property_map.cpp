/*
 * Translates between TagLib's property maps and the neutral record for the container code to
 * share. On the way in, names are upper-cased and unified, encoder fields left out and
 * number/total pairs split, all in a temporary record that is merged into the caller's at the end.
 * On the way out the pairs can be joined again. A writer that clears a tag has to ask for its
 * encoder fields first, since they are picked from the tag's current properties.
 */
#include "tags/property_map.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zdx::tagmap {
namespace {

// Fields that describe the input's encoding, not the recording: copied onto a new encoding they
// would be wrong (iTunSMPB's gapless delay would cut the wrong samples, LENGTH would disagree
// after a time selection).
constexpr std::array<std::string_view, 6> kEncodingFields = {
    "ENCODER", "ENCODING", "ITUNSMPB", "ITUNNORM", "LENGTH", "ENCODERSETTINGS"};

// Compares exactly, so callers pass the name through Upper first.
bool IsEncodingField(const std::string& strKey) {
  return std::find(kEncodingFields.begin(), kEncodingFields.end(), strKey) != kEncodingFields.end();
}

std::string Upper(std::string str) {
  // Only ASCII letters change; the bytes of multi-byte UTF-8 characters lie outside a to z and
  // stay as they are.
  for (char& c : str) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return str;
}

std::string Trim(const std::string& str) {
  const size_t nBegin = str.find_first_not_of(" \t");
  if (nBegin == std::string::npos) return {};
  const size_t nEnd = str.find_last_not_of(" \t");
  return str.substr(nBegin, nEnd - nBegin + 1);
}

// Other names for the same field, as some taggers write them.
std::string NeutralName(const std::string& strKey) {
  if (strKey == "TOTALTRACKS") return tagkey::kTrackTotal;
  if (strKey == "TOTALDISCS") return tagkey::kDiscTotal;
  if (strKey == "ALBUM ARTIST") return tagkey::kAlbumArtist;
  if (strKey == "YEAR") return tagkey::kDate;
  return strKey;
}

// "3/12" -> number "3" and total "12" (the total only when the record has none yet).
void SplitTotal(STags& tags, const char* pNumberKey, const char* pTotalKey) {
  auto it = tags.m_fields.find(pNumberKey);
  if (it == tags.m_fields.end() || it->second.empty()) return;
  const std::string strValue = it->second.front();
  const size_t nSlash = strValue.find('/');
  if (nSlash == std::string::npos) return;
  const std::string strNumber = Trim(strValue.substr(0, nSlash));
  const std::string strTotal = Trim(strValue.substr(nSlash + 1));
  tags.Set(pNumberKey, strNumber);
  // A total of "0" counts as none: "3/0" gives the number "3" and sets no total.
  if (!strTotal.empty() && strTotal != "0" && tags.Get(pTotalKey).empty()) {
    tags.Set(pTotalKey, strTotal);
  }
}

// Expects the map to hold the separate fields already: the total's entry goes and the number's is
// replaced. 3 and 12 give "3/12", 3 alone stays "3".
void JoinTotal(TagLib::PropertyMap& map, const STags& tags, const char* pNumberKey,
               const char* pTotalKey) {
  const std::string strNumber = tags.Get(pNumberKey);
  const std::string strTotal = tags.Get(pTotalKey);
  map.erase(pTotalKey);
  if (strNumber.empty() && strTotal.empty()) return;
  // A total without a number has no ID3v2 spelling of its own; "0/12" is what taggers write.
  const std::string strJoined =
      (strNumber.empty() ? "0" : strNumber) + (strTotal.empty() ? "" : "/" + strTotal);
  map.replace(pNumberKey, TagLib::StringList(FromUtf8(strJoined)));
}

}  // namespace

std::string Utf8(const TagLib::String& str) {
  return str.to8Bit(true);
}

TagLib::String FromUtf8(const std::string& str) {
  return TagLib::String(str, TagLib::String::UTF8);
}

void AddProperties(const TagLib::PropertyMap& properties, STags& tags, bool bFillOnly) {
  STags found;
  for (const auto& [key, values] : properties) {
    const std::string strKey = NeutralName(Upper(Utf8(key)));
    if (strKey.empty() || IsEncodingField(strKey)) continue;
    // Two names for the same field, such as YEAR and the name it maps to, add their values to one
    // list.
    std::vector<std::string>& out = found.m_fields[strKey];
    for (const auto& value : values) {
      const std::string strValue = Utf8(value);
      if (!strValue.empty()) out.push_back(strValue);
    }
    if (out.empty()) found.m_fields.erase(strKey);
  }
  // Vorbis comments and ffmpeg's WMA writer keep the comment as DESCRIPTION.
  auto description = found.m_fields.find("DESCRIPTION");
  // Renamed only when there is no comment as well; with both present each keeps its own name.
  if (description != found.m_fields.end() && !found.m_fields.count(tagkey::kComment)) {
    found.m_fields[tagkey::kComment] = std::move(description->second);
    found.m_fields.erase(description);
  }
  SplitTotal(found, tagkey::kTrackNumber, tagkey::kTrackTotal);
  SplitTotal(found, tagkey::kDiscNumber, tagkey::kDiscTotal);
  for (auto& [strKey, values] : found.m_fields) {
    // A field is taken whole or not at all: with bFillOnly a title already in tags is kept, and no
    // values from the second tag are added to it.
    if (bFillOnly && tags.m_fields.count(strKey)) continue;
    tags.m_fields[strKey] = std::move(values);
  }
}

TagLib::PropertyMap ToProperties(const STags& tags, bool bJoinTotals) {
  TagLib::PropertyMap map;
  for (const auto& [strKey, values] : tags.m_fields) {
    TagLib::StringList list;
    for (const auto& strValue : values) list.append(FromUtf8(strValue));
    if (!list.isEmpty()) map.replace(FromUtf8(strKey), list);
  }
  // Runs after the loop because JoinTotal erases and replaces entries the loop put in.
  if (bJoinTotals) {
    JoinTotal(map, tags, tagkey::kTrackNumber, tagkey::kTrackTotal);
    JoinTotal(map, tags, tagkey::kDiscNumber, tagkey::kDiscTotal);
  }
  return map;
}

void NoteDropped(const TagLib::PropertyMap& refused, std::vector<std::string>* pDropped) {
  // Null means the caller does not want the names; otherwise they are appended to what the list
  // already holds.
  if (!pDropped) return;
  for (const auto& entry : refused) pDropped->push_back(Utf8(entry.first));
}

TagLib::PropertyMap OwnEncodingFields(const TagLib::PropertyMap& current) {
  TagLib::PropertyMap own;
  for (const auto& [key, values] : current) {
    // The key is upper-cased only for the comparison; the entry is passed on under the key it came
    // with.
    if (IsEncodingField(Upper(Utf8(key)))) own.replace(key, values);
  }
  return own;
}

std::string WriteError(const std::string& strPath, const std::string& strReason) {
  return "cannot write tags to '" + strPath + "': " + strReason;
}

}  // namespace zdx::tagmap
