// Vorbis comments with their pictures (METADATA_BLOCK_PICTURE): Ogg Vorbis, Ogg Opus and FLAC
// (whose pictures are metadata blocks of their own).
#pragma once

#include <string>
#include <vector>

#include "tags/tags.h"

namespace zdx::xiph {

enum class EXiphFile { kOggAny, kOpus, kFlac };

// kOggAny opens an .ogg/.oga as Vorbis and, failing that, as Opus.
bool ReadXiph(const std::string& strPath, EXiphFile kind, STags& tags, std::string* pWarning);
ETagWrite WriteXiph(const std::string& strPath, EXiphFile kind, const STags& tags,
                    const STagOptions& options, std::string* pError,
                    std::vector<std::string>* pDropped);

}  // namespace zdx::xiph
