/*
 * Turns standard input and output into paths, for code that works on files. A redirected regular
 * file is used directly; other input is copied in full to a temporary file first, and other output
 * is allowed only for formats that can be streamed. Failures come back with a message in strError.
 * ShownStreams afterwards replaces such a path in messages by a name the user knows.
 */
#include "cli/std_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/host_loop.h"

namespace zdx::cli {
namespace {

std::string SystemReason(int nErrno) {
  return std::error_code(nErrno, std::generic_category()).message();
}

// A file in the temporary folder that no name leads to; -1 with strError set.
int AnonymousFile(std::string& strNamed, std::string& strError) {
  std::error_code error;
  std::string strFolder = std::filesystem::temp_directory_path(error).string();
  if (error || strFolder.empty()) strFolder = "/tmp";
  // O_TMPFILE creates the file without a name, so it vanishes with its last descriptor, even if
  // the process is killed. Mode 0600 keeps other users out.
  int fd = open(strFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string strTemplate = strFolder + "/.zendrafix-stdin-XXXXXX";
  // mkostemp puts the real name into the template in place, so the lines below unlink the file it
  // created.
  fd = mkostemp(strTemplate.data(), O_CLOEXEC);
  if (fd < 0) {
    strError = "cannot keep standard input in '" + strFolder + "': " + SystemReason(errno);
    return -1;
  }
  // A name that could not be removed is handed to the caller, whose destructor tries again.
  if (unlink(strTemplate.c_str()) != 0) strNamed = strTemplate;
  return fd;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    // A write may take only part of the data, so the loop goes on with the remainder; an
    // interrupted call is simply repeated.
    const ssize_t nDone = write(fd, p, n);
    if (nDone < 0 && errno == EINTR) continue;
    if (nDone <= 0) return false;
    p += nDone;
    n -= static_cast<size_t>(nDone);
  }
  return true;
}

}  // namespace

// Closing the descriptor frees an unnamed file, so this object must outlive all use of its path.
CStdinFile::~CStdinFile() {
  if (m_fd >= 0) close(m_fd);
  if (!m_strNamed.empty()) unlink(m_strNamed.c_str());
}

bool CStdinFile::Open(const CInterrupts* pInterrupts, std::string& strError) {
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0) {
    strError = "cannot read standard input: " + SystemReason(errno);
    return false;
  }
  if (isatty(STDIN_FILENO)) {
    strError =
        "standard input is a terminal; pipe the audio in (cat x.mp3 | zendrafix convert - ...)";
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    m_strPath = "/proc/self/fd/0";
    // No copy is needed when the file can be opened again by this path; otherwise it is read like
    // a pipe.
    if (access(m_strPath.c_str(), R_OK) == 0) return true;
  }
  m_fd = AnonymousFile(m_strNamed, strError);
  if (m_fd < 0) return false;
  char buffer[1 << 16];
  // poll skips an entry with a negative descriptor, so without an interrupt source it waits for
  // standard input alone.
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {pInterrupts ? pInterrupts->Fd() : -1, POLLIN, 0}};
  for (;;) {
    // Looked at before each wait. A signal is not an error here: the result is true with an empty
    // path, and the caller has to ask for the signal itself.
    if (pInterrupts && pInterrupts->Signal() != 0) {
      m_strPath.clear();
      return true;
    }
    if (poll(fds, 2, -1) < 0 && errno != EINTR) {
      strError = "cannot read standard input: " + SystemReason(errno);
      return false;
    }
    // Only the interrupt descriptor woke the wait, and a read now could block; the next round sees
    // the signal. A hang-up also sets revents, and the read then returns 0.
    if (fds[0].revents == 0) continue;
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      strError = "cannot read standard input: " + SystemReason(errno);
      return false;
    }
    if (!WriteAll(m_fd, buffer, static_cast<size_t>(n))) {
      strError = "cannot keep standard input in a temporary file: " + SystemReason(errno);
      return false;
    }
  }
  // Opening the descriptor's /proc path gives the reader a position of its own at the start,
  // although this descriptor stands at the end after the copying.
  m_strPath = m_strNamed.empty() ? "/proc/self/fd/" + std::to_string(m_fd) : m_strNamed;
  return true;
}

std::string StdoutTarget(const SOutputFormat& format, bool& bRegularFile, std::string& strError) {
  bRegularFile = false;
  struct stat st {};
  if (fstat(STDOUT_FILENO, &st) != 0) {
    strError = "cannot write standard output: " + SystemReason(errno);
    return std::string();
  }
  if (isatty(STDOUT_FILENO)) {
    strError = "standard output is a terminal; send it to a file or a program (> out." +
               std::string(format.name) + ", | ...)";
    return std::string();
  }
  if (S_ISREG(st.st_mode)) {
    // Written as any file, so that a format that goes back over its start (the WAV sizes, MP3's
    // Info tag) is complete.
    std::error_code error;
    const std::filesystem::path real = std::filesystem::read_symlink("/proc/self/fd/1", error);
    // The link of a file deleted meanwhile leads to no existing name; such an output is treated as
    // a stream.
    if (!error && real.is_absolute() && std::filesystem::exists(real, error)) {
      bRegularFile = true;
      return real.string();
    }
  }
  if (!Streams(format)) {
    strError = std::string(format.name) +
               " cannot go to a pipe (its file is completed at the start once the audio is "
               "written); write it to a file, or stream " +
               StreamFormatNames(true);
    return std::string();
  }
  return "/dev/stdout";
}

bool Streams(const SOutputFormat& format) {
  return format.streams != 0;
}

std::string StreamFormatNames(bool bStreaming) {
  std::vector<std::string> names;
  for (int i = 0; i < OutputFormatCount(); ++i)
    if (Streams(*OutputFormatAt(i)) == bStreaming) names.push_back(OutputFormatAt(i)->name);
  std::string strText;
  for (size_t i = 0; i < names.size(); ++i)
    strText += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return strText;
}

std::string ShownStreams(std::string strText, const std::string& strPath, const char* pszName) {
  // An empty path would be found at each position of the text.
  if (strPath.empty()) return strText;
  // The quoted form goes first, so that its quotes disappear with it; the second pass catches the
  // bare path.
  for (const std::string& strFind : {"'" + strPath + "'", strPath}) {
    for (size_t nAt = 0; (nAt = strText.find(strFind, nAt)) != std::string::npos;) {
      strText.replace(nAt, strFind.size(), pszName);
      // The search goes on behind the inserted name, so it ends even if that name contained the
      // path.
      nAt += std::strlen(pszName);
    }
  }
  return strText;
}

}  // namespace zdx::cli
