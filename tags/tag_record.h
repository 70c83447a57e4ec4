// The neutral tag record that travels between containers: fields by upper-case name, pictures.
// It holds no TagLib types, so the layers above include it without TagLib's headers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zdx {

// The common fields, named as Vorbis comments name them. A reader maps each container's own
// frames and atoms onto these names; a writer maps them back. Any other field keeps its own
// upper-case name and goes where the target can hold a field by name.
namespace tagkey {
inline constexpr const char* kTitle = "TITLE";
inline constexpr const char* kArtist = "ARTIST";
inline constexpr const char* kAlbum = "ALBUM";
inline constexpr const char* kAlbumArtist = "ALBUMARTIST";
inline constexpr const char* kTrackNumber = "TRACKNUMBER";  // "3", never "3/12"
inline constexpr const char* kTrackTotal = "TRACKTOTAL";
inline constexpr const char* kDiscNumber = "DISCNUMBER";
inline constexpr const char* kDiscTotal = "DISCTOTAL";
inline constexpr const char* kDate = "DATE";
inline constexpr const char* kGenre = "GENRE";
inline constexpr const char* kComment = "COMMENT";
inline constexpr const char* kComposer = "COMPOSER";
inline constexpr const char* kTrackGain = "REPLAYGAIN_TRACK_GAIN";
inline constexpr const char* kTrackPeak = "REPLAYGAIN_TRACK_PEAK";
inline constexpr const char* kAlbumGain = "REPLAYGAIN_ALBUM_GAIN";
inline constexpr const char* kAlbumPeak = "REPLAYGAIN_ALBUM_PEAK";
inline constexpr const char* kMbTrackId = "MUSICBRAINZ_TRACKID";
inline constexpr const char* kMbAlbumId = "MUSICBRAINZ_ALBUMID";
inline constexpr const char* kMbArtistId = "MUSICBRAINZ_ARTISTID";
inline constexpr const char* kMbAlbumArtistId = "MUSICBRAINZ_ALBUMARTISTID";
inline constexpr const char* kMbReleaseGroupId = "MUSICBRAINZ_RELEASEGROUPID";
// Not a field: an override that removes this key drops every picture.
inline constexpr const char* kPictures = "PICTURE";
}  // namespace tagkey

struct STagPicture {
  int nType = 3;        // the ID3v2/FLAC picture type: 3 front cover, 4 back cover, 0 other ...
  std::string strMime;  // "image/png"; may be empty when the container does not say
  std::string strDescription;  // UTF-8
  std::vector<uint8_t> data;

  bool operator==(const STagPicture&) const = default;
};

struct STags {
  // Upper-case name -> UTF-8 values (a field may repeat, as ARTIST does in Vorbis comments).
  std::map<std::string, std::vector<std::string>> m_fields;
  std::vector<STagPicture> m_pictures;
  // The language of an ID3v2 comment ("eng"), kept from one MP3 to the next; empty when unknown.
  std::string m_strCommentLanguage;

  bool Empty() const { return m_fields.empty() && m_pictures.empty(); }
  // The first value of a field, or "" when absent.
  std::string Get(const std::string& strKey) const;
  // Replaces every value of the field; an empty value removes it.
  void Set(const std::string& strKey, const std::string& strValue);
  void Remove(const std::string& strKey);
};

// "front cover", "back cover" ... for listings; "other" outside the ID3v2 table.
const char* PictureTypeName(int nType);

}  // namespace zdx
