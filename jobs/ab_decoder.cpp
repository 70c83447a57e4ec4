#include "jobs/ab_decoder.h"

#include <algorithm>

#include "core/buffer.h"
#include "jobs/input_formats.h"

namespace zdx {

CAbDecoder::CAbDecoder(std::shared_ptr<CAbSwitch> pSwitch)
    : CDecoder(nullptr), m_pSwitch(std::move(pSwitch)) {}

bool CAbDecoder::Open() {
  m_wfx = WAVEFORMATEX{};
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = static_cast<uint16_t>(m_pSwitch->Channels());
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(m_pSwitch->SamplesPerSec());
  m_wfx.wBitsPerSample = 16;
  m_wfx.nBlockAlign = static_cast<uint16_t>(m_wfx.nChannels * 2);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  m_bOpenTried = m_bOpened = true;
  SetLastErrorCode(EError::kOk);
  return true;
}

void CAbDecoder::Run() {
  const int32_t n = m_pSwitch->Render(m_nFramesWritten, m_left, m_right, FreeFrames());
  if (n > 0) WriteFrames(m_left, m_right, n);
  if (m_nFramesWritten >= m_pSwitch->Frames()) Finish();
}

int32_t CAbDecoder::GetProgress() {
  const int64_t nFrames = m_pSwitch->Frames();
  return nFrames > 0 ? static_cast<int32_t>(m_nFramesWritten * 100 / nFrames) : 100;
}

int32_t CAbDecoder::GetDuration() {
  return static_cast<int32_t>(m_pSwitch->Frames() * 1000 / m_pSwitch->SamplesPerSec());
}

bool DecodeToClip(const std::string& strPath, SPcmClip& clip) {
  SInputChoice choice = ChooseInputFormat(strPath.c_str());
  if (!choice.pFormat) {
    SetNoInputFormatError(choice, strPath.c_str());
    return false;
  }
  std::unique_ptr<CDecoder> pDecoder = MakeDecoder(choice, strPath.c_str());
  if (!pDecoder || !pDecoder->Open()) return false;
  auto pRecorder = std::make_unique<CClipRecorder>();
  if (!pRecorder->Open(pDecoder->m_wfx)) return false;

  SSystem system;
  const bool bStereo = pDecoder->m_wfx.nChannels == 2;
  for (int nChannel = 0; nChannel < (bStereo ? 2 : 1); ++nChannel) {
    auto* pBuffer = new SRingBuffer(kBufferSamples);
    system.AddBuffer(pBuffer);
    (nChannel == 0 ? pDecoder->m_pOut0 : pDecoder->m_pOut1) = pBuffer;
    (nChannel == 0 ? pRecorder->m_pIn0 : pRecorder->m_pIn1) = pBuffer;
  }
  CClipRecorder* pKept = pRecorder.get();
  system.AddBlock(pDecoder.release());
  system.AddBlock(pRecorder.release());
  try {
    system.Execute();
  } catch (const SResetError&) {
    SetLastErrorCode(EError::kUndetermined);
    return false;
  }
  clip = std::move(pKept->Clip());
  SetLastErrorCode(EError::kOk);
  return true;
}

}  // namespace zdx
