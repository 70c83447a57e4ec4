/*
 * Turns error codes into messages and records the latest one in two places. A setter first fills
 * the record of the innermost scope open on the calling thread, if there is one, then replaces the
 * process-wide pair under g_lock. The getters read that pair under the same lock. Message lookup
 * is a plain array index, which a compile-time check of the table makes possible.
 */
#include "core/last_error.h"

#include <mutex>

namespace zdx {
namespace {

struct SErrorText {
  EError code;
  const char* pszText;
};

// The one table of messages; nothing else in the library spells them.
constexpr SErrorText kErrorTexts[] = {
    {EError::kOk, "Operation completed successfully."},
    {EError::kInputFile, "Cannot access input file."},
    {EError::kOutputFile, "Cannot access output file."},
    {EError::kInvalidHeader, "Input file has invalid or unrecognizable header."},
    {EError::kBusy, "Cannot change paramters while another conversion is in progress."},
    {EError::kNoDecoder, "Unable to determine decoder for input file."},
    {EError::kNoEncoder, "Unable to determine encoder for output file."},
    {EError::kDecoderNotAssigned,
     "Decoder not initialized properly (it was not assigned to encoder)."},
    {EError::kSourceFormat, "Conversion of source format is not possible."},
    {EError::kWrite, "Write error."},
    {EError::kEncodingParameters, "Invalid or unrecognized encoding parameters."},
    {EError::kInputNotSet, "Input file was not properly set."},
    {EError::kOutputNotSet, "Output file was not properly set."},
    {EError::kAcmInit, "Unable to initialize ACM."},
    {EError::kConversionImpossible, "Conversion is not possible."},
    {EError::kWmaInit, "Unable to initialize WMA system."},
    {EError::kAacInit, "Unable to initialize AAC system."},
    {EError::kMp3Init, "Unable to initialize MP3 system."},
    {EError::kSmafLibraryMissing, "Dynamic-link library wscma5.dll was not found."},
    {EError::kSmafConverterMissing, "Dynamic-link library CnvMA5SMAF.dll was not found."},
    {EError::kSmafLibraryCorrupt, "Library wscma5.dll is corrupted."},
    {EError::kUndetermined, "Undetermined error."},
    {EError::kPlaybackFormat, "Invalid playback format."},
    {EError::kWaveOut, "Unable to initialize wave-out system:\n"},
    {EError::kInputChannels,
     "Invalid number of channels for input file.\nThe control supports mono and stereo files "
     "only."},
    {EError::kOutputChannels,
     "Invalid number of channels for output file.\nThe control supports mono and stereo files "
     "only."},
    {EError::kUnrecognized, "Unrecognized error."},
    {EError::kConverterProgram, "Unable to run Converter.exe."},
    {EError::kMmfDecoderInit, "Unable to initialize MMF decoder."},
    {EError::kAmrInit, "Unable to initialize AMR system."},
    {EError::kDamagedInput, "Input file is damaged."},
    {EError::kCueSheet, "The cue sheet of the input cannot be used."},
};

// Every code has its text, at the index of its number, so a lookup is an index.
constexpr bool CoversEveryCode() {
  // nIndex counts the entries while checking that each number equals its position, so a gap, a
  // duplicate or a swapped pair stops the build. The final comparison catches codes missing from
  // the end.
  int nIndex = 0;
  for (const SErrorText& entry : kErrorTexts)
    if (ErrorNumber(entry.code) != nIndex++ || !entry.pszText) return false;
  return nIndex == kErrorCodeCount;
}
static_assert(CoversEveryCode(), "kErrorTexts must list every EError in order of its number");

// Host and worker threads both write the pair; the lock keeps code and text together.
std::mutex g_lock;
// Both start as kOk, so a host that asks before any error was set reads the success message.
EError g_nLastError = EError::kOk;
std::string g_strLastErrorDesc = kErrorTexts[0].pszText;

// The record of the scope open on this thread, if any.
thread_local SErrorRecord* t_pRecord = nullptr;

}  // namespace

SErrorRecord::SErrorRecord() : strDesc(kErrorTexts[0].pszText) {}

// The previous record is remembered before this one takes its place, which is what lets scopes
// nest. The record is not owned and must outlive the scope.
CErrorScope::CErrorScope(SErrorRecord* pRecord) : m_pPrevious(t_pRecord) {
  t_pRecord = pRecord;
}

// Restores the record of the enclosing scope, so scopes must close on the thread that opened them,
// in reverse order.
CErrorScope::~CErrorScope() {
  t_pRecord = m_pPrevious;
}

const char* GetErrorText(EError code) {
  const int32_t nNumber = ErrorNumber(code);
  // Codes may arrive as any integer cast to EError, so the range is checked before the number
  // indexes the table.
  if (nNumber < 0 || nNumber >= kErrorCodeCount) return nullptr;
  return kErrorTexts[nNumber].pszText;
}

void SetLastErrorCode(EError code, const std::string& strDetail) {
  // After this line the lookup below cannot return null, which std::string could not be built
  // from.
  if (!GetErrorText(code)) code = EError::kUnrecognized;
  std::string strText = std::string(GetErrorText(code)) + strDetail;
  // The pointer is thread_local, so the record is filled before the lock is taken.
  if (t_pRecord) {
    t_pRecord->code = code;
    t_pRecord->strDesc = strText;
    // A detail on a line of its own is a reason that stands alone; one that continues the code's
    // sentence is not.
    t_pRecord->strReason = !strDetail.empty() && strDetail[0] == '\n' ? strDetail.substr(1) : "";
  }
  // Only the shared pair needs the lock; the text was already composed outside it, and moving it
  // in keeps the locked section short.
  std::lock_guard<std::mutex> guard(g_lock);
  g_nLastError = code;
  g_strLastErrorDesc = std::move(strText);
}

// Copies the record as it stands, strReason included, into the open scope; the process-wide pair
// has no place for the reason and takes only code and text.
void SetLastError(const SErrorRecord& record) {
  if (t_pRecord) *t_pRecord = record;
  std::lock_guard<std::mutex> guard(g_lock);
  g_nLastError = record.code;
  g_strLastErrorDesc = record.strDesc;
}

void SetLastErrorCode(EError code) {
  SetLastErrorCode(code, std::string());
}

EError GetLastErrorCode() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_nLastError;
}

std::string GetLastErrorDesc() {
  // The string is copied while the lock is held, so a setter on another thread cannot change it
  // midway.
  std::lock_guard<std::mutex> guard(g_lock);
  return g_strLastErrorDesc;
}

}  // namespace zdx
