// Where the application's files live: the user's documents folder, the "Rododiv IV3" folder in it
// (default output folder and home of the preview's scratch file).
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
// <documents>/Rododiv IV3/tmp.mp3: overwritten by every preview.
QString GetPreviewScratchFile();
// Creates the work folder (and the documents folder) when missing; false when that fails.
bool EnsureWorkFolder();

}  // namespace zdx
