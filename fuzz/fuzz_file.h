// The decoders read files by path, so a fuzz input becomes a private temporary file with the
// extension that selects the decoder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Writes the bytes to fd; false when it took fewer.
inline bool WriteAll(int fd, const uint8_t* pData, size_t nSize) {
  size_t nDone = 0;
  while (nDone < nSize) {
    const ssize_t n = write(fd, pData + nDone, nSize - nDone);
    if (n <= 0) return false;
    nDone += static_cast<size_t>(n);
  }
  return true;
}

class FuzzFile {
 public:
  FuzzFile(const uint8_t* pData, size_t nSize, const char* pszExtension) {
    const char* pszTmp = std::getenv("TMPDIR");
    std::string strTemplate = std::string(pszTmp ? pszTmp : "/tmp") + "/zdx-fuzz-XXXXXX";
    strTemplate += pszExtension;
    const int fd = mkstemps(strTemplate.data(), static_cast<int>(std::string(pszExtension).size()));
    if (fd < 0) return;
    WriteAll(fd, pData, nSize);
    close(fd);
    m_strPath = strTemplate;
  }
  ~FuzzFile() {
    if (!m_strPath.empty()) unlink(m_strPath.c_str());
  }
  FuzzFile(const FuzzFile&) = delete;
  FuzzFile& operator=(const FuzzFile&) = delete;

  bool Ok() const { return !m_strPath.empty(); }
  const char* Path() const { return m_strPath.c_str(); }

 private:
  std::string m_strPath;
};
