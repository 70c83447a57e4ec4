#include "encoders/output_file.h"

#include <fcntl.h>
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
      m_strTarget(std::move(other.m_strTarget)),
      m_strReason(std::move(other.m_strReason)) {}

COutputFile& COutputFile::operator=(COutputFile&& other) noexcept {
  if (this != &other) {
    Discard();
    m_strTemp = std::exchange(other.m_strTemp, {});
    m_strTarget = std::move(other.m_strTarget);
    m_strReason = std::move(other.m_strReason);
  }
  return *this;
}

void COutputFile::Fail(const std::string& strTarget, int nErrno) {
  m_strReason = FileFailure("write", strTarget, nErrno);
}

FILE* COutputFile::Create(const std::string& strTarget, bool bAside) {
  Discard();
  m_strReason.clear();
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

  m_strTarget = bExists ? Resolved(strTarget) : strTarget;
  const std::string strPrefix = Folder(m_strTarget) + "." + BaseName(m_strTarget) + ".zdx-";
  std::mt19937 random(std::random_device{}());
  for (int nAttempt = 0; nAttempt < kNameAttempts; ++nAttempt) {
    const std::string strTemp = strPrefix + RandomSuffix(random);
    // 0666 leaves the permissions to the umask (and a folder's default ACL), as for any new file.
    const int fd = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Fail(strTarget, errno);
      return nullptr;
    }
    // A replaced file keeps its permissions.
    if (bExists) fchmod(fd, target.st_mode & 07777);
    FILE* pFile = fdopen(fd, "wb");
    if (!pFile) {
      Fail(strTarget, errno);
      close(fd);
      unlink(strTemp.c_str());
      return nullptr;
    }
    m_strTemp = strTemp;
    return pFile;
  }
  Fail(strTarget, EEXIST);
  return nullptr;
}

bool COutputFile::Commit() {
  if (m_strTemp.empty()) return true;
  if (std::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
    Fail(m_strTarget, errno);
    Discard();
    return false;
  }
  m_strTemp.clear();
  return true;
}

void COutputFile::Discard() {
  if (m_strTemp.empty()) return;
  unlink(m_strTemp.c_str());
  m_strTemp.clear();
}

}  // namespace zdx
