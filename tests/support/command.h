// Runs a program of the build as a user would: its own process, arguments, environment changes,
// and both output streams collected while it runs.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zdx::test {

struct CommandOutcome {
  int nStatus = -1;  // exit status, or minus the signal that killed the process
  std::string strOut;
  std::string strErr;
};

// Variables to set (a value) or to remove (nullopt) in the child's environment.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Starts the program with the arguments; stdout and stderr go to the given descriptors.
pid_t SpawnProgram(const std::string& strProgram, const std::vector<std::string>& args,
                   const EnvChanges& env, int nOutFd, int nErrFd);
// Reads both pipes to their end, then reaps the process.
CommandOutcome CollectProgram(pid_t pid, int nOutFd, int nErrFd);
// Spawn and collect.
CommandOutcome RunProgram(const std::string& strProgram, const std::vector<std::string>& args,
                          const EnvChanges& env = {});
// Waits until the process has its own handler for the signal (so that it is not killed by it).
bool WaitUntilCatching(pid_t pid, int nSignal);

}  // namespace zdx::test
