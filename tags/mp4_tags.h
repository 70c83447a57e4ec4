// MP4/M4A items, the cover pictures in covr among them.
#pragma once

#include <string>
#include <vector>

#include "tags/tags.h"

namespace zdx::mp4 {

bool ReadMp4(const std::string& strPath, STags& tags, std::string* pWarning);
// covr holds JPEG, PNG, GIF and BMP only, with no type or description: other images are dropped.
ETagWrite WriteMp4(const std::string& strPath, const STags& tags, const STagOptions& options,
                   std::string* pError, std::vector<std::string>* pDropped);

}  // namespace zdx::mp4
