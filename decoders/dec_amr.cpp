#include "decoders/dec_amr.h"

#include <opencore-amrnb/interf_dec.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>

#include "core/last_error.h"
#include "formats/amr_frames.h"

namespace zdx {

CDecAmr::~CDecAmr() {
  if (m_pAmrState) Decoder_Interface_exit(m_pAmrState);
}

bool CDecAmr::Open() {
  bool bAnswer = false;
  if (!BeginOpen(EError::kInvalidHeader, bAnswer)) return bAnswer;
  m_pAmrState = Decoder_Interface_init();
  if (!m_pAmrState) {
    SetLastErrorCode(EError::kAmrInit);
    return false;
  }
  char magic[kAmrMagicBytes];
  if (std::fread(magic, 1, sizeof magic, m_pFile) != sizeof magic ||
      std::memcmp(magic, kAmrMagic, sizeof magic) != 0) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = 1;
  m_wfx.nSamplesPerSec = 8000;
  m_wfx.wBitsPerSample = 16;
  m_wfx.nBlockAlign = 2;
  m_wfx.nAvgBytesPerSec = 16000;
  m_wfx.cbSize = 0;

  int64_t nFileBytes = kAmrMagicBytes;
  if (fseeko(m_pFile, 0, SEEK_END) == 0)
    nFileBytes = std::max<int64_t>(ftello(m_pFile), nFileBytes);
  if (fseeko(m_pFile, kAmrMagicBytes, SEEK_SET) != 0) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  m_nPayloadBytes = static_cast<int32_t>(std::min<int64_t>(nFileBytes - kAmrMagicBytes, INT32_MAX));
  // 1.6 bytes per millisecond: 32-byte frames of 20 ms, the 12.2 kbit/s mode.
  m_nDurationMs = static_cast<int32_t>(std::min<int64_t>((nFileBytes * 10 - 60) / 16, INT32_MAX));
  m_nConsumedBytes = 0;
  m_bOpened = true;
  SetLastErrorCode(EError::kOk);
  return true;
}

bool CDecAmr::ReadFrame() {
  const int nHeader = std::fgetc(m_pFile);
  if (nHeader == EOF) return false;
  m_frame[0] = static_cast<uint8_t>(nHeader);
  // Bytes beyond this frame's size are zero, so nothing of an earlier frame reaches the codec.
  std::memset(m_frame + 1, 0, sizeof m_frame - 1);
  const size_t nWanted = static_cast<size_t>(kAmrFrameBytes[AmrFrameType(m_frame[0])]);
  const size_t nRead = std::fread(m_frame + 1, 1, nWanted, m_pFile);
  m_nConsumedBytes += static_cast<int32_t>(nRead) + 1;
  return nRead == nWanted;
}

void CDecAmr::Run() {
  if (!m_bOpened) {
    Finish();
    return;
  }
  const int32_t nFree = std::min(m_pOut0->GetFree(), kBufferSamples);
  const int32_t k = nFree / kAmrFrameSamples;
  if (k <= 0) return;

  int32_t nFrames = 0;
  bool bEnd = false;
  while (nFrames < k) {
    if (!ReadFrame()) {
      bEnd = true;
      break;
    }
    Decoder_Interface_Decode(m_pAmrState, m_frame, m_pFrameOut + nFrames * kAmrFrameSamples, 0);
    ++nFrames;
  }
  const int32_t n = nFrames * kAmrFrameSamples;
  if (n == 0 && bEnd) {
    Finish();
    return;
  }
  for (int32_t i = 0; i < n; ++i)
    m_samples[i] = static_cast<float>(m_pFrameOut[i]) * 0.000030517578125f;
  WriteFrames(m_samples, nullptr, n);
}

int32_t CDecAmr::GetProgress() {
  if (m_nPayloadBytes <= 0) return 0;
  const double f = static_cast<double>(m_nConsumedBytes) / m_nPayloadBytes * 100.0;
  return std::min(100, static_cast<int32_t>(f));
}

int32_t CDecAmr::GetDuration() {
  Open();
  return m_bOpened ? m_nDurationMs : 0;
}

}  // namespace zdx
