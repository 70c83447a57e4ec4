/*
 * Picks the reader or writer for a file's container and moves the neutral record through it. Both
 * directions first settle the container: one named by the caller stands, otherwise the file's
 * extension decides. CopyTags() runs the whole path: read the input, change single fields, write
 * the output. A write counts as done only after the saved file has been read again through
 * ReadTags() and still shows the record's title. The functions share no mutable state; everything
 * travels in the STags record and the optional output pointers, which may be null.
 */
#include "tags/tags.h"

#include <taglib/taglib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "tags/asf_tags.h"
#include "tags/id3_tags.h"
#include "tags/mp4_tags.h"
#include "tags/riff_tags.h"
#include "tags/xiph_tags.h"

namespace zdx {
namespace {

// One row per extension, for files named without a format row (what stays kByExtension is
// unknown). Raw AAC takes an ID3v2 tag at its start, as MP3 does: ffmpeg, VLC and
// the common desktop players skip and read it there.
struct SContainerRow {
  std::string_view strExtension;
  ETagContainer container;
};
// The formats without tags have rows too: a missing row would turn WriteTags' answer from
// kNoTagsInFormat into kUnknownFormat. The array size is written out, so a new row needs a higher
// count to compile.
constexpr std::array<SContainerRow, 15> kContainers = {{{".mp3", ETagContainer::kMpeg},
                                                        {".aac", ETagContainer::kMpeg},
                                                        {".ogg", ETagContainer::kOgg},
                                                        {".oga", ETagContainer::kOgg},
                                                        {".opus", ETagContainer::kOpus},
                                                        {".flac", ETagContainer::kFlac},
                                                        {".m4a", ETagContainer::kMp4},
                                                        {".mp4", ETagContainer::kMp4},
                                                        {".m4b", ETagContainer::kMp4},
                                                        {".wma", ETagContainer::kAsf},
                                                        {".asf", ETagContainer::kAsf},
                                                        {".wav", ETagContainer::kWav},
                                                        {".amr", ETagContainer::kNone},
                                                        {".mmf", ETagContainer::kNone},
                                                        {".awb", ETagContainer::kNone}}};

ETagContainer ContainerOf(const std::string& strPath) {
  std::string strExtension = std::filesystem::path(strPath).extension().string();
  // The table holds lower-case extensions with their dot, so "Song.FLAC" is looked up as ".flac".
  // The lambda takes an unsigned char because tolower() is undefined for negative values, which a
  // plain char can give for non-ASCII bytes.
  std::transform(strExtension.begin(), strExtension.end(), strExtension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const SContainerRow& row : kContainers) {
    if (row.strExtension == strExtension) return row.container;
  }
  return ETagContainer::kByExtension;
}

// A result of kByExtension means that the extension was consulted and is not in the table; callers
// treat it as an unknown format.
ETagContainer Resolve(const std::string& strPath, ETagContainer container) {
  return container == ETagContainer::kByExtension ? ContainerOf(strPath) : container;
}

// Bytes of non-ASCII UTF-8 characters fail whether char is signed (below 0x20) or unsigned (above
// 0x7d).
bool IsKeyChar(char c) {
  // A Vorbis comment name: printable ASCII without '='.
  return c >= 0x20 && c <= 0x7d && c != '=';
}

std::string Escaped(const std::string& strValue) {
  std::string strOut;
  for (const char c : strValue) {
    if (c == '\n') {
      strOut += "\\n";
    } else if (c == '\r') {
      strOut += "\\r";
    } else if (c == '\\') {
      // Doubling the backslash keeps the output unambiguous: a line break becomes \n, while a
      // backslash followed by the letter n becomes \\n.
      strOut += "\\\\";
    } else {
      strOut += c;
    }
  }
  return strOut;
}

// Expects a container already settled by Resolve() and options already normalised by WriteTags().
// The three Xiph kinds share one writer and differ only in the EXiphFile passed.
ETagWrite WriteContainer(ETagContainer container, const std::string& strPath, const STags& tags,
                         const STagOptions& checked, std::string* pError,
                         std::vector<std::string>* pDropped) {
  switch (container) {
    case ETagContainer::kMpeg:
      return id3::WriteMpeg(strPath, tags, checked, pError, pDropped);
    case ETagContainer::kOgg:
      return xiph::WriteXiph(strPath, xiph::EXiphFile::kOggAny, tags, checked, pError, pDropped);
    case ETagContainer::kOpus:
      return xiph::WriteXiph(strPath, xiph::EXiphFile::kOpus, tags, checked, pError, pDropped);
    case ETagContainer::kFlac:
      return xiph::WriteXiph(strPath, xiph::EXiphFile::kFlac, tags, checked, pError, pDropped);
    case ETagContainer::kMp4:
      return mp4::WriteMp4(strPath, tags, checked, pError, pDropped);
    case ETagContainer::kAsf:
      return asf::WriteAsf(strPath, tags, checked, pError, pDropped);
    case ETagContainer::kWav:
      return riff::WriteWav(strPath, tags, checked, pError, pDropped);
    case ETagContainer::kNone:
    case ETagContainer::kByExtension:
      break;
  }
  return ETagWrite::kUnknownFormat;
}

// TagLib may "save" into a file whose structure it misread by writing nothing at all. Every
// container holds every field by some name, so a record with fields must come back with fields,
// and with its title. (Pictures may be refused or left out by the options.)
bool ReadsBack(const std::string& strPath, ETagContainer container, const STags& tags) {
  // A record without fields proves nothing either way, so clearing a file's tags or writing
  // pictures alone passes unchecked.
  if (tags.m_fields.empty()) return true;
  STags back;
  // The container is passed on as resolved, so an output whose name has no telling extension is
  // read back by the same rules it was written with.
  if (!ReadTags(strPath, container, back, nullptr) || back.Empty()) return false;
  // Get() gives "" for an absent title, so a record without one requires that the file shows none
  // either. Other fields are not compared, since a container may have dropped some.
  return back.Get(tagkey::kTitle) == tags.Get(tagkey::kTitle);
}

}  // namespace

const char* TagWriteText(ETagWrite status) {
  switch (status) {
    case ETagWrite::kWritten:
      return "tags written";
    case ETagWrite::kNoTagsInFormat:
      return "format holds no tags";
    case ETagWrite::kUnknownFormat:
      return "no tag container known for this file type";
    case ETagWrite::kFailed:
      return "writing the tags failed";
  }
  return "writing the tags failed";
}

bool ParseTagOverride(const std::string& strText, STagOverride& out) {
  const size_t nEquals = strText.find('=');
  // The first '=' ends the key, so "COMMENT=a=b" gives the key COMMENT and the value "a=b".
  // Without any '=', nEquals is npos and the whole text is the key.
  const std::string strKey = strText.substr(0, nEquals);
  if (strKey.empty() || !std::all_of(strKey.begin(), strKey.end(), IsKeyChar)) return false;
  // From here on parsing cannot fail; out stays untouched until the key has passed the check.
  out.strKey.clear();
  for (const char c : strKey) {
    out.strKey += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  out.strValue = nEquals == std::string::npos ? std::string() : strText.substr(nEquals + 1);
  // "KEY=" and a lone "KEY" both end up with an empty value, which is what marks a removal.
  out.bRemove = out.strValue.empty();
  return true;
}

namespace {

// The total a number field carries along ("5/9": TRACKTOTAL 9), or null for other fields.
const char* TotalKeyOf(const std::string& strKey) {
  if (strKey == tagkey::kTrackNumber) return tagkey::kTrackTotal;
  if (strKey == tagkey::kDiscNumber) return tagkey::kDiscTotal;
  return nullptr;
}

}  // namespace

// Overrides apply in the order given, so a later one for the same key wins. Keys must already be
// upper case, as ParseTagOverride() leaves them, because they are compared and stored exactly.
void ApplyOverrides(STags& tags, const std::vector<STagOverride>& overrides) {
  for (const STagOverride& override : overrides) {
    const char* pszTotalKey = TotalKeyOf(override.strKey);
    const size_t nSlash = override.strValue.find('/');
    // Pictures live outside m_fields, so this key needs its own branch ahead of the general
    // removal.
    if (override.bRemove && override.strKey == tagkey::kPictures) {
      tags.m_pictures.clear();
    } else if (override.bRemove) {
      tags.Remove(override.strKey);
    } else if (pszTotalKey && nSlash != std::string::npos) {
      // "5/9" sets the total as well, so that the input's total cannot stay beside it (TRCK
      // "5/9/12"); "5/" leaves no total.
      tags.Set(override.strKey, override.strValue.substr(0, nSlash));
      // For "5/" the part after the slash is empty, and Set() then removes the total.
      tags.Set(pszTotalKey, override.strValue.substr(nSlash + 1));
    } else {
      tags.Set(override.strKey, override.strValue);
    }
  }
}

bool ReadTags(const std::string& strPath, STags& tags, std::string* pWarning) {
  return ReadTags(strPath, ETagContainer::kByExtension, tags, pWarning);
}

bool ReadTags(const std::string& strPath, ETagContainer container, STags& tags,
              std::string* pWarning) {
  // Cleared before any check, so a failed read leaves an empty record and not the caller's earlier
  // contents.
  tags = STags();
  if (pWarning) pWarning->clear();
  std::error_code error;
  // The error_code overload does not throw; a missing file and a directory both give false here.
  if (!std::filesystem::is_regular_file(strPath, error)) return false;
  switch (Resolve(strPath, container)) {
    case ETagContainer::kMpeg:
      return id3::ReadMpeg(strPath, tags, pWarning);
    case ETagContainer::kOgg:
      return xiph::ReadXiph(strPath, xiph::EXiphFile::kOggAny, tags, pWarning);
    case ETagContainer::kOpus:
      return xiph::ReadXiph(strPath, xiph::EXiphFile::kOpus, tags, pWarning);
    case ETagContainer::kFlac:
      return xiph::ReadXiph(strPath, xiph::EXiphFile::kFlac, tags, pWarning);
    case ETagContainer::kMp4:
      return mp4::ReadMp4(strPath, tags, pWarning);
    case ETagContainer::kAsf:
      return asf::ReadAsf(strPath, tags, pWarning);
    case ETagContainer::kWav:
      return riff::ReadWav(strPath, tags, pWarning);
    case ETagContainer::kNone:
      // A format without tags reads successfully as an empty record, so CopyTags() goes on and can
      // still write the overrides to the output.
      return true;
    case ETagContainer::kByExtension:
      return false;
  }
  return false;
}

ETagWrite WriteTags(const std::string& strPath, const STags& tags, const STagOptions& options,
                    std::string* pError, std::vector<std::string>* pDropped) {
  if (pError) pError->clear();
  const ETagContainer container = Resolve(strPath, options.container);
  // Answered before the file is looked at, and without an error text: it is an expected outcome
  // for these formats.
  if (container == ETagContainer::kNone) return ETagWrite::kNoTagsInFormat;
  if (container == ETagContainer::kByExtension) {
    if (pError)
      *pError =
          "cannot write tags to '" + strPath + "': " + TagWriteText(ETagWrite::kUnknownFormat);
    return ETagWrite::kUnknownFormat;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(strPath, error)) {
    if (pError) *pError = "cannot write tags to '" + strPath + "': no such file";
    return ETagWrite::kFailed;
  }
  STagOptions checked = options;
  // Any version other than 4 falls back to 3, so the writers see only these two values.
  if (checked.nId3v2Version != 4) checked.nId3v2Version = 3;
  const ETagWrite status = WriteContainer(container, strPath, tags, checked, pError, pDropped);
  // The check runs only after a reported success; a writer's own failure goes back with the error
  // it set. The file has already been saved by then, so a failed check does not restore its former
  // contents.
  if (status != ETagWrite::kWritten || ReadsBack(strPath, container, tags)) return status;
  if (pError)
    *pError = "cannot write tags to '" + strPath + "': the file did not hold them after saving";
  return ETagWrite::kFailed;
}

ETagWrite CopyTags(const std::string& strIn, const std::string& strOut, const STagOptions& options,
                   const std::vector<STagOverride>& overrides, std::string* pWarning,
                   std::string* pError, std::vector<std::string>* pDropped) {
  STags tags;
  // The input's container comes from its extension; options.container describes the output alone.
  if (!ReadTags(strIn, tags, pWarning)) {
    if (pError) *pError = "cannot read tags from '" + strIn + "'";
    return ETagWrite::kFailed;
  }
  ApplyOverrides(tags, overrides);
  return WriteTags(strOut, tags, options, pError, pDropped);
}

std::vector<std::string> ListTags(const STags& tags) {
  std::vector<std::string> lines;
  // The map is sorted by key, so fields come out in alphabetical order, and the values of a
  // repeated field keep their own order.
  for (const auto& [strKey, values] : tags.m_fields) {
    for (const std::string& strValue : values) lines.push_back(strKey + "=" + Escaped(strValue));
  }
  for (const STagPicture& picture : tags.m_pictures) {
    std::string strLine = std::string("picture: ") + PictureTypeName(picture.nType) + ", " +
                          (picture.strMime.empty() ? "unknown type" : picture.strMime) + ", " +
                          std::to_string(picture.data.size()) + " bytes";
    if (!picture.strDescription.empty()) strLine += ", \"" + Escaped(picture.strDescription) + "\"";
    lines.push_back(strLine);
  }
  return lines;
}

std::string TagLibVersion() {
  return std::to_string(TAGLIB_MAJOR_VERSION) + "." + std::to_string(TAGLIB_MINOR_VERSION) + "." +
         std::to_string(TAGLIB_PATCH_VERSION);
}

}  // namespace zdx
