/*
 * Carries tags between the neutral record and Vorbis comments in Ogg Vorbis, Ogg Opus and FLAC
 * files. Open() hides the difference between the three: it hands back one comment block to work
 * on, plus the FLAC file when pictures have blocks of their own. Reading gathers pictures from
 * both places. Writing empties the old comment and pictures first and then fills them from the
 * record, and nothing reaches the disk before save().
 */
#include "tags/xiph_tags.h"

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <memory>

#include "tags/property_map.h"

namespace zdx::xiph {
namespace {

// The open file and, inside it, the comment block that holds the tags.
struct SOpened {
  // Members are destroyed in reverse order, so declaring the stream first makes the file go before
  // it.
  std::unique_ptr<TagLib::FileStream> pStream;  // outlives the file that reads through it
  std::unique_ptr<TagLib::File> pFile;
  TagLib::Ogg::XiphComment* pComment = nullptr;
  TagLib::FLAC::File* pFlac = nullptr;  // FLAC keeps pictures beside the comment block
};

// pFile is set on every return, even for a file that did not open or parse, so callers may ask
// isOpen() without a null check. A null pComment means that the stream was not recognised. The
// comment belongs to the file object and lives as long as pFile.
SOpened Open(const std::string& strPath, EXiphFile kind, bool bReadOnly) {
  SOpened opened;
  opened.pStream = std::make_unique<TagLib::FileStream>(strPath.c_str(), bReadOnly);
  TagLib::FileStream* pStream = opened.pStream.get();
  if (kind == EXiphFile::kFlac) {
    auto pFlac = std::make_unique<TagLib::FLAC::File>(
        pStream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (pFlac->isValid()) {
      // Passing true creates an empty comment block in memory when the file has none, so an
      // untagged FLAC is not mistaken for a damaged one.
      opened.pComment = pFlac->xiphComment(true);
      // Taken before the move below, which leaves pFlac null; the object itself stays where it is.
      opened.pFlac = pFlac.get();
    }
    opened.pFile = std::move(pFlac);
    return opened;
  }
  if (kind == EXiphFile::kOggAny) {
    auto pVorbis = std::make_unique<TagLib::Ogg::Vorbis::File>(pStream, false);
    if (pVorbis->isValid()) {
      opened.pComment = pVorbis->tag();
      opened.pFile = std::move(pVorbis);
      return opened;
    }
  }
  // The stream is read again from its start by the second reader.
  pStream->seek(0);
  auto pOpus = std::make_unique<TagLib::Ogg::Opus::File>(pStream, false);
  if (pOpus->isValid()) opened.pComment = pOpus->tag();
  opened.pFile = std::move(pOpus);
  return opened;
}

STagPicture FromFlacPicture(const TagLib::FLAC::Picture& flac) {
  STagPicture picture;
  picture.nType = static_cast<int>(flac.type());
  picture.strMime = tagmap::Utf8(flac.mimeType());
  picture.strDescription = tagmap::Utf8(flac.description());
  const TagLib::ByteVector data = flac.data();
  picture.data.assign(data.begin(), data.end());
  return picture;
}

// The caller owns the new picture until addPicture() takes it over.
TagLib::FLAC::Picture* ToFlacPicture(const STagPicture& picture) {
  auto* pFlac = new TagLib::FLAC::Picture;
  pFlac->setType(static_cast<TagLib::FLAC::Picture::Type>(picture.nType));
  pFlac->setMimeType(tagmap::FromUtf8(picture.strMime));
  pFlac->setDescription(tagmap::FromUtf8(picture.strDescription));
  pFlac->setData(TagLib::ByteVector(reinterpret_cast<const char*>(picture.data.data()),
                                    static_cast<unsigned int>(picture.data.size())));
  return pFlac;
}

}  // namespace

bool ReadXiph(const std::string& strPath, EXiphFile kind, STags& tags, std::string* pWarning) {
  SOpened opened = Open(strPath, kind, tagmap::kReadOnly);
  if (!opened.pFile->isOpen()) return false;
  // The file opened, so this counts as a read with a warning and an empty result, not as a
  // failure.
  if (!opened.pComment) {
    if (pWarning) *pWarning = "the tags of '" + strPath + "' cannot be read: the stream is damaged";
    return true;
  }
  tagmap::AddProperties(opened.pComment->properties(), tags);
  // These fields hold pictures as text. Pictures travel in m_pictures, so leaving the fields in
  // would carry the image data along as ordinary text too.
  tags.m_fields.erase("METADATA_BLOCK_PICTURE");
  tags.m_fields.erase("COVERART");
  if (opened.pFlac) {
    for (const TagLib::FLAC::Picture* pPicture : opened.pFlac->pictureList()) {
      tags.m_pictures.push_back(FromFlacPicture(*pPicture));
    }
  }
  // A FLAC file may also carry pictures inside its comment block, as Ogg files do.
  for (const TagLib::FLAC::Picture* pPicture : opened.pComment->pictureList()) {
    tags.m_pictures.push_back(FromFlacPicture(*pPicture));
  }
  return true;
}

ETagWrite WriteXiph(const std::string& strPath, EXiphFile kind, const STags& tags,
                    const STagOptions& options, std::string* pError,
                    std::vector<std::string>* pDropped) {
  SOpened opened = Open(strPath, kind, false);
  // TagLib falls back to read-only access when it cannot open a file for writing, so isOpen()
  // alone would not notice missing permission.
  if (!opened.pFile->isOpen() || opened.pFile->readOnly()) {
    if (pError) *pError = tagmap::WriteError(strPath, "the file cannot be opened for writing");
    return ETagWrite::kFailed;
  }
  if (!opened.pComment) {
    if (pError) *pError = tagmap::WriteError(strPath, "its stream headers cannot be read");
    return ETagWrite::kFailed;
  }
  TagLib::Ogg::XiphComment& comment = *opened.pComment;
  TagLib::PropertyMap properties = tagmap::ToProperties(tags, false);
  // These fields are taken from the output's own comment and win over the record's values of the
  // same name. They must be collected before removeAllFields() empties that comment.
  for (const auto& own : tagmap::OwnEncodingFields(comment.properties())) {
    properties.replace(own.first, own.second);
  }
  comment.removeAllFields();
  comment.removeAllPictures();
  // FLAC picture blocks lie outside the comment and need their own removal. With bPictures off,
  // the file therefore ends up without pictures, old ones included.
  if (opened.pFlac) opened.pFlac->removePictures();
  tagmap::NoteDropped(comment.setProperties(properties), pDropped);
  if (options.bPictures) {
    for (const STagPicture& picture : tags.m_pictures) {
      // A FLAC picture goes into a block of its own even if it was read from a comment field.
      if (opened.pFlac) {
        opened.pFlac->addPicture(ToFlacPicture(picture));
      } else {
        comment.addPicture(ToFlacPicture(picture));
      }
    }
  }
  // ID3 tags in a FLAC file would keep the old values beside the new comment. Stripping takes
  // effect on disk only with save(), so it has to come first.
  if (opened.pFlac) opened.pFlac->strip(TagLib::FLAC::File::ID3v1 | TagLib::FLAC::File::ID3v2);
  if (!opened.pFile->save()) {
    if (pError) *pError = tagmap::WriteError(strPath, "saving the Vorbis comments failed");
    return ETagWrite::kFailed;
  }
  return ETagWrite::kWritten;
}

}  // namespace zdx::xiph
