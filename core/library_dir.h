// Where the library's own file is, for what it loads from beside it at run time (plug-ins).
#pragma once

#include <string>

namespace zdx {

// The directory of the library's own file, with a trailing '/' ("./" when it cannot be told).
const std::string& LibraryDirectory();
// Where the library looks for its plug-ins (the SMAF converter pair), with a trailing '/':
// zendrafix/plugins/ in the library's directory (the build tree and an installation alike).
const std::string& BundledPluginDirectory();

}  // namespace zdx
