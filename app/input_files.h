// The files the window converts, as the user names them: files are checked by their contents when
// they are chosen, so what is no audio is refused at once with the reason; a folder stands for the
// audio files in it (not its sub-folders), in name order with numbers by their value.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "app/quillon_host.h"

namespace zdx {

struct SInputFile {
  QString strPath;
  SInputDescription description;
  int64_t nTagBytes = 0;  // what its tags add to the MP3
};

struct SInputScan {
  std::vector<SInputFile> files;
  // One line per refused name, "photo.jpg: <why>"; files in a folder that are no audio are only
  // counted.
  QStringList refused;
  int nSkippedInFolders = 0;
  // What the window says about the refused and skipped names; empty when there are none.
  QString Problems() const;
};

// probe is the control the files are opened with (its input file changes).
SInputScan ScanInputs(const QStringList& paths, CQuillonHost& probe);

// The order of a folder's files: "track2" before "track10", letters without regard to case.
bool NameOrderLess(const QString& a, const QString& b);

// "MP3, 44100 Hz, stereo, 128 kbit/s, 3:21".
QString DescribeInputFile(const SInputFile& file);

}  // namespace zdx
