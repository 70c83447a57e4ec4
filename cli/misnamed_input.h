// The library reads a file as what it holds, whatever its name says; the command tells the user
// when the two disagree, since the name is what every other program goes by.
#pragma once

#include <string>

#include "zendrafix/quillon.h"

namespace zdx::cli {

// Prints one warning line on stderr when the input's name suggests another format than the one
// it holds (info.named_as); nothing otherwise.
void WarnIfMisnamed(const std::string& strInput, const SInputInfo& info);

}  // namespace zdx::cli
