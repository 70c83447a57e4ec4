/*
 * Works out the application's paths and finds out by trying whether they can be used:
 * FolderWriteProblem creates a temporary file, MakeFolder creates the directory, and both return
 * an empty text for success. GetPreviewScratchFile builds on them and tests the work folder anew
 * on each call, so its answer can change when the folder does.
 */
#include "app/known_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zdx {
namespace {

QString Reason(int nErrno) {
  return QString::fromLocal8Bit(std::strerror(nErrno));
}

}  // namespace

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
  const QString strName = QStringLiteral("/tmp.mp3");
  if (FolderWriteProblem(GetWorkFolder()).isEmpty()) return GetWorkFolder() + strName;
  const QString strCache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/Tallowmere");
  MakeFolder(strCache);
  return strCache + strName;
}

QString GetPreviewSourceScratchFile() {
  QString strFile = GetPreviewScratchFile();
  // Cuts ".mp3", so this relies on the scratch file's extension having four characters with its
  // dot.
  strFile.chop(4);
  return strFile + QStringLiteral(".wav");
}

bool EnsureWorkFolder() {
  // Without a documents folder the work folder's path would be "/Rododiv IV3", in the file system
  // root.
  if (GetDocumentsFolder().isEmpty()) return false;
  return MakeFolder(GetWorkFolder()).isEmpty();
}

QString FolderWriteProblem(const QString& strFolder) {
  if (strFolder.isEmpty()) return QStringLiteral("no folder given");
  const QByteArray probe = QFile::encodeName(strFolder + QStringLiteral("/.tallowmere-XXXXXX"));
  // mkostemp writes the name it picked over the six X's, so it needs a buffer it may change;
  // unlink then uses that name.
  std::string strProbe = probe.toStdString();
  const int fd = mkostemp(strProbe.data(), O_CLOEXEC);
  if (fd < 0) return Reason(errno);
  close(fd);
  unlink(strProbe.c_str());
  return QString();
}

QString MakeFolder(const QString& strFolder) {
  if (strFolder.isEmpty()) return QStringLiteral("no folder given");
  std::error_code error;
  const std::filesystem::path path(QFile::encodeName(strFolder).toStdString());
  std::filesystem::create_directories(path, error);
  // The outcome decides, not the return value of create_directories, which is false for a folder
  // that was already there.
  if (std::filesystem::is_directory(path)) return QString();
  return error ? QString::fromLocal8Bit(error.message().c_str())
               : Reason(ENOTDIR);  // a file stands where the folder should be
}

}  // namespace zdx
