/*
 * Turns AMR-NB frames into float samples for the output buffer through opencore-amrnb. Open checks
 * the magic, walks the file once for its length and then sets the reader to the first frame. Each
 * Run fills the free room with whole frames, calling DecodeNext when neither silence nor a held
 * frame is waiting. The two share m_nSilence and m_bHeld: silence for lost frames goes out before
 * the decoded frame that revealed the loss.
 */
#include "decoders/dec_amr.h"

#include <opencore-amrnb/interf_dec.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>

#include "core/last_error.h"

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
  m_wfx = PcmFormat(1, kAmrRate, 16);
  m_wfx.cbSize = 0;

  // Starting from the magic's size keeps the payload at 0, not negative, when seeking or telling
  // fails.
  int64_t nFileBytes = kAmrMagicBytes;
  if (fseeko(m_pFile, 0, SEEK_END) == 0)
    nFileBytes = std::max<int64_t>(ftello(m_pFile), nFileBytes);
  m_nPayloadBytes = nFileBytes - kAmrMagicBytes;
  // Frame sizes differ by mode and discontinuous transmission leaves pauses as tiny frames, so
  // only walking the frames gives the length.
  m_nFrames = CountAmrFrames(m_pFile, kAmrMagicBytes);
  m_nDurationMs = static_cast<int32_t>(std::min<int64_t>(m_nFrames * kAmrFrameMs, INT32_MAX));
  if (!m_reader.Begin(m_pFile, kAmrMagicBytes)) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  m_bOpened = true;
  SetLastErrorCode(EError::kOk);
  return true;
}

bool CDecAmr::DecodeNext() {
  int32_t nBytes = 0, nLost = 0;
  const uint8_t* pFrame = m_reader.Next(&nBytes, &nLost);
  if (!pFrame) return false;
  m_nFramesEnd = m_reader.Position();
  // The decoder is given no length, so bytes left from a longer earlier frame must not follow a
  // shorter one.
  std::memset(m_frame, 0, sizeof m_frame);
  std::memcpy(m_frame, pFrame, static_cast<size_t>(std::min<int32_t>(nBytes, sizeof m_frame)));
  Decoder_Interface_Decode(m_pAmrState, m_frame, m_pFrameOut, 0);
  // This frame shows the stream went on: the frames lost before it become silence.
  m_nPendingLost += nLost;
  NoteLost(m_nPendingLost, m_nPendingLost * kAmrFrameSamples);
  // Counted in frames, while NoteLost takes samples: 3 lost frames are noted as 480 samples and
  // add 3 here.
  m_nSilence += m_nPendingLost;
  m_nLostFrames += m_nPendingLost;
  m_nPendingLost = 0;
  m_bHeld = true;
  return true;
}

void CDecAmr::Run() {
  if (!m_bOpened) {
    Finish();
    return;
  }
  // Whole frames only: room for 1000 samples gives k = 6, so 960 are written.
  const int32_t k = std::min(m_pOut0->GetFree(), kBufferSamples) / kAmrFrameSamples;
  if (k <= 0) return;

  int32_t nFrames = 0;
  bool bEnd = false;
  while (nFrames < k) {
    float* pOut = m_samples + nFrames * kAmrFrameSamples;
    if (m_nSilence > 0) {
      std::fill(pOut, pOut + kAmrFrameSamples, 0.0f);
      --m_nSilence;
    } else if (m_bHeld) {
      for (int32_t i = 0; i < kAmrFrameSamples; ++i)
        pOut[i] = static_cast<float>(m_pFrameOut[i]) * 0.000030517578125f;
      m_bHeld = false;
    } else {
      if (!DecodeNext()) {
        bEnd = true;
        break;
      }
      // Nothing is written yet; the next pass takes the silence or the held frame.
      continue;
    }
    ++nFrames;
  }
  // Frames gathered before the end go out first; a later Run that gathers none finishes.
  if (nFrames == 0 && bEnd) {
    if (m_reader.CutShort()) {
      NoteEndedEarly(m_nFramesWritten, 0);
    } else if (m_nFramesEnd < kAmrMagicBytes + m_nPayloadBytes) {
      NoteLost(1, 0);  // damage at the very end: nothing after it shows how much it held
    }
    Finish();
    return;
  }
  WriteFrames(m_samples, nullptr, nFrames * kAmrFrameSamples);
}

int32_t CDecAmr::GetProgress() {
  if (m_nPayloadBytes <= 0) return 0;
  const double f = static_cast<double>(m_reader.Position() - kAmrMagicBytes) /
                   static_cast<double>(m_nPayloadBytes) * 100.0;
  return std::clamp(static_cast<int32_t>(f), 0, 100);
}

int64_t CDecAmr::AudioBytes() {
  Open();
  return m_bOpened ? m_nPayloadBytes : 0;
}

int32_t CDecAmr::GetDuration() {
  Open();
  return m_bOpened ? m_nDurationMs : 0;
}

}  // namespace zdx
