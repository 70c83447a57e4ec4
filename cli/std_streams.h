// "-" as a file of the single form: standard input as INPUT, standard output as OUTPUT. The
// library opens its files by name and its readers seek, so standard input is handed to it as a
// file, and standard output by the name the system gives it.
#pragma once

#include <string>

#include "zendrafix/quillon.h"

namespace zdx::cli {

class CInterrupts;

// The name that stands for standard input or output on a command line.
inline constexpr const char* kStdStream = "-";

// Standard input as a file the library can open. A regular file (`< x.mp3`) is read where it is;
// anything else (a pipe) is copied into a temporary file that never has a name, so that it goes on
// every exit, a killed process's too, and is opened through /proc/self/fd.
class CStdinFile {
 public:
  CStdinFile() = default;
  ~CStdinFile();
  CStdinFile(const CStdinFile&) = delete;
  CStdinFile& operator=(const CStdinFile&) = delete;

  // Reads standard input (until its end, or until a signal when interrupts is given); false with
  // strError set ("standard input is a terminal; ..."). A signal answers true with Path() empty.
  bool Open(const CInterrupts* pInterrupts, std::string& strError);
  // What the library opens.
  const std::string& Path() const { return m_strPath; }

 private:
  int m_fd = -1;
  std::string m_strNamed;  // a temporary file that has a name after all, removed at the end
  std::string m_strPath;
};

// Where "-" as OUTPUT writes for the library: standard output's path, or the real file behind it
// when it is one (`> o.mp3`, written as any file). Empty with strError set when it cannot be
// written as the format needs: a terminal, a pipe for a format whose file must be gone over again
// at its end (MP4, WMA, MMF), or no standard output at all.
std::string StdoutTarget(const SOutputFormat& format, bool& bRegularFile, std::string& strError);

// Whether the format can be written to a pipe, from start to end in one go.
bool Streams(const SOutputFormat& format);
// "wav, mp3, ... or amr": the formats that stream (or, false, those that need a file).
std::string StreamFormatNames(bool bStreaming);

// The text with the library's names of the streams ("'/proc/self/fd/3'") put as the user knows
// them ("standard input").
std::string ShownStreams(std::string strText, const std::string& strPath, const char* pszName);

}  // namespace zdx::cli
