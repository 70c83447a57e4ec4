// WAV: the RIFF INFO list (the few fields it has names for) and an id3 chunk holding everything,
// pictures included.
#pragma once

#include <string>
#include <vector>

#include "tags/tags.h"

namespace zdx::riff {

bool ReadWav(const std::string& strPath, STags& tags, std::string* pWarning);
ETagWrite WriteWav(const std::string& strPath, const STags& tags, const STagOptions& options,
                   std::string* pError, std::vector<std::string>* pDropped);

}  // namespace zdx::riff
