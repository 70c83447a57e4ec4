/*
 * Holds one error code and its text for the whole process, guarded by a mutex. Both setters end in
 * the two-argument one, which looks the text up in the table and stores the pair; each getter
 * copies out one half, holding the lock for its own call only.
 */
#include "engine/last_error.h"

#include <mutex>

namespace zdx {
namespace {

// The one table of messages; nothing else in the library spells them.
constexpr const char* kErrorTexts[kErrorCodeCount] = {
    "Operation completed successfully.",
    "Cannot access input file.",
    "Cannot access output file.",
    "Input file has invalid or unrecognizable header.",
    "Cannot change paramters while another conversion is in progress.",
    "Unable to determine decoder for input file.",
    "Unable to determine encoder for output file.",
    "Decoder not initialized properly (it was not assigned to encoder).",
    "Conversion of source format is not possible.",
    "Write error.",
    "Invalid or unrecognized encoding parameters.",
    "Input file was not properly set.",
    "Output file was not properly set.",
    "Unable to initialize ACM.",
    "Conversion is not possible.",
    "Unable to initialize WMA system.",
    "Unable to initialize AAC system.",
    "Unable to initialize MP3 system.",
    "Dynamic-link library wscma5.dll was not found.",
    "Dynamic-link library CnvMA5SMAF.dll was not found.",
    "Library wscma5.dll is corrupted.",
    "Undetermined error.",
    "Invalid playback format.",
    "Unable to initialize wave-out system:\n",
    "Invalid number of channels for input file.\nThe control supports mono and stereo files only.",
    "Invalid number of channels for output file.\nThe control supports mono and stereo files only.",
    "Unrecognized error.",
    "Unable to run Converter.exe.",
    "Unable to initialize MMF decoder.",
    "Unable to initialize AMR system.",
};

// Index of "Unrecognized error." in kErrorTexts; it has to follow that row if the table's order
// changes.
constexpr int kUnrecognizedError = 26;

// Host and worker threads both write the pair; the lock keeps code and text together.
std::mutex g_lock;
int g_nLastError = 0;
std::string g_strLastErrorDesc = kErrorTexts[0];

}  // namespace

const char* GetErrorText(int nCode) {
  if (nCode < 0 || nCode >= kErrorCodeCount) return nullptr;
  return kErrorTexts[nCode];
}

void SetLastErrorCode(int nCode, const std::string& strDetail) {
  // The lookup doubles as the range check, so -1 or 30 becomes 26 before it is used as an index.
  if (!GetErrorText(nCode)) nCode = kUnrecognizedError;
  // Built before locking: the lock stays short, and if an allocation throws, the previous pair is
  // untouched.
  std::string strText = std::string(kErrorTexts[nCode]) + strDetail;
  std::lock_guard<std::mutex> guard(g_lock);
  g_nLastError = nCode;
  g_strLastErrorDesc = std::move(strText);
}

void SetLastErrorCode(int nCode) { SetLastErrorCode(nCode, std::string()); }

int GetLastErrorCode() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_nLastError;
}

std::string GetLastErrorDesc() {
  std::lock_guard<std::mutex> guard(g_lock);
  // The copy is made before the guard unlocks, so a concurrent setter cannot change the string
  // midway.
  return g_strLastErrorDesc;
}

}  // namespace zdx
