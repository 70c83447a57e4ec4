/*
 * Two ways of feeding PCM through the block graph. The decoder class takes its format from the
 * shared switch in Open, then each Run asks the switch for the frames at the current write
 * position, which also drives progress and the end of the stream. The loader goes the other way:
 * it builds a short chain around a file's decoder, executes it on the calling thread and moves the
 * recorded clip out.
 */
#include "jobs/ab_decoder.h"

#include <algorithm>

#include "core/buffer.h"
#include "filters/resampler.h"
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
  // Stereo at 44100 Hz gives 2 * 2 = 4 bytes a frame and 176400 bytes a second.
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  m_bOpenTried = m_bOpened = true;
  SetLastErrorCode(EError::kOk);
  return true;
}

void CAbDecoder::Run() {
  // Asking for no more than FreeFrames() keeps the rendered block within what the outputs can
  // take.
  const int32_t n = m_pSwitch->Render(m_nFramesWritten, m_left, m_right, FreeFrames());
  if (n > 0) WriteFrames(m_left, m_right, n);
  if (m_nFramesWritten >= m_pSwitch->Frames()) Finish();
}

int32_t CAbDecoder::GetProgress() {
  const int64_t nFrames = m_pSwitch->Frames();
  // Multiplying first keeps the fraction: frame 1 of 3 gives 33, not 0. An empty stream counts as
  // complete, which also avoids dividing by zero.
  return nFrames > 0 ? static_cast<int32_t>(m_nFramesWritten * 100 / nFrames) : 100;
}

int32_t CAbDecoder::GetDuration() {
  return static_cast<int32_t>(m_pSwitch->Frames() * 1000 / m_pSwitch->SamplesPerSec());
}

bool DecodeToClip(const std::string& strPath, SPcmClip& clip, int32_t nToRate) {
  SInputChoice choice = ChooseInputFormat(strPath.c_str());
  if (!choice.pFormat) {
    SetNoInputFormatError(choice, strPath.c_str());
    return false;
  }
  std::unique_ptr<CDecoder> pDecoder = MakeDecoder(choice, strPath.c_str());
  if (!pDecoder || !pDecoder->Open()) return false;
  const WAVEFORMATEX in = pDecoder->m_wfx;
  WAVEFORMATEX out = in;
  if (nToRate > 0) out.nSamplesPerSec = static_cast<uint32_t>(nToRate);
  const bool bResample = out.nSamplesPerSec != in.nSamplesPerSec;
  // The zero test comes first, so the ratio never divides by zero.
  if (bResample && (in.nSamplesPerSec == 0 ||
                    !CResampler::IsRatioSupported(static_cast<double>(out.nSamplesPerSec) /
                                                  static_cast<double>(in.nSamplesPerSec)))) {
    SetLastErrorCode(EError::kConversionImpossible);
    return false;
  }
  auto pRecorder = std::make_unique<CClipRecorder>();
  if (!pRecorder->Open(out)) return false;

  // decoder -> (resampler ->) recorder, run here to the end.
  SSystem system;
  const bool bStereo = in.nChannels == 2;
  const auto NewBuffer = [&system] {
    auto* pBuffer = new SRingBuffer(kBufferSamples);
    system.AddBuffer(pBuffer);
    return pBuffer;
  };
  pDecoder->m_pOut0 = NewBuffer();
  if (bStereo) pDecoder->m_pOut1 = NewBuffer();
  SBuffer* pLast0 = pDecoder->m_pOut0;
  SBuffer* pLast1 = pDecoder->m_pOut1;
  // Ownership passes to the system below, so this plain pointer is valid only while system lives.
  CClipRecorder* pKept = pRecorder.get();
  system.AddBlock(pDecoder.release());
  if (bResample) {
    auto* pResampler = new CResampler(static_cast<int32_t>(in.nSamplesPerSec),
                                      static_cast<int32_t>(out.nSamplesPerSec), bStereo);
    // The inputs must be taken before pLast0 and pLast1 move on to the resampler's own outputs.
    pResampler->m_pIn0 = pLast0;
    pResampler->m_pIn1 = pLast1;
    pResampler->m_pOut0 = pLast0 = NewBuffer();
    if (bStereo) pResampler->m_pOut1 = pLast1 = NewBuffer();
    system.AddBlock(pResampler);
  }
  pKept->m_pIn0 = pLast0;
  pKept->m_pIn1 = pLast1;
  system.AddBlock(pRecorder.release());
  try {
    system.Execute();
  } catch (const SResetError&) {
    SetLastErrorCode(EError::kUndetermined);
    return false;
  }
  // The only write to clip, so a failed call leaves the caller's clip as it was.
  clip = std::move(pKept->Clip());
  SetLastErrorCode(EError::kOk);
  return true;
}

}  // namespace zdx
