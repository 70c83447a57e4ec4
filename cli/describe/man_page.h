// The man pages zendrafix(1) and tallowmere(1), in roff.
#pragma once

#include <string>

#include "cli/command_model.h"

namespace zdx::cli {

std::string ZendrafixManPage(const SCommandModel& program, const std::string& strVersion);
std::string TallowmereManPage(const std::string& strVersion);

}  // namespace zdx::cli
