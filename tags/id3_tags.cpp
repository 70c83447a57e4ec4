/*
 * Moves ID3v2 tags between TagLib and the neutral record, and checks the raw frame layout when
 * reading MPEG files. Reading takes the ID3v2 tag first and lets APE and ID3v1 fill the gaps.
 * Writing empties the tag, rebuilds its frames from the record, reshapes them for version 2.3
 * where asked, and adds pictures last. The tag-level functions work on a tag the caller holds, so
 * the WAV code uses them too; the MPEG functions add opening and saving.
 */
#include "tags/id3_tags.h"

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <array>

#include "formats/mpeg_audio.h"
#include "tags/property_map.h"

namespace zdx::id3 {
namespace {

bool IsFrameIdChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

uint32_t SynchSafe(const std::vector<uint8_t>& bytes, size_t nAt) {
  return Id3v2SynchSafe(bytes.data() + nAt);
}

uint32_t BigEndian(const std::vector<uint8_t>& bytes, size_t nAt, size_t nCount) {
  uint32_t nValue = 0;
  for (size_t i = 0; i < nCount; ++i) nValue = (nValue << 8) | bytes[nAt + i];
  return nValue;
}

// Text frames that exist only in ID3v2.4 (mood, sort orders, release date ...). Rendering 2.3
// drops them, so for 2.3 they go into TXXX frames under the field's name, which readers map back.
struct SV24Frame {
  const char* pId;
  const char* pKey;  // the field name TagLib reads a TXXX frame of that description as
};
constexpr std::array<SV24Frame, 9> kV24OnlyFrames = {{{"TMOO", "MOOD"},
                                                      {"TSOA", "ALBUMSORT"},
                                                      {"TSOP", "ARTISTSORT"},
                                                      {"TSOT", "TITLESORT"},
                                                      {"TSST", "DISCSUBTITLE"},
                                                      {"TDRL", "RELEASEDATE"},
                                                      {"TDTG", "TAGGINGDATE"},
                                                      {"TPRO", "PRODUCEDNOTICE"},
                                                      {"TDEN", "ENCODINGTIME"}}};

// ID3v2.3 has no list of values in a text frame: TagLib writes them apart with zero bytes as 2.4
// does, and 2.3 readers (ffprobe) stop at the first. Joined with '/', as 2.3 lists artists, every
// reader shows them all.
void JoinValuesForV23(TagLib::ID3v2::Tag& tag) {
  for (TagLib::ID3v2::Frame* pFrame : tag.frameList()) {
    auto* pText = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(pFrame);
    if (!pText) continue;
    TagLib::StringList values = pText->fieldList();
    // A TXXX frame's first field is its description.
    const bool bUser = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(pFrame);
    // The description is set aside and put back in front, so only real values are joined:
    // description, "A", "B" becomes description, "A/B".
    const TagLib::String description =
        bUser && !values.isEmpty() ? values.front() : TagLib::String();
    if (bUser && !values.isEmpty()) values.erase(values.begin());
    if (values.size() < 2) continue;
    const TagLib::String joined = values.toString("/");
    if (bUser)
      pText->setText(TagLib::StringList(description).append(joined));
    else
      pText->setText(joined);
  }
}

void KeepV24FramesAsTxxx(TagLib::ID3v2::Tag& tag) {
  for (const SV24Frame& v24 : kV24OnlyFrames) {
    const auto it = tag.frameListMap().find(v24.pId);
    if (it == tag.frameListMap().end()) continue;
    // A snapshot of the pointers, since removeFrame below takes entries out of the very list that
    // it->second refers to.
    const std::vector<TagLib::ID3v2::Frame*> frames(it->second.begin(), it->second.end());
    for (TagLib::ID3v2::Frame* pFrame : frames) {
      const auto* pText = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(pFrame);
      if (pText) {
        // All values move over together under the mapped name. UTF-16 is used because ID3v2.3 has
        // no UTF-8 text encoding.
        auto* pTxxx = new TagLib::ID3v2::UserTextIdentificationFrame(v24.pKey, pText->fieldList(),
                                                                     TagLib::String::UTF16);
        tag.addFrame(pTxxx);
      }
      // Passing true also deletes the frame, so this has to follow the copy of its fields above. A
      // frame that is not text is removed without a replacement.
      tag.removeFrame(pFrame, true);
    }
  }
}

}  // namespace

void ReadId3v2(const TagLib::ID3v2::Tag& tag, STags& tags) {
  tagmap::AddProperties(tag.properties(), tags);
  const auto& frames = tag.frameListMap();
  // The property map has no place for a comment's language, so it is fetched from the first
  // comment frame with a three-byte code; WriteId3v2 later sets it on the COMM frames it creates.
  if (const auto comments = frames.find("COMM"); comments != frames.end()) {
    for (const TagLib::ID3v2::Frame* pFrame : comments->second) {
      const auto* pComment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(pFrame);
      if (!pComment || pComment->language().size() != 3) continue;
      tags.m_strCommentLanguage.assign(pComment->language().data(), 3);
      break;
    }
  }
  const auto it = frames.find("APIC");
  if (it == frames.end()) return;
  for (const TagLib::ID3v2::Frame* pFrame : it->second) {
    const auto* pPicture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(pFrame);
    if (!pPicture || pPicture->picture().isEmpty()) continue;
    STagPicture picture;
    picture.nType = static_cast<int>(pPicture->type());
    picture.strMime = tagmap::Utf8(pPicture->mimeType());
    picture.strDescription = tagmap::Utf8(pPicture->description());
    const TagLib::ByteVector data = pPicture->picture();
    picture.data.assign(data.begin(), data.end());
    tags.m_pictures.push_back(std::move(picture));
  }
}

void WriteId3v2(TagLib::ID3v2::Tag& tag, const STags& tags, const STagOptions& options,
                std::vector<std::string>* pDropped) {
  TagLib::PropertyMap properties = tagmap::ToProperties(tags, true);
  // The tag's own encoder fields are read while its old frames still exist; after the removal loop
  // they would be gone. They override fields of the same name from the record.
  for (const auto& own : tagmap::OwnEncodingFields(tag.properties())) {
    properties.replace(own.first, own.second);
  }
  // A plain copy of the pointers: a copied TagLib list would share the tag's owning list and
  // delete the frames a second time.
  const std::vector<TagLib::ID3v2::Frame*> old(tag.frameList().begin(), tag.frameList().end());
  for (TagLib::ID3v2::Frame* pFrame : old) tag.removeFrame(pFrame, true);
  // Unknown names become TXXX frames, so ID3v2 refuses nothing in practice; keep the list honest.
  tagmap::NoteDropped(tag.setProperties(properties), pDropped);
  // Both steps rework frames that setProperties has just created, so they have to come after it.
  if (options.nId3v2Version == 3) {
    KeepV24FramesAsTxxx(tag);
    JoinValuesForV23(tag);
  }
  // TagLib writes "XXX" (unknown) for a comment made from a field name.
  if (tags.m_strCommentLanguage.size() == 3) {
    const TagLib::ByteVector language(tags.m_strCommentLanguage.data(), 3);
    for (TagLib::ID3v2::Frame* pFrame : tag.frameList("COMM"))
      if (auto* pComment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(pFrame))
        pComment->setLanguage(language);
  }
  if (!options.bPictures) return;
  for (const STagPicture& picture : tags.m_pictures) {
    auto* pFrame = new TagLib::ID3v2::AttachedPictureFrame;
    pFrame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(picture.nType));
    pFrame->setMimeType(tagmap::FromUtf8(picture.strMime));
    pFrame->setDescription(tagmap::FromUtf8(picture.strDescription));
    pFrame->setPicture(TagLib::ByteVector(reinterpret_cast<const char*>(picture.data.data()),
                                          static_cast<unsigned int>(picture.data.size())));
    // A description outside Latin-1 needs a Unicode encoding, and UTF-8 exists only from ID3v2.4
    // on, so 2.3 gets UTF-16.
    if (!pFrame->description().isLatin1()) {
      pFrame->setTextEncoding(options.nId3v2Version == 4 ? TagLib::String::UTF8
                                                         : TagLib::String::UTF16);
    }
    tag.addFrame(pFrame);
  }
}

std::string CheckFrames(const TagLib::ByteVector& rawTag) {
  if (rawTag.size() < 10 || !rawTag.startsWith("ID3")) return "no ID3v2 header";
  const std::vector<uint8_t> tagBytes(rawTag.begin(), rawTag.end());
  const int nVersion = tagBytes[3];
  const uint8_t nFlags = tagBytes[5];
  // The end is whichever comes first, the bytes at hand or the declared size plus the 10-byte
  // header. Size bytes 0, 0, 2, 1 carry seven bits each and mean 2 * 128 + 1 = 257, so the frames
  // may reach up to offset 267.
  const size_t nEnd = std::min<size_t>(tagBytes.size(), 10 + SynchSafe(tagBytes, 6));
  // Whole-tag unsynchronisation (2.2, 2.3) hides the frame layout; TagLib undoes it, trust it.
  if (nVersion < 2 || nVersion > 4 || ((nFlags & 0x80) && nVersion < 4)) return {};
  size_t nPos = 10;
  // In 2.4 the extended header's size counts its own four bytes, in 2.3 it does not, hence the +
  // 4: a 2.3 size of 6 moves nPos from 10 to 20. In 2.2 the same flag bit has another meaning.
  if ((nFlags & 0x40) && nVersion >= 3 && nEnd >= 14) {
    const uint32_t nExtended =
        nVersion == 4 ? SynchSafe(tagBytes, 10) : BigEndian(tagBytes, 10, 4) + 4;
    nPos += nExtended;
  }
  const size_t nIdLength = nVersion == 2 ? 3 : 4;
  const size_t nHeader = nVersion == 2 ? 6 : 10;
  while (nPos + nHeader <= nEnd) {
    // No frame identifier starts with a zero byte, so padding begins here, and it has to stay zero
    // up to nEnd.
    if (tagBytes[nPos] == 0) {
      for (size_t i = nPos; i < nEnd; ++i) {
        if (tagBytes[i] != 0) {
          return "non-zero bytes in the padding at byte " + std::to_string(i) + " of the tag";
        }
      }
      return {};
    }
    bool bIdOk = true;
    for (size_t i = 0; i < nIdLength; ++i)
      bIdOk = bIdOk && IsFrameIdChar(static_cast<char>(tagBytes[nPos + i]));
    // The version decides how the size reads: bytes 0, 0, 2, 1 are 513 in 2.3 but 257 in 2.4.
    const uint32_t nSize = nVersion == 2   ? BigEndian(tagBytes, nPos + 3, 3)
                           : nVersion == 4 ? SynchSafe(tagBytes, nPos + 4)
                                           : BigEndian(tagBytes, nPos + 4, 4);
    // Once a header is wrong, its size cannot be relied on to find the next one, so the walk stops
    // at the first bad frame. nSize leaves out the header, which is why nHeader is added.
    if (!bIdOk || nSize == 0 || nPos + nHeader + nSize > nEnd) {
      return "frame header at byte " + std::to_string(nPos) +
             " of the tag is damaged; the frames from there on were skipped";
    }
    nPos += nHeader + nSize;
  }
  return {};
}

bool ReadMpeg(const std::string& strPath, STags& tags, std::string* pWarning) {
  // The stream is declared before the file so that it outlives it; the file only borrows the
  // pointer.
  TagLib::FileStream stream(strPath.c_str(), tagmap::kReadOnly);
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isOpen()) return false;
  if (file.hasID3v2Tag()) {
    ReadId3v2(*file.ID3v2Tag(), tags);
    file.seek(0);
    const TagLib::ByteVector header = file.readBlock(10);
    if (header.startsWith("ID3") && header.size() == 10) {
      file.seek(0);
      const std::vector<uint8_t> headerBytes(header.begin(), header.end());
      const std::string strDamage = CheckFrames(file.readBlock(10 + SynchSafe(headerBytes, 6)));
      if (!strDamage.empty() && pWarning) {
        *pWarning = "the ID3v2 tag of '" + strPath + "' is damaged: " + strDamage;
      }
    }
  }
  // The order sets precedence: a field found in ID3v2 is kept, APE fills what is missing, and
  // ID3v1, whose titles and names are cut to 30 bytes, comes last.
  if (file.hasAPETag()) tagmap::AddProperties(file.APETag()->properties(), tags, true);
  if (file.hasID3v1Tag()) tagmap::AddProperties(file.ID3v1Tag()->properties(), tags, true);
  return true;
}

ETagWrite WriteMpeg(const std::string& strPath, const STags& tags, const STagOptions& options,
                    std::string* pError, std::vector<std::string>* pDropped) {
  TagLib::MPEG::File file(strPath.c_str(), false);
  if (!file.isOpen() || file.readOnly()) {
    if (pError) *pError = tagmap::WriteError(strPath, "the file cannot be opened for writing");
    return ETagWrite::kFailed;
  }
  // Passing true creates the tag when the file has none, so the pointer can be dereferenced. Only
  // memory changes until the save below.
  WriteId3v2(*file.ID3v2Tag(true), tags, options, pDropped);
  const auto version = options.nId3v2Version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
  // StripOthers takes the APE and ID3v1 tags out of the file, and DoNotDuplicate keeps TagLib from
  // copying the ID3v2 fields into a new ID3v1 tag.
  if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, version,
                 TagLib::File::DoNotDuplicate)) {
    if (pError) *pError = tagmap::WriteError(strPath, "saving the ID3v2 tag failed");
    return ETagWrite::kFailed;
  }
  return ETagWrite::kWritten;
}

}  // namespace zdx::id3
