// What --version prints: the command's own version, commit and build type, the library's version
// as loaded (another copy may be found first), and the libraries that do the audio work.
#pragma once

#include <string>

namespace zdx::cli {

std::string VersionText();

}  // namespace zdx::cli
