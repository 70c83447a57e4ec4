#include "app/known_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace zdx {

QString GetSpecialFolderPath(int nFolderId) {
  if (nFolderId != kSpecialFolderDocuments) return QString();
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString GetDocumentsFolder() {
  return GetSpecialFolderPath(kSpecialFolderDocuments);
}

QString GetWorkFolder() {
  return GetDocumentsFolder() + QStringLiteral("/Rododiv IV3");
}

QString GetPreviewScratchFile() {
  return GetWorkFolder() + QStringLiteral("/tmp.mp3");
}

bool EnsureWorkFolder() {
  if (GetDocumentsFolder().isEmpty()) return false;
  return QDir().mkpath(GetWorkFolder());
}

}  // namespace zdx
