#include "tags/asf_tags.h"

#include <taglib/asfattribute.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>

#include <array>
#include <cstdio>
#include <string_view>

#include "tags/asf_header_check.h"
#include "tags/property_map.h"

namespace zdx::asf {
namespace {

// Attributes the WMA writer sets about the stream itself; they stay when the tags are replaced.
constexpr std::array<std::string_view, 7> kStreamAttributes = {
    "IsVBR",       "WMFSDKVersion",  "WMFSDKNeeded",       "DeviceConformanceTemplate",
    "WM/ToolName", "WM/ToolVersion", "WM/EncodingSettings"};

bool IsStreamAttribute(const TagLib::String& name) {
  const std::string strName = tagmap::Utf8(name);
  for (std::string_view keep : kStreamAttributes) {
    if (strName == keep) return true;
  }
  return false;
}

constexpr const char* kPictureAttribute = "WM/Picture";

// A header whose counts do not fit its bytes is not handed to TagLib (see asf_header_check.h). A
// file that cannot be opened is left to TagLib, which says so.
bool CountsFit(const std::string& strPath) {
  FILE* pFile = std::fopen(strPath.c_str(), "rb");
  if (!pFile) return true;
  const bool bFit = HeaderCountsFit(pFile);
  std::fclose(pFile);
  return bFit;
}

}  // namespace

bool ReadAsf(const std::string& strPath, STags& tags, std::string* pWarning) {
  const std::string strDamaged =
      "the tags of '" + strPath + "' cannot be read: its header is damaged";
  if (!CountsFit(strPath)) {
    if (pWarning) *pWarning = strDamaged;
    return true;
  }
  TagLib::FileStream stream(strPath.c_str(), tagmap::kReadOnly);
  TagLib::ASF::File file(&stream, false);
  if (!file.isOpen()) return false;
  if (!file.isValid() || !file.tag()) {
    if (pWarning) *pWarning = strDamaged;
    return true;
  }
  TagLib::ASF::Tag& tag = *file.tag();
  tagmap::AddProperties(tag.properties(), tags);
  // Fields carried by their own names (see WriteAsf; ffmpeg writes "date" and "Description" so)
  // come back by those names. Names with a '/' belong to TagLib's table or to other programs.
  TagLib::PropertyMap carried;
  for (const auto& [name, attributes] : tag.attributeListMap()) {
    if (name.isEmpty() || name.find("/") >= 0 || IsStreamAttribute(name)) continue;
    if (name.upper() == "AUTHOR") continue;  // ffmpeg's second copy of the artist
    TagLib::StringList values;
    for (const auto& attribute : attributes) {
      if (attribute.type() == TagLib::ASF::Attribute::UnicodeType)
        values.append(attribute.toString());
    }
    if (!values.isEmpty()) carried.replace(name, values);
  }
  tagmap::AddProperties(carried, tags, true);
  if (!tag.contains(kPictureAttribute)) return true;
  for (const TagLib::ASF::Attribute& attribute : tag.attribute(kPictureAttribute)) {
    const TagLib::ASF::Picture asfPicture = attribute.toPicture();
    if (!asfPicture.isValid() || asfPicture.picture().isEmpty()) continue;
    STagPicture picture;
    picture.nType = static_cast<int>(asfPicture.type());
    picture.strMime = tagmap::Utf8(asfPicture.mimeType());
    picture.strDescription = tagmap::Utf8(asfPicture.description());
    const TagLib::ByteVector data = asfPicture.picture();
    picture.data.assign(data.begin(), data.end());
    tags.m_pictures.push_back(std::move(picture));
  }
  return true;
}

ETagWrite WriteAsf(const std::string& strPath, const STags& tags, const STagOptions& options,
                   std::string* pError, std::vector<std::string>* pDropped) {
  if (!CountsFit(strPath)) {
    if (pError) *pError = tagmap::WriteError(strPath, "its ASF header cannot be read");
    return ETagWrite::kFailed;
  }
  TagLib::ASF::File file(strPath.c_str(), false);
  if (!file.isOpen() || file.readOnly()) {
    if (pError) *pError = tagmap::WriteError(strPath, "the file cannot be opened for writing");
    return ETagWrite::kFailed;
  }
  if (!file.isValid() || !file.tag()) {
    if (pError) *pError = tagmap::WriteError(strPath, "its ASF header cannot be read");
    return ETagWrite::kFailed;
  }
  TagLib::ASF::Tag& tag = *file.tag();
  TagLib::StringList oldNames;
  for (const auto& entry : tag.attributeListMap()) {
    if (!IsStreamAttribute(entry.first)) oldNames.append(entry.first);
  }
  for (const auto& name : oldNames) tag.removeItem(name);
  tag.setTitle(TagLib::String());
  tag.setArtist(TagLib::String());
  tag.setComment(TagLib::String());
  tag.setCopyright(TagLib::String());
  tag.setRating(TagLib::String());
  // WM/TrackNumber is a plain number in Windows Media; the totals go by their own names.
  TagLib::PropertyMap properties = tagmap::ToProperties(tags, false);
  const TagLib::PropertyMap refused = tag.setProperties(properties);
  // Fields Windows Media has no name for are kept as attributes under their own names; the totals
  // under the names taggers and players read them by (TagLib's table has none for them).
  for (const auto& [key, values] : refused) {
    TagLib::ASF::AttributeList list;
    for (const auto& value : values) list.append(TagLib::ASF::Attribute(value));
    if (key == tagkey::kTrackTotal)
      tag.setAttribute("TotalTracks", list);
    else if (key == tagkey::kDiscTotal)
      tag.setAttribute("TotalDiscs", list);
    else
      tag.setAttribute(key, list);
  }
  if (options.bPictures) {
    TagLib::ASF::AttributeList pictures;
    for (const STagPicture& picture : tags.m_pictures) {
      TagLib::ASF::Picture asfPicture;
      asfPicture.setType(static_cast<TagLib::ASF::Picture::Type>(picture.nType));
      asfPicture.setMimeType(tagmap::FromUtf8(picture.strMime));
      asfPicture.setDescription(tagmap::FromUtf8(picture.strDescription));
      asfPicture.setPicture(TagLib::ByteVector(reinterpret_cast<const char*>(picture.data.data()),
                                               static_cast<unsigned int>(picture.data.size())));
      pictures.append(TagLib::ASF::Attribute(asfPicture));
    }
    if (!pictures.isEmpty()) tag.setAttribute(kPictureAttribute, pictures);
  }
  (void)pDropped;  // ASF takes every field by name and every picture: nothing is dropped
  if (!file.save()) {
    if (pError) *pError = tagmap::WriteError(strPath, "saving the ASF attributes failed");
    return ETagWrite::kFailed;
  }
  return ETagWrite::kWritten;
}

}  // namespace zdx::asf
