/*
 * Sorts a path text into one kind, then cuts the base name or the folder out of it by that kind. A
 * scan finds the last separator, the last dot and a colon, and the kind tells which of those
 * positions can be used for the cut. Only the characters count: the disk is not asked.
 */
#include "app/mod_path.h"

namespace zdx {
namespace {

constexpr QChar kSeparator = u'/';

// -1 means not found, since 0 is a real position: the leading separator of "/music".
struct SPathScan {
  qsizetype nLastSeparator = -1;
  qsizetype nLastDot = -1;
  bool bColon = false;
};

SPathScan Scan(const QString& strPath) {
  SPathScan scan;
  for (qsizetype i = 0; i < strPath.size(); ++i) {
    const QChar c = strPath[i];
    if (c == kSeparator) scan.nLastSeparator = i;
    if (c == u'.') scan.nLastDot = i;
    if (c == u':') scan.bColon = true;
  }
  return scan;
}

}  // namespace

EPathKind ClassifyPath(const QString& strPath) {
  const SPathScan scan = Scan(strPath);
  const qsizetype nLength = strPath.size();
  const bool bSeparator = scan.nLastSeparator >= 0;
  const bool bDot = scan.nLastDot >= 0;
  if (!bSeparator && !scan.bColon && bDot) return EPathKind::kBareName;
  // The length test lets "C:/" through to the drive check, though it too ends in the separator.
  if (bSeparator && scan.nLastSeparator == nLength - 1 && nLength > 3)
    return EPathKind::kFolderPath;
  // The length is compared first, so a shorter text is not indexed past its end.
  if ((nLength == 3 && strPath[1] == u':' && strPath[2] == kSeparator) ||
      (nLength == 2 && strPath[1] == u':'))
    return EPathKind::kDrive;
  if (bSeparator && bDot && scan.nLastDot > scan.nLastSeparator) return EPathKind::kFilePath;
  if (bSeparator && (!bDot || scan.nLastDot < scan.nLastSeparator))
    return EPathKind::kExtensionlessPath;
  return EPathKind::kOther;
}

QString GetPathBaseName(const QString& strPath) {
  const SPathScan scan = Scan(strPath);
  switch (ClassifyPath(strPath)) {
    case EPathKind::kBareName:
      return strPath.left(scan.nLastDot);
    case EPathKind::kFilePath:
      // "/music/a.b.mp3" has its last separator at 6 and its last dot at 10: mid(7, 3) gives
      // "a.b".
      return strPath.mid(scan.nLastSeparator + 1, scan.nLastDot - scan.nLastSeparator - 1);
    case EPathKind::kExtensionlessPath:
      return strPath.mid(scan.nLastSeparator + 1);
    default:
      return QString();
  }
}

QString GetPathFolder(const QString& strPath) {
  const SPathScan scan = Scan(strPath);
  switch (ClassifyPath(strPath)) {
    case EPathKind::kFilePath:
    case EPathKind::kExtensionlessPath:
      return strPath.left(scan.nLastSeparator);
    case EPathKind::kFolderPath:
      return strPath.left(strPath.size() - 1);
    case EPathKind::kBareName:
    case EPathKind::kDrive:
      return strPath;
    default:
      return QString();
  }
}

}  // namespace zdx
