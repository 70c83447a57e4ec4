// Runs a program of the build as a user would: its own process, arguments, environment changes,
// and both output streams collected while it runs.
#pragma once

#include <sys/types.h>

#include <functional>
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

// Starts the program with the arguments; stdout and stderr go to the given descriptors. A program
// that cannot be started fails the test and gives -1, which CollectProgram reports as status 127.
pid_t SpawnProgram(const std::string& strProgram, const std::vector<std::string>& args,
                   const EnvChanges& env, int nOutFd, int nErrFd);
// Reads both pipes to their end, then reaps the process.
CommandOutcome CollectProgram(pid_t pid, int nOutFd, int nErrFd);
// Spawn and collect.
CommandOutcome RunProgram(const std::string& strProgram, const std::vector<std::string>& args,
                          const EnvChanges& env = {});
// Waits until the process has its own handler for the signal (so that it is not killed by it).
bool WaitUntilCatching(pid_t pid, int nSignal);

// A pipe whose buffer is already full: a program given its write end as stderr blocks on its first
// message (the zendrafix command on its first progress line, at 10 %, while its worker waits for
// that event to be handled), so that a signal sent meanwhile lands while a job runs. fds[0] is
// read by CollectProgram, which lets the program go on.
bool MakeFullPipe(int fds[2]);

// Waits (up to a minute) until the condition holds; its last answer.
bool WaitFor(const std::function<bool()>& condition);

// The lines of a text, each without its '\n'.
std::vector<std::string> Lines(const std::string& strText);

// The hidden files the library writes beside an output (".<name>.zdx-XXXXXX") in a folder.
std::vector<std::string> HiddenOutputs(const std::string& strFolder);

// A small file system of its own (tmpfs: "size=64k", or "ro" for an empty read-only one), for a
// full disk or a read-only folder. Mounting needs privileges: Reason() says why there is none, for
// the test to skip.
class CScratchMount {
 public:
  CScratchMount(const std::string& strPath, const std::string& strOptions);
  ~CScratchMount();
  CScratchMount(const CScratchMount&) = delete;
  CScratchMount& operator=(const CScratchMount&) = delete;
  bool Mounted() const { return m_bMounted; }
  const std::string& Reason() const { return m_strReason; }

 private:
  std::string m_strPath;
  bool m_bMounted = false;
  std::string m_strReason;
};

}  // namespace zdx::test
