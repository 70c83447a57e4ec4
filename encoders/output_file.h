// Where an encoder writes until its conversion has ended well: a hidden file beside the target
// (".<name>.zdx-XXXXXX" in the target's folder), moved over the target only then. A failed start or
// a failed conversion removes it, so a file that was at the target stays as it was, and no reader
// ever sees a half-written output under the target's name.
//
// The hidden file is locked (flock) while it exists, so that a later run writing the same target
// can tell a leftover of an interrupted run (unlocked: removed before writing, and reported) from
// the file of a run that is still going (locked: left alone).
//
// Targets that are not plain files (a device such as /dev/null, a pipe) are written directly, as
// there is nothing to replace them with; a symbolic link is followed, so the file it leads to is
// the one replaced.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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
  // Whether a file was at the target when Create ran.
  bool TargetExisted() const { return m_bTargetExisted; }
  // Hidden files that interrupted earlier runs left for the same target, removed by Create.
  const std::vector<std::string>& RemovedLeftovers() const { return m_removed; }

 private:
  void Fail(const std::string& strTarget, int nErrno);
  // Removes the unlocked hidden files of earlier runs named after m_strTarget.
  void RemoveLeftovers(const std::string& strPrefix);
  // Creates and locks a new hidden file named strPrefix + six random characters; -1 on failure
  // (m_strReason set), else its descriptor, with m_strTemp set.
  int CreateLocked(const std::string& strPrefix, const std::string& strTarget);
  void ReleaseLock();

  std::string m_strTemp;
  int m_fdLock = -1;  // a second descriptor of the hidden file: its lock outlives the encoder's
  bool m_bTargetExisted = false;
  std::vector<std::string> m_removed;
  std::string m_strTarget;  // where Commit moves it (the link's destination for a link)
  std::string m_strReason;
};

// "cannot <verb> '<path>': <strerror(nErrno)>".
std::string FileFailure(const char* pszVerb, const std::string& strPath, int nErrno);

}  // namespace zdx
