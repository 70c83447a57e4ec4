// ASF attributes of WMA files, the WM/Picture pictures among them.
#pragma once

#include <string>
#include <vector>

#include "tags/tags.h"

namespace zdx::asf {

bool ReadAsf(const std::string& strPath, STags& tags, std::string* pWarning);
ETagWrite WriteAsf(const std::string& strPath, const STags& tags, const STagOptions& options,
                   std::string* pError, std::vector<std::string>* pDropped);

}  // namespace zdx::asf
