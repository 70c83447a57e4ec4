// Shell completions for bash, zsh and fish: subcommands, options, the values some options take
// (format names, fixed choices, folders) and, for INPUT and OUTPUT, audio files and folders.
#pragma once

#include <string>

#include "cli/command_model.h"

namespace zdx::cli {

std::string BashCompletion(const SCommandModel& program);
std::string ZshCompletion(const SCommandModel& program);
std::string FishCompletion(const SCommandModel& program);

}  // namespace zdx::cli
