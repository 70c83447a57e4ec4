/*
 * Holds what the input formats share: the file handle, the once-only opening, the writing of float
 * frames to one or two outputs, and the record of damage. Reset takes the channel count from
 * m_wfx, so that must be filled in first. WriteFrames advances the frame count from which
 * NoteOggEnd later tells where a cut stream stopped.
 */
#include "decoders/decoder.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/last_error.h"
#include "formats/ogg_check.h"

namespace zdx {

CDecoder::~CDecoder() {
  if (m_pFile) std::fclose(m_pFile);
}

// Adding half the duration rounds to the nearest: 1,000,000 bytes over 60,000 ms give 8,030,000 /
// 60,000 = 133.
int32_t CDecoder::GetBitrate() {
  const int32_t nDurationMs = GetDuration();
  const int64_t nBytes = AudioBytes();
  if (nDurationMs <= 0 || nBytes <= 0) return 0;
  // bits per millisecond are kbit/s
  return static_cast<int32_t>(
      std::min<int64_t>((nBytes * 8 + nDurationMs / 2) / nDurationMs, INT32_MAX));
}

int64_t CDecoder::AudioBytes() {
  struct stat info {};
  if (!m_pFile || fstat(fileno(m_pFile), &info) != 0) return 0;
  return info.st_size;
}

void CDecoder::UseOpenedFile(FILE* pFile) {
  if (m_pFile) std::fclose(m_pFile);
  m_pFile = pFile;
}

bool CDecoder::Open() {
  if (m_strFileName.empty()) {
    SetLastErrorCode(EError::kInputFile);
    return false;
  }
  // A handle from UseOpenedFile is read from where it stands; nothing rewinds it here.
  if (!m_pFile) m_pFile = std::fopen(m_strFileName.c_str(), "rb");
  if (!m_pFile) {
    SetLastErrorCode(EError::kInputFile);
    return false;
  }
  SetLastErrorCode(EError::kOk);
  return true;
}

bool CDecoder::BeginOpen(EError repeatCode, bool& bAnswer) {
  if (m_bOpenTried) {
    SetLastErrorCode(m_bOpened ? EError::kOk : repeatCode);
    bAnswer = m_bOpened;
    return false;
  }
  // Marked before the attempt, so a failed open is remembered too and not retried.
  m_bOpenTried = true;
  m_bOpened = false;
  bAnswer = false;
  // The qualified name bypasses virtual dispatch, which would re-enter the concrete Open().
  return CDecoder::Open();
}

void CDecoder::Reset() {
  if (m_wfx.nChannels == 1) {
    // A null second output is what makes FreeFrames and WriteFrames work in mono.
    m_pOut1 = nullptr;
    if (!m_pOut0) return;
  } else if (!m_pOut0 || !m_pOut1) {
    return;
  }
  for (SBuffer* pOut : {m_pOut0, m_pOut1}) {
    if (!pOut) continue;
    if (pOut->m_nSize != kBufferSamples) pOut->m_nSize = kBufferSamples;
    pOut->m_nState = STATE_READY;
  }
  m_nState = STATE_READY;
}

int32_t CDecoder::FreeFrames() const {
  int32_t n = m_pOut0->GetFree();
  if (m_pOut1) n = std::min(n, m_pOut1->GetFree());
  return n;
}

// The caller keeps n within FreeFrames(); no limit is applied here.
void CDecoder::WriteFrames(const float* pLeft, const float* pRight, int32_t n) {
  if (n <= 0) return;
  m_pOut0->Store(m_pOut0->Write(n), pLeft, n);
  if (m_pOut1) m_pOut1->Store(m_pOut1->Write(n), pRight, n);
  m_nFramesWritten += n;
}

void CDecoder::NoteLost(int64_t nUnits, int64_t nSilenceFrames) {
  m_damage.nUnitsLost += std::max<int64_t>(nUnits, 0);
  m_damage.nSilenceFrames += std::max<int64_t>(nSilenceFrames, 0);
}

void CDecoder::NoteOggEnd() {
  const OggFileCheck check = CheckOggFile(m_pFile);
  // The libraries report the holes that a later page shows; the pages tell the rest.
  const int64_t nPages = std::max(check.nDamagedPages, check.nMissingPages);
  // Tops the count up instead of adding: 2 units already noted and 3 bad pages make 3, not 5.
  if (nPages > m_damage.nUnitsLost) NoteLost(nPages - m_damage.nUnitsLost, 0);
  if (check.bCut) NoteEndedEarly(m_nFramesWritten, 0);
}

void CDecoder::NoteEndedEarly(int64_t nEndFrame, int64_t nPromisedFrames) {
  // A promise of 0 skips this test, so such an ending is recorded wherever it falls.
  if (nPromisedFrames > 0 && nEndFrame >= nPromisedFrames) return;
  m_damage.bEndedEarly = true;
  m_damage.nEndFrame = nEndFrame;
  m_damage.nPromisedFrames = std::max<int64_t>(nPromisedFrames, 0);
}

void CDecoder::Finish() {
  if (m_pOut0) m_pOut0->m_nState = STATE_END;
  if (m_pOut1) m_pOut1->m_nState = STATE_END;
  m_nState = STATE_FINISHED;
}

}  // namespace zdx
