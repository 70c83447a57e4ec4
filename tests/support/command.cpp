/*
 * Starts a program as a child process, gathers its two output streams and turns its end into one
 * status number; around that it polls processes and conditions and mounts small file systems.
 * RunProgram ties the halves together: it makes two pipes, gives the write ends to SpawnProgram
 * and the read ends to CollectProgram, which closes them. A test that must act while the program
 * runs calls the halves itself, and must then close its own copies of the write ends before
 * collecting, or the end of the output never comes.
 */
#include "tests/support/command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

namespace zdx::test {

pid_t SpawnProgram(const std::string& strProgram, const std::vector<std::string>& args,
                   const EnvChanges& env, int nOutFd, int nErrFd) {
  // The pointers borrow the caller's strings, which outlive the spawn call. argv[0] is the
  // program's path, and the null pointer ends the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(strProgram.c_str()));
  for (const std::string& strArg : args) argv.push_back(const_cast<char*>(strArg.c_str()));
  argv.push_back(nullptr);
  // The child's environment: ours, less the changed names, plus the set values.
  std::vector<std::string> entries;
  for (char** ppEntry = environ; *ppEntry; ++ppEntry) {
    const std::string_view entry(*ppEntry);
    // "PATH=/bin" has the name "PATH". A name that is to be set is dropped here as well as one to
    // be removed, so the child never sees an old and a new value of it.
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::none_of(env.begin(), env.end(),
                     [&](const auto& change) { return change.first == name; }))
      entries.emplace_back(entry);
  }
  for (const auto& [strName, value] : env)
    if (value) entries.push_back(strName + "=" + *value);
  // Taken only once entries is complete: another push_back could move the strings and leave these
  // pointers dangling.
  std::vector<char*> envp;
  for (std::string& strEntry : entries) envp.push_back(strEntry.data());
  envp.push_back(nullptr);
  // posix_spawn, not fork: a fork copies this process's page tables (under AddressSanitizer its
  // shadow memory's too) and makes each of its pages fault once more on its next write.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 stay open in the child even when the originals are close-on-exec, as
  // RunProgram's pipes are.
  posix_spawn_file_actions_adddup2(&actions, nOutFd, 1);
  posix_spawn_file_actions_adddup2(&actions, nErrFd, 2);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so the message is built from nError and not from
  // errno.
  const int nError =
      posix_spawn(&pid, strProgram.c_str(), &actions, nullptr, argv.data(), envp.data());
  if (nError != 0) {
    ADD_FAILURE() << "cannot start " << strProgram << ": " << std::strerror(nError);
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

CommandOutcome CollectProgram(pid_t pid, int nOutFd, int nErrFd) {
  CommandOutcome outcome;
  // Both streams are polled together: reading one to its end first could leave the program blocked
  // on the other's full pipe. poll skips a negative descriptor, which is how a finished stream
  // drops out.
  pollfd fds[2] = {{nOutFd, POLLIN, 0}, {nErrFd, POLLIN, 0}};
  std::string* targets[2] = {&outcome.strOut, &outcome.strErr};
  int nOpen = 2;
  while (nOpen > 0) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writers are gone and whose data is used up may report POLLHUP without POLLIN;
      // the read then returns 0 and the stream is closed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        targets[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --nOpen;
      }
    }
  }
  // Checked before waitpid, which would take a pid of -1 to mean any child of this process.
  if (pid <= 0) {  // the program could not be started, as a shell reports it
    outcome.nStatus = 127;
    return outcome;
  }
  int nWait = 0;
  waitpid(pid, &nWait, 0);
  // An exit with 3 gives 3, a death by SIGKILL gives -9.
  outcome.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -WTERMSIG(nWait);
  return outcome;
}

CommandOutcome RunProgram(const std::string& strProgram, const std::vector<std::string>& args,
                          const EnvChanges& env) {
  int out[2];
  int err[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  const pid_t pid = SpawnProgram(strProgram, args, env, out[1], err[1]);
  // While this process holds a write end, the read ends never reach end of file and CollectProgram
  // would wait forever.
  close(out[1]);
  close(err[1]);
  return CollectProgram(pid, out[0], err[0]);
}

bool WaitUntilCatching(pid_t pid, int nSignal) {
  if (pid <= 0) return false;
  const std::string strStatus = "/proc/" + std::to_string(pid) + "/status";
  // 6000 rounds of 10 ms make about a minute. The file is opened anew in each round to get the
  // current mask, in which signal n is bit n - 1: SIGINT (2) shows as hexadecimal 2. A process
  // that is gone has no such line, so the wait runs out and gives false.
  for (int i = 0; i < 6000; ++i) {
    std::string strLine;
    std::ifstream in(strStatus);
    while (std::getline(in, strLine))
      if (strLine.rfind("SigCgt:", 0) == 0 &&
          (std::stoull(strLine.substr(7), nullptr, 16) >> (nSignal - 1) & 1))
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool MakeFullPipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // Without O_NONBLOCK the write that finds the pipe full would block here instead of ending the
  // loop.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const std::vector<char> filler(4096, 'x');
  while (write(fds[1], filler.data(), filler.size()) > 0) {
  }
  // A pipe may refuse a whole block and still have room for less, so single bytes fill the rest.
  while (write(fds[1], filler.data(), 1) > 0) {
  }
  // Back to blocking: the flag belongs to the open pipe end, so a child given a duplicate of it
  // would otherwise get an error instead of waiting.
  fcntl(fds[1], F_SETFL, 0);
  return true;
}

bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 6000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asks once more, for a condition that came true during the last sleep.
  return condition();
}

std::vector<std::string> Lines(const std::string& strText) {
  std::vector<std::string> lines;
  size_t nStart = 0;
  for (size_t nEnd; (nEnd = strText.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1)
    lines.push_back(strText.substr(nStart, nEnd - nStart));
  // Text after the last '\n' counts as a line, but a final '\n' adds no empty one: "a\nb" and
  // "a\nb\n" both give two lines, and an empty text gives none.
  if (nStart < strText.size()) lines.push_back(strText.substr(nStart));
  return lines;
}

std::vector<std::string> HiddenOutputs(const std::string& strFolder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened sets error and yields no entries, so the list is empty.
  for (const auto& entry : std::filesystem::directory_iterator(strFolder, error)) {
    const std::string strName = entry.path().filename().string();
    if (strName.front() == '.' && strName.find(".zdx-") != std::string::npos)
      names.push_back(strName);
  }
  return names;
}

CScratchMount::CScratchMount(const std::string& strPath, const std::string& strOptions)
    : m_strPath(strPath) {
  std::filesystem::create_directories(strPath);
  // "ro" is a flag of the mount, the rest (a size) is tmpfs's own.
  const bool bReadOnly = strOptions == "ro";
  const unsigned long nFlags = MS_NOSUID | MS_NODEV | (bReadOnly ? MS_RDONLY : 0);
  if (mount("zdx-test", strPath.c_str(), "tmpfs", nFlags,
            bReadOnly || strOptions.empty() ? nullptr : strOptions.c_str()) == 0) {
    m_bMounted = true;
    return;
  }
  m_strReason = "cannot mount a tmpfs on " + strPath + ": " + std::strerror(errno) +
                " (needs root, as in CI)";
}

CScratchMount::~CScratchMount() {
  // MNT_DETACH takes the mount out of the tree even while a file on it is still open. The folder
  // made for it stays.
  if (m_bMounted) umount2(m_strPath.c_str(), MNT_DETACH);
}

}  // namespace zdx::test
