// Where the application's files live: the user's documents folder, the "Rododiv IV3" folder in it
// (default output folder and home of the preview's scratch file), and the user's cache folder for
// the scratch file when the work folder cannot take it.
#pragma once

#include <QString>

namespace zdx {

inline constexpr int kSpecialFolderDocuments = 5;

// The path of a special folder by its numeric id; empty for an id this platform does not know or
// a location it cannot give.
QString GetSpecialFolderPath(int nFolderId);
QString GetDocumentsFolder();

// <documents>/Rododiv IV3, without a trailing separator.
QString GetWorkFolder();
// tmp.mp3, overwritten by every preview: in the work folder where a file can be written there,
// else in <cache>/Tallowmere.
QString GetPreviewScratchFile();
// tmp.wav beside it: the preview's span of the source as the encoder got it, the other side of
// the A/B switch.
QString GetPreviewSourceScratchFile();
// Creates the work folder (and the documents folder) when missing; false when that fails.
bool EnsureWorkFolder();

// Why files cannot be written into strFolder, found by creating (and removing) one there: "" when
// they can; else the system's reason, e.g. "Permission denied".
QString FolderWriteProblem(const QString& strFolder);
// Creates strFolder with its parents when missing: "" when it exists now, else why it cannot.
QString MakeFolder(const QString& strFolder);

}  // namespace zdx
