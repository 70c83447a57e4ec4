// A picture given as a file (--cover): told JPEG or PNG by its first bytes, whatever its name, and
// put in the place of the front cover a conversion copies from its input.
#pragma once

#include <cstddef>
#include <string>

#include "tags/tag_record.h"

namespace zdx {

// A FLAC picture block holds at most 16 MiB, and Vorbis comments carry a picture in base64 (4/3 of
// its size): 8 MB fits every container the library tags.
inline constexpr size_t kMaxCoverBytes = 8 * 1000 * 1000;

// Reads strPath as a front cover. False with the reason in strWhy ("'a.gif' is not a JPEG or PNG
// image", "... is 9.1 MB; a cover may take up to 8 MB", or why it cannot be read).
bool ReadCoverImage(const std::string& strPath, STagPicture& picture, std::string& strWhy);

// The picture becomes the front cover: front covers and pictures of no stated kind ("other", as
// many programs store a cover) go; back covers, artists and the like stay.
void SetFrontCover(STags& tags, const STagPicture& picture);

}  // namespace zdx
