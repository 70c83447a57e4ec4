#include "encoders/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>
#include <utility>

namespace zdx {
namespace {

// Tries before giving up on finding a free name (each one is 36^6 to one against a clash).
constexpr int kNameAttempts = 100;

std::string Folder(const std::string& strPath) {
  const size_t nSlash = strPath.rfind('/');
  return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash + 1);
}

std::string BaseName(const std::string& strPath) {
  const size_t nSlash = strPath.rfind('/');
  return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

std::string RandomSuffix(std::mt19937& random) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  std::string strSuffix(6, 'x');
  for (char& c : strSuffix) c = kChars[pick(random)];
  return strSuffix;
}

// Whether strName is strPrefix's base name followed by the six characters RandomSuffix makes.
bool IsHiddenName(const std::string& strName, const std::string& strBasePrefix) {
  if (strName.size() != strBasePrefix.size() + 6 ||
      strName.compare(0, strBasePrefix.size(), strBasePrefix) != 0)
    return false;
  for (size_t i = strBasePrefix.size(); i < strName.size(); ++i) {
    const char c = strName[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Whether fd still is the file at strPath (not removed or replaced since it was opened).
bool StillNamed(int fd, const std::string& strPath) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && lstat(strPath.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The file a write to strPath lands in: a link's destination, else the path itself.
std::string Resolved(const std::string& strPath) {
  char* pszReal = realpath(strPath.c_str(), nullptr);
  if (!pszReal) return strPath;
  std::string strReal = pszReal;
  std::free(pszReal);
  return strReal;
}

}  // namespace

std::string FileFailure(const char* pszVerb, const std::string& strPath, int nErrno) {
  return std::string("cannot ") + pszVerb + " '" + strPath +
         "': " + std::error_code(nErrno, std::generic_category()).message();
}

COutputFile::~COutputFile() {
  Discard();
}

COutputFile::COutputFile(COutputFile&& other) noexcept
    : m_strTemp(std::exchange(other.m_strTemp, {})),
      m_fdLock(std::exchange(other.m_fdLock, -1)),
      m_bTargetExisted(other.m_bTargetExisted),
      m_removed(std::move(other.m_removed)),
      m_strTarget(std::move(other.m_strTarget)),
      m_strReason(std::move(other.m_strReason)) {}

COutputFile& COutputFile::operator=(COutputFile&& other) noexcept {
  if (this != &other) {
    Discard();
    m_strTemp = std::exchange(other.m_strTemp, {});
    m_fdLock = std::exchange(other.m_fdLock, -1);
    m_bTargetExisted = other.m_bTargetExisted;
    m_removed = std::move(other.m_removed);
    m_strTarget = std::move(other.m_strTarget);
    m_strReason = std::move(other.m_strReason);
  }
  return *this;
}

void COutputFile::ReleaseLock() {
  if (m_fdLock >= 0) close(m_fdLock);
  m_fdLock = -1;
}

void COutputFile::RemoveLeftovers(const std::string& strPrefix) {
  const std::string strFolder = Folder(strPrefix);
  const std::string strBasePrefix = BaseName(strPrefix);
  DIR* pDir = opendir(strFolder.empty() ? "." : strFolder.c_str());
  if (!pDir) return;
  while (const dirent* pEntry = readdir(pDir)) {
    const std::string strName = pEntry->d_name;
    if (!IsHiddenName(strName, strBasePrefix)) continue;
    const std::string strPath = strFolder + strName;
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat status {};
    // A writer still running holds the lock; only a regular file is ever ours.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        StillNamed(fd, strPath) && unlink(strPath.c_str()) == 0)
      m_removed.push_back(strPath);
    close(fd);
  }
  closedir(pDir);
}

int COutputFile::CreateLocked(const std::string& strPrefix, const std::string& strTarget) {
  std::mt19937 random(std::random_device{}());
  for (int nAttempt = 0; nAttempt < kNameAttempts; ++nAttempt) {
    const std::string strTemp = strPrefix + RandomSuffix(random);
    // 0666 leaves the permissions to the umask (and a folder's default ACL), as for any new file.
    const int fd = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Fail(strTarget, errno);
      return -1;
    }
    // Another run's sweep may take a file between its creation and its lock; such a file is gone
    // or about to go, so another name is tried.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(fd, strTemp)) {
      close(fd);
      continue;
    }
    m_strTemp = strTemp;
    return fd;
  }
  Fail(strTarget, EEXIST);
  return -1;
}

void COutputFile::Fail(const std::string& strTarget, int nErrno) {
  m_strReason = FileFailure("write", strTarget, nErrno);
}

FILE* COutputFile::Create(const std::string& strTarget, bool bAside) {
  Discard();
  m_strReason.clear();
  m_removed.clear();
  m_bTargetExisted = false;
  m_strTarget = strTarget;
  struct stat target {};
  const bool bExists = stat(strTarget.c_str(), &target) == 0;
  if (bExists && S_ISDIR(target.st_mode)) {
    Fail(strTarget, EISDIR);
    return nullptr;
  }
  if (!bAside || (bExists && !S_ISREG(target.st_mode))) {
    // A device or a pipe cannot be replaced, so it is written as it is.
    FILE* pFile = std::fopen(strTarget.c_str(), "wb");
    if (!pFile) Fail(strTarget, errno);
    return pFile;
  }
  // A file the user may not write is not replaced behind their back either.
  if (bExists && access(strTarget.c_str(), W_OK) != 0) {
    Fail(strTarget, errno);
    return nullptr;
  }

  m_bTargetExisted = bExists;
  m_strTarget = bExists ? Resolved(strTarget) : strTarget;
  const std::string strPrefix = Folder(m_strTarget) + "." + BaseName(m_strTarget) + ".zdx-";
  RemoveLeftovers(strPrefix);
  const int fd = CreateLocked(strPrefix, strTarget);
  if (fd < 0) return nullptr;
  // A replaced file keeps its permissions.
  if (bExists) fchmod(fd, target.st_mode & 07777);
  // The lock lives as long as any descriptor of the file: this one keeps it until the file is
  // moved into place or removed, after the encoder has closed its own.
  m_fdLock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  FILE* pFile = m_fdLock >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!pFile) {
    Fail(strTarget, errno);
    close(fd);
    Discard();
    return nullptr;
  }
  return pFile;
}

bool COutputFile::Commit() {
  if (m_strTemp.empty()) return true;
  if (std::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
    Fail(m_strTarget, errno);
    Discard();
    return false;
  }
  m_strTemp.clear();
  ReleaseLock();
  return true;
}

void COutputFile::Discard() {
  if (!m_strTemp.empty()) unlink(m_strTemp.c_str());
  m_strTemp.clear();
  ReleaseLock();
}

}  // namespace zdx
