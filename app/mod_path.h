// Splitting the window's path texts into folder and base name, the way the output names are built.
// The separator is '/'; a leading separator is kept, because on this platform it makes a path
// absolute rather than drive-relative.
#pragma once

#include <QString>

namespace zdx {

enum class EPathKind {
  kBareName,           // "song.mp3": no separator, no ':', a '.'
  kFolderPath,         // "/music/": ends in the separator, longer than 3 characters
  kDrive,              // "C:/" or "C:"
  kFilePath,           // "/music/song.mp3": the last '.' after the last separator
  kExtensionlessPath,  // "/music/song", "/a.b/song"
  kOther,              // "song", "C:a.mp3": both operations give an empty text
};

EPathKind ClassifyPath(const QString& strPath);

// "/music/a.b.mp3" -> "a.b"; "/music/song" -> "song"; "a.mp3" -> "a"; folders and drives -> "".
QString GetPathBaseName(const QString& strPath);
// "/music/song.mp3" -> "/music"; "/music/" -> "/music"; bare names and drives unchanged.
QString GetPathFolder(const QString& strPath);

}  // namespace zdx
