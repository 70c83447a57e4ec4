// Where an encoder writes until its conversion has ended well: a hidden file beside the target
// (".<name>.zdx-XXXXXX" in the target's folder), moved over the target only then. A failed start or
// a failed conversion removes it, so a file that was at the target stays as it was, and no reader
// ever sees a half-written output under the target's name.
//
// Targets that are not plain files (a device such as /dev/null, a pipe) are written directly, as
// there is nothing to replace them with; a symbolic link is followed, so the file it leads to is
// the one replaced.
#pragma once

#include <cstdio>
#include <string>

namespace zdx {

class COutputFile {
 public:
  COutputFile() = default;
  // Removes the hidden file unless it was committed or handed on.
  ~COutputFile();
  COutputFile(COutputFile&& other) noexcept;
  COutputFile& operator=(COutputFile&& other) noexcept;
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  // Creates the file to write for strTarget, opened "wb": the hidden one with bAside, else the
  // target itself. Null with Reason() set when it cannot be made (a missing folder, no permission,
  // a read-only disk, a target that is a folder or a file the user may not write).
  FILE* Create(const std::string& strTarget, bool bAside);
  // Moves the written file over the target; call after it was closed. False with Reason() set.
  bool Commit();
  // Removes the written file now (the target is left alone).
  void Discard();

  // "cannot write '<target>': <the system's reason>" after a failure.
  const std::string& Reason() const { return m_strReason; }
  // The hidden file being written; empty when writing the target directly or after Commit/Discard.
  const std::string& TempPath() const { return m_strTemp; }

 private:
  void Fail(const std::string& strTarget, int nErrno);

  std::string m_strTemp;
  std::string m_strTarget;  // where Commit moves it (the link's destination for a link)
  std::string m_strReason;
};

// "cannot <verb> '<path>': <strerror(nErrno)>".
std::string FileFailure(const char* pszVerb, const std::string& strPath, int nErrno);

}  // namespace zdx
