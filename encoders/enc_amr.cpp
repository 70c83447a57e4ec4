/*
 * Encodes mono samples as AMR-NB frames behind the format's magic bytes. Open() writes the magic,
 * Run() codes whole frames and writes each at once, so Stop() only flushes the file.
 */
#include "encoders/enc_amr.h"

#include <opencore-amrnb/interf_enc.h>

#include <algorithm>

#include "core/last_error.h"
#include "core/pcm.h"

namespace zdx {

CEncAmr::~CEncAmr() {
  if (m_pAmrState) Encoder_Interface_exit(m_pAmrState);
}

bool CEncAmr::Open(const AmrSettings& settings) {
  if (!OpenOutput()) return false;
  if (settings.nMode < 0 || settings.nMode > kAmrMaxMode) {
    SetLastErrorCode(EError::kEncodingParameters);
    return false;
  }
  m_nMode = settings.nMode;
  m_wfx = PcmFormat(1, 8000, 16);
  m_pAmrState = Encoder_Interface_init(settings.bDTX ? 1 : 0);
  if (!m_pAmrState) {
    SetLastErrorCode(EError::kAmrInit);
    return false;
  }
  WriteBytes(kAmrMagic, kAmrMagicBytes);
  if (HasWriteError()) return false;
  SetLastErrorCode(EError::kOk);
  return true;
}

void CEncAmr::Run() {
  const int32_t nAvail = FramesToEncode(kAmrFrameSamples);
  if (nAvail == 0) return;
  // With frames of 160 samples, 500 available ones give 3 frames, so 480 are read.
  const int32_t n = nAvail / kAmrFrameSamples * kAmrFrameSamples;
  ReadFrames(m_samples, nullptr, n);
  for (int32_t nFrame = 0; nFrame < n; nFrame += kAmrFrameSamples) {
    for (int32_t i = 0; i < kAmrFrameSamples; ++i)
      m_speech[i] = FloatToPcm16(m_samples[nFrame + i]);
    // The largest frame, at mode 7, is one header byte plus 244 bits in 31 bytes, which fills the
    // 32 bytes of m_frame exactly.
    const int nBytes =
        Encoder_Interface_Encode(m_pAmrState, static_cast<Mode>(m_nMode), m_speech, m_frame, 0);
    if (nBytes > 0) WriteBytes(m_frame, static_cast<size_t>(nBytes));
  }
}

void CEncAmr::Stop() {
  FlushFile();
}

}  // namespace zdx
