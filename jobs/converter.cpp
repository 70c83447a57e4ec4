#include "jobs/converter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "core/buffer.h"
#include "decoders/decoder.h"
#include "encoders/encoder.h"
#include "filters/play_filter.h"
#include "filters/resampler.h"
#include "filters/wav_filter.h"
#include "jobs/decode_ahead.h"
#include "jobs/mailbox.h"
#include "jobs/pipeline_stage.h"
#include "jobs/worker_queue.h"

namespace zdx {
namespace {

// Position reports wait until the play position has moved this far.
constexpr int64_t kPositionStepMs = 50;

// A conversion decodes on a second core when there is one; ZENDRAFIX_DECODE_AHEAD=0 keeps it, and
// the filters, on the worker (to compare, or on a machine shared with other work).
bool UseDecodeAhead() {
  const char* pszValue = std::getenv("ZENDRAFIX_DECODE_AHEAD");
  if (pszValue && std::strcmp(pszValue, "0") == 0) return false;
  return std::thread::hardware_concurrency() > 1;
}

// A conversion runs its filters (the resampler above all) on a core of their own when it decodes
// ahead; ZENDRAFIX_PIPELINE=0 keeps them on the worker with the encoder.
bool UsePipelineStage() {
  const char* pszValue = std::getenv("ZENDRAFIX_PIPELINE");
  if (pszValue && std::strcmp(pszValue, "0") == 0) return false;
  return UseDecodeAhead();
}

}  // namespace

bool CConverter::Owns(const SBlock* pBlock) const {
  if (m_pDecodeAhead && m_pDecodeAhead->Inner() == pBlock) return true;
  if (m_pStage && m_pStage->Owns(pBlock)) return true;
  return std::find(m_blocks.begin(), m_blocks.end(), pBlock) != m_blocks.end();
}

// Where the graph's blocks and buffers go: the system itself, or the stage in front of the encoder.
struct CConverter::SPlace {
  CConverter* pSystem;
  CPipelineStage* pStage;  // null: everything on the worker
  void Add(SBlock* pBlock) const {
    if (pStage)
      pStage->AdoptBlock(pBlock);
    else
      pSystem->AddBlock(pBlock);
  }
  SRingBuffer* NewBuffer() const {
    auto* pBuffer = new SRingBuffer(kBufferSamples);
    if (pStage)
      pStage->AdoptBuffer(pBuffer);
    else
      pSystem->AddBuffer(pBuffer);
    return pBuffer;
  }
};

void CConverter::BuildGraph() {
  // Reserved up front so that adding never throws: whatever was allocated is owned by the system
  // (or the stage) at once, and a failure part-way leaks nothing.
  m_blocks.reserve(5);
  m_buffers.reserve(8);
  // Playback keeps every block on the worker: its messages move the filters between passes, and
  // the device paces it anyway.
  if (!m_pJob->bPlayback && UsePipelineStage())
    BuildStaged();
  else
    BuildOnWorker();
}

void CConverter::BuildOnWorker() {
  CDecoder* pDecoder = m_pJob->pDecoder;
  if (!m_pJob->bPlayback && UseDecodeAhead()) pDecoder = DecodeAhead(pDecoder);
  const SPlace place{this, nullptr};
  SBuffer* pOut1 = nullptr;
  SBuffer* pOut0 = BuildChain(place, pDecoder, pOut1);
  ConnectEncoder(pOut0, pOut1);
}

void CConverter::BuildStaged() {
  // A conversion on two cores: the decoder (ahead on a third thread) and the filters run in a
  // stage in front of the encoder, which stays on the worker.
  auto pOwned = std::make_unique<CPipelineStage>(m_pJob->pEncoder->m_wfx.nChannels);
  m_pStage = pOwned.get();
  AddBlock(pOwned.release());
  const SPlace place{this, m_pStage};
  SBuffer* pTail1 = nullptr;
  SBuffer* pTail0 = BuildChain(place, DecodeAhead(m_pJob->pDecoder), pTail1);
  m_pStage->SetTail(pTail0, pTail1);
  const CPlayFilter* pProgress = m_pPlayFilter;
  m_pStage->SetProgressSource([pProgress] { return pProgress->GetProgress(); });
  m_pStage->m_pOut0 = NewOuterBuffer();
  if (pTail1) m_pStage->m_pOut1 = NewOuterBuffer();
  ConnectEncoder(m_pStage->m_pOut0, m_pStage->m_pOut1);
}

CDecoder* CConverter::DecodeAhead(CDecoder* pDecoder) {
  // The wrapper owns the decoder from here on (Owns() says so).
  auto pAhead = std::make_unique<CDecodeAhead>(pDecoder, m_pJob->nDurationMs);
  m_pDecodeAhead = pAhead.get();
  return pAhead.release();
}

SRingBuffer* CConverter::NewOuterBuffer() {
  auto* pBuffer = new SRingBuffer(kBufferSamples);
  AddBuffer(pBuffer);
  return pBuffer;
}

SBuffer* CConverter::BuildChain(const SPlace& place, CDecoder* pDecoder, SBuffer*& pLast1) {
  const WAVEFORMATEX& in = pDecoder->m_wfx;
  const WAVEFORMATEX& out = m_pJob->pEncoder->m_wfx;
  const bool bInStereo = in.nChannels != 1;
  const bool bOutStereo = out.nChannels != 1;

  place.Add(pDecoder);
  pDecoder->m_pOut0 = place.NewBuffer();
  if (bInStereo) pDecoder->m_pOut1 = place.NewBuffer();

  auto pPlayFilter =
      std::make_unique<CPlayFilter>(in, m_pJob->nSelectionBegin, m_pJob->nSelectionEnd,
                                    m_pJob->nStartPosition, m_pJob->nDurationMs, m_pJob->bPlayback);
  if (m_pJob->nSelectionBeginFrame >= 0)
    pPlayFilter->SetSelectionFrames(m_pJob->nSelectionBeginFrame, m_pJob->nSelectionEndFrame);
  pPlayFilter->m_pIn0 = pDecoder->m_pOut0;
  pPlayFilter->m_pIn1 = pDecoder->m_pOut1;
  pPlayFilter->m_pOut0 = place.NewBuffer();
  if (bInStereo) pPlayFilter->m_pOut1 = place.NewBuffer();
  m_pPlayFilter = pPlayFilter.get();
  place.Add(pPlayFilter.release());

  auto pWavFilter = std::make_unique<CWavFilter>(in, out.nChannels, m_pJob->nVolumePercent);
  pWavFilter->m_pIn0 = m_pPlayFilter->m_pOut0;
  pWavFilter->m_pIn1 = m_pPlayFilter->m_pOut1;
  pWavFilter->m_pOut0 = place.NewBuffer();
  if (bOutStereo) pWavFilter->m_pOut1 = place.NewBuffer();
  m_pWavFilter = pWavFilter.get();
  place.Add(pWavFilter.release());

  SBuffer* pLast0 = m_pWavFilter->m_pOut0;
  pLast1 = m_pWavFilter->m_pOut1;
  if (in.nSamplesPerSec != out.nSamplesPerSec) {
    auto pResampler =
        std::make_unique<CResampler>(static_cast<int32_t>(in.nSamplesPerSec),
                                     static_cast<int32_t>(out.nSamplesPerSec), bOutStereo);
    pResampler->m_pIn0 = pLast0;
    pResampler->m_pIn1 = pLast1;
    pResampler->m_pOut0 = pLast0 = place.NewBuffer();
    if (bOutStereo) pResampler->m_pOut1 = pLast1 = place.NewBuffer();
    place.Add(pResampler.release());
  }
  return pLast0;
}

void CConverter::ConnectEncoder(SBuffer* pIn0, SBuffer* pIn1) {
  CEncoder* pEncoder = m_pJob->pEncoder;
  pEncoder->m_pIn0 = pIn0;
  pEncoder->m_pIn1 = pEncoder->m_wfx.nChannels != 1 ? pIn1 : nullptr;
  AddBlock(pEncoder);
}

bool CConverter::HandleMessage(const SWorkerMessage& msg) {
  if (msg.nMsg == WM_CONV_STOP) return false;
  // A conversion keeps the settings it started with.
  if (!m_pJob->bPlayback) return true;
  CEncoder* pSink = m_pJob->pEncoder;
  const int32_t nValue = static_cast<int32_t>(msg.lParam);
  switch (msg.nMsg) {
    case WM_CONV_VOLUME:
      m_pWavFilter->m_fGain = static_cast<float>(nValue) * 0.01f;
      break;
    case WM_CONV_SELECTION_BEGIN:
      m_pPlayFilter->SetSelectionBegin(nValue);
      pSink->PositionMoved();
      break;
    case WM_CONV_SELECTION_END:
      m_pPlayFilter->SetSelectionEnd(nValue);
      break;
    case WM_CONV_SEEK:
      if (nValue < 0) break;
      m_pPlayFilter->m_nPosition = m_pPlayFilter->Frames(nValue);
      pSink->PositionMoved();
      break;
    default:
      break;
  }
  return true;
}

void CConverter::Run() {
  const bool bPlayback = m_pJob->bPlayback;
  CMailbox* pNotify = m_pJob->pNotify;
  int64_t nLastPosition = -1;
  int32_t nLastPercent = -1;
  SWorkerMessage msg;
  for (;;) {
    while (m_pJob->pQueue->TryTake(msg)) {
      if (!HandleMessage(msg)) {
        m_nState = STATE_STOPPED;
        return;
      }
    }

    const bool bActive = RunPass();

    if (bPlayback) {
      const int64_t nPosition = pNotify->Send(WM_CONV_GET_POSITION, 0, 0);
      if (std::llabs(nPosition - nLastPosition) >= kPositionStepMs) {
        nLastPosition = nPosition;
        pNotify->Send(WM_CONV_PROGRESS, 0, nPosition);
      }
    } else {
      // With a stage, the figure is the play filter's as of the chunk the encoder is being fed.
      const int32_t nPercent = m_pStage ? m_pStage->GetProgress() : m_pPlayFilter->GetProgress();
      if (nPercent != nLastPercent) {
        nLastPercent = nPercent;
        pNotify->Send(WM_CONV_PROGRESS, 1, nPercent);
      }
    }

    if (m_nState != STATE_RUNNING) return;
    if (!bActive) {
      m_nState = STATE_FINISHED;
      return;
    }
  }
}

unsigned ConverterThreadProc(CConvertJob* pJob) {
  const std::shared_ptr<std::atomic<bool>> pFinished = pJob->pFinished;
  CMailbox* pNotify = pJob->pNotify;
  CDecoder* pDecoder = pJob->pDecoder;
  CEncoder* pEncoder = pJob->pEncoder;
  const bool bPlayback = pJob->bPlayback;
  // The queue was made by the control and travels with the job, so posts made before this point
  // are already waiting; the release only tells the control that the worker has taken over.
  pJob->hReady.release();
  std::optional<CConverter> converter(std::in_place, pJob);
  std::optional<CErrorScope> errors(std::in_place, pJob->pError.get());
  int64_t nOk = 1;
  try {
    converter->BuildGraph();
    converter->Execute();
  } catch (const SResetError&) {
    nOk = 0;
  } catch (const std::exception&) {
    // Out of memory while building or running: ends like a failed reset.
    nOk = 0;
  }
  // Every block has stopped (helper threads joined) after a run that got past its reset.
  if (nOk) pJob->pResult->damage = pDecoder->Damage();
  pJob->pResult->nRate = static_cast<int32_t>(pDecoder->m_wfx.nSamplesPerSec);
  int64_t wParam = 0;
  if (!bPlayback && pEncoder->HasWriteError()) wParam |= kDoneWriteError;
  if (!bPlayback && pEncoder->HasOutputFailed()) wParam |= kDoneOutputFailed;
  // A header that promised audio over a body that gave none (a damaged or misread file) must not
  // pass for a conversion of a silent file. A header that promised nothing converts to nothing.
  const CPlayFilter* pPlayFilter = converter->m_pPlayFilter;
  if (nOk && !bPlayback && converter->m_nState == STATE_FINISHED && pPlayFilter &&
      pPlayFilter->InputFrames() == 0 && pPlayFilter->m_nDurationMs > 0)
    wParam |= kDoneNoAudio;
  if (!converter->Owns(pDecoder)) delete pDecoder;
  if (!converter->Owns(pEncoder)) delete pEncoder;
  // A conversion's files are closed (every block deleted) before the end is reported: the control
  // then moves the output into place, and a host that opens it on the end event finds it complete.
  // A playback keeps its player until the end is answered, as the control may still call it.
  if (!bPlayback) converter.reset();
  errors.reset();  // the control reads the record once it has the end
  pNotify->Send(WM_CONV_DONE, wParam, nOk);
  delete pJob;
  converter.reset();
  pFinished->store(true, std::memory_order_release);
  return 0;
}

}  // namespace zdx
