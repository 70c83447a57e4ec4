/*
 * Carries float samples from one or two input buffers to an encoder, and the encoder's bytes to
 * its output file. FramesToEncode() settles how many frames the inputs can give together, and
 * ReadFrames() takes that count from each. WriteBytes() and FlushFile() pass failures to
 * NoteWriteError(), which records only the first.
 */
#include "encoders/encoder.h"

#include <algorithm>
#include <cerrno>

#include "core/last_error.h"

namespace zdx {

CEncoder::~CEncoder() {
  if (m_pFile) std::fclose(m_pFile);
}

bool CEncoder::OpenOutput() {
  if (m_strFileName.empty()) {
    SetLastErrorCode(EError::kOutputFile);
    return false;
  }
  m_pFile = m_output.Create(m_strFileName, m_bWriteAside);
  if (!m_pFile) {
    SetLastErrorCode(EError::kOutputFile);
    return false;
  }
  SetLastErrorCode(EError::kOk);
  return true;
}

void CEncoder::Reset() {
  if (!m_pIn0 || m_pIn0->m_nState != STATE_READY) return;
  // Mono drops the second input, and the null pointer then tells the other methods to use one
  // channel. Stereo stays unreset until both inputs are STATE_READY.
  if (m_wfx.nChannels == 1)
    m_pIn1 = nullptr;
  else if (!m_pIn1 || m_pIn1->m_nState != STATE_READY)
    return;
  for (SBuffer* pIn : {m_pIn0, m_pIn1}) {
    if (!pIn) continue;
    pIn->GetPending(this) = 0;
    pIn->m_pSlowest = this;
  }
  m_nState = STATE_READY;
}

// A count below nMinimum is left pending, not consumed: with nMinimum 100 and 60 frames waiting
// the answer is 0, and the state turns STATE_FINISHED only if an input has ended.
int32_t CEncoder::FramesToEncode(int32_t nMinimum, int32_t nLimit) {
  const int32_t n = std::min(PendingFrames(), nLimit);
  if (n >= nMinimum) return n;
  if (InputEnded()) m_nState = STATE_FINISHED;
  return 0;
}

int32_t CEncoder::PendingFrames() {
  int32_t n = m_pIn0->GetPending(this);
  if (m_pIn1) n = std::min(n, m_pIn1->GetPending(this));
  return n;
}

bool CEncoder::InputEnded() const {
  return m_pIn0->m_nState != STATE_LIVE || (m_pIn1 && m_pIn1->m_nState != STATE_LIVE);
}

void CEncoder::ReadFrames(float* pLeft, float* pRight, int32_t n) {
  if (n <= 0) return;
  m_pIn0->Load(m_pIn0->Read(n, this), pLeft, n);
  if (m_pIn1) m_pIn1->Load(m_pIn1->Read(n, this), pRight, n);
}

size_t CEncoder::WriteBytes(const void* pData, size_t nBytes) {
  if (nBytes == 0) return 0;
  // Without an open file nothing counts as written, so the call ends as a write error.
  const size_t nWritten = m_pFile ? std::fwrite(pData, 1, nBytes, m_pFile) : 0;
  if (nWritten != nBytes) NoteWriteError();
  return nWritten;
}

void CEncoder::FlushFile() {
  if (m_pFile && (std::fflush(m_pFile) != 0 || std::ferror(m_pFile))) NoteWriteError();
}

void CEncoder::NoteWriteError() {
  const int nErrno = errno;  // the failed call's, before anything else can change it
  if (m_bWriteError) return;
  m_bWriteError = true;
  // The first failure ends the job: with the disk full, every later write would fail the same way.
  if (m_nState == STATE_RUNNING) m_nState = STATE_STOPPED;
  if (nErrno != 0)
    SetLastErrorCode(EError::kWrite, "\n" + FileFailure("write", m_strFileName, nErrno));
  else
    SetLastErrorCode(EError::kWrite);
}

}  // namespace zdx
