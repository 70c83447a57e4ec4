#include "control/quillon.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "control/mailbox.h"
#include "control/worker_queue.h"
#include "decoders/dec_wma.h"
#include "decoders/decoder.h"
#include "encoders/enc_aac.h"
#include "encoders/enc_amr.h"
#include "encoders/enc_mmf.h"
#include "encoders/enc_mp3.h"
#include "encoders/enc_ogg.h"
#include "encoders/enc_wav.h"
#include "encoders/enc_wma.h"
#include "encoders/encoder.h"
#include "engine/converter.h"
#include "engine/decoder_factory.h"
#include "engine/last_error.h"
#include "engine/resampler.h"
#include "playback/player.h"

namespace zdx {
namespace {

constexpr int32_t kMinVolumePercent = 10;
constexpr int32_t kMaxVolumePercent = 500;

template <class T>
CEncoder* New(const char* pszOutputFile) {
  return new T(pszOutputFile);
}

// Whether both names lead to one file, also through links or other spellings; false when either
// does not exist.
bool SameFile(const std::string& strA, const std::string& strB) {
  if (strA.empty() || strB.empty()) return false;
  std::error_code error;
  return std::filesystem::equivalent(strA, strB, error) && !error;
}

}  // namespace

CQuillon::CQuillon()
    : m_pMailbox(std::make_unique<CMailbox>([this](uint32_t nMsg, int64_t wParam, int64_t lParam) {
        return HandleMessage(nMsg, wParam, lParam);
      })) {}

CQuillon::~CQuillon() {
  // The running worker is told to stop and answered until its end message arrives; it sends
  // nothing after that, so it can be joined with everything that is still finishing.
  m_bClosing = true;
  if (m_bBusy) PlayStop();
  while (m_bBusy) m_pMailbox->WaitMessages(-1);
  ReapWorkers(true);
}

void CQuillon::Connect(IQuillonEvents* pSink) {
  if (pSink && std::find(m_sinks.begin(), m_sinks.end(), pSink) == m_sinks.end())
    m_sinks.push_back(pSink);
}

void CQuillon::Disconnect(IQuillonEvents* pSink) {
  m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), pSink), m_sinks.end());
}

std::string CQuillon::LastErrorDesc() const {
  return GetLastErrorDesc();
}

int32_t CQuillon::LastErrorCode() const {
  return GetLastErrorCode();
}

void CQuillon::SetVolumePercent(int32_t nPercent) {
  m_nVolumePercent = std::clamp(nPercent, kMinVolumePercent, kMaxVolumePercent);
  if (m_bBusy) m_pQueue->Post(WM_CONV_VOLUME, m_nVolumePercent);
}

void CQuillon::SetSelectionBegin(int32_t nMs) {
  m_nSelectionBegin = nMs;
  if (m_bBusy) m_pQueue->Post(WM_CONV_SELECTION_BEGIN, nMs);
}

void CQuillon::SetSelectionEnd(int32_t nMs) {
  m_nSelectionEnd = nMs;
  if (m_bBusy) m_pQueue->Post(WM_CONV_SELECTION_END, nMs);
}

int32_t CQuillon::Duration() const {
  std::unique_ptr<CDecoder> pDecoder(CreateDecoder(m_strInputFile.c_str()));
  return pDecoder ? pDecoder->GetDuration() : 0;
}

bool CQuillon::CheckIdle() {
  if (!m_bBusy) return true;
  SetLastErrorCode(4);
  return false;
}

bool CQuillon::ConvertToWav(int32_t nSamplesPerSec, int16_t nChannels, int16_t wBitsPerSample) {
  WavSettings settings;
  settings.nSamplesPerSec = nSamplesPerSec;
  settings.nChannels = nChannels;
  settings.wBitsPerSample = wBitsPerSample;
  return StartConversion(&New<CEncWav>, &settings);
}

bool CQuillon::ConvertToMp3(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate,
                            bool bVBR) {
  Mp3Settings settings;
  settings.nSamplesPerSec = nSamplesPerSec;
  settings.nChannels = nChannels;
  settings.nBitrate = nBitrate;
  settings.bVBR = bVBR ? 1 : 0;
  return StartConversion(&New<CEncMp3>, &settings);
}

bool CQuillon::ConvertToOgg(int32_t nSamplesPerSec, int16_t nChannels, int32_t nQuality) {
  OggSettings settings;
  settings.nSamplesPerSec = nSamplesPerSec;
  settings.nChannels = nChannels;
  settings.nQuality = nQuality;
  return StartConversion(&New<CEncOgg>, &settings);
}

bool CQuillon::ConvertToAmr(int16_t nMode, int16_t bDTX) {
  AmrSettings settings;
  settings.nMode = nMode;
  settings.bDTX = bDTX != 0 ? 1 : 0;
  return StartConversion(&New<CEncAmr>, &settings);
}

bool CQuillon::ConvertToAac(int32_t nSamplesPerSec, int16_t nChannels, int32_t nQuality) {
  AacSettings settings;
  settings.nSamplesPerSec = nSamplesPerSec;
  settings.nChannels = nChannels;
  settings.nQuality = nQuality;
  return StartConversion([](const char* pszFile) { return new CEncAac(pszFile, false); },
                         &settings);
}

bool CQuillon::ConvertToMp4(int32_t nSamplesPerSec, int16_t nChannels, int32_t nQuality) {
  AacSettings settings;
  settings.nSamplesPerSec = nSamplesPerSec;
  settings.nChannels = nChannels;
  settings.nQuality = nQuality;
  return StartConversion([](const char* pszFile) { return new CEncAac(pszFile, true); }, &settings);
}

bool CQuillon::ConvertToWma(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate,
                            int16_t bVBR) {
  WmaSettings settings;
  settings.nSamplesPerSec = nSamplesPerSec;
  settings.nChannels = nChannels;
  settings.nBitrate = nBitrate;
  settings.bVBR = bVBR;
  return StartConversion(&New<CEncWma>, &settings);
}

bool CQuillon::ConvertToMmf(int32_t nSamplesPerSec, int16_t nChannels, int16_t bADPCM) {
  MmfSettings settings;
  settings.nSamplesPerSec = nSamplesPerSec;
  settings.nChannels = nChannels;
  settings.bADPCM = bADPCM;
  // The converter's complaint is raised on the host thread: the worker hands the text over through
  // the mailbox and waits while the host's handlers run, so the text can stay on its stack.
  CMailbox* pMailbox = m_pMailbox.get();
  return StartConversion(
      [this, pMailbox](const char* pszFile) {
        auto* pEncoder = new CEncMmf(pszFile);
        if (!m_strMmfConverterDir.empty()) pEncoder->m_strConverterDir = m_strMmfConverterDir;
        pEncoder->m_onConverterMessage = [pMailbox](const std::string& strText) {
          pMailbox->Send(WM_CONV_CONVERTER_MESSAGE, 0, reinterpret_cast<intptr_t>(&strText));
        };
        return pEncoder;
      },
      &settings);
}

bool CQuillon::CanDecodeWma() const {
  return CDecWma(nullptr).IsAvailable();
}

bool CQuillon::CanEncodeWma() const {
  return CEncWma(nullptr).IsAvailable();
}

bool CQuillon::CanEncodeMmf() const {
  CEncMmf encoder(nullptr);
  if (!m_strMmfConverterDir.empty()) encoder.m_strConverterDir = m_strMmfConverterDir;
  return encoder.IsAvailable();
}

bool CQuillon::StartConversion(const MakeEncoder& make, const void* pSettings) {
  if (!CheckIdle()) return false;
  m_pPlayer = nullptr;
  return StartJob(make(m_strOutputFile.c_str()), pSettings, nullptr);
}

bool CQuillon::PlayStart() {
  if (!CheckIdle()) return false;
  m_strLoopFile = m_strInputFile;
  m_pPlayer = new CPlayer();
  return StartJob(m_pPlayer, nullptr, nullptr);
}

bool CQuillon::StartJob(CEncoder* pSink, const void* pSettings, const std::string* pInputFile) {
  std::unique_ptr<CEncoder> pOwnedSink(pSink);
  const bool bPlayback = m_pPlayer != nullptr;
  // Unless the worker takes over, the control ends idle, with no pointer to the deleted player:
  // after a refusal as after an exception (out of memory, a throwing begin handler).
  struct SIdleUnlessStarted {
    CQuillon* pThis;
    bool bStarted = false;
    ~SIdleUnlessStarted() {
      if (bStarted) return;
      pThis->m_pPlayer = nullptr;
      pThis->m_bBusy = false;
      pThis->m_pQueue.reset();
    }
  } idle{this};
  auto Fail = [](int nCode) {
    if (nCode >= 0) SetLastErrorCode(nCode);
    return false;
  };
  ReapWorkers(false);
  if (pInputFile) m_strInputFile = *pInputFile;

  std::unique_ptr<CDecoder> pDecoder(CreateDecoder(m_strInputFile.c_str()));
  if (!pDecoder) return Fail(5);
  if (!pDecoder->Open()) return Fail(-1);
  // Opening the input itself for writing would truncate it before a single sample was read.
  if (SameFile(m_strInputFile, pSink->m_strFileName)) return Fail(2);
  if (bPlayback) {
    WAVEFORMATEX wfx = pDecoder->m_wfx;
    if (!pSink->Open(&wfx)) return Fail(-1);
  } else if (!pSink->Open(pSettings)) {
    return Fail(-1);
  }
  const WAVEFORMATEX& in = pDecoder->m_wfx;
  const WAVEFORMATEX& out = pSink->m_wfx;
  if (in.nChannels != 1 && in.nChannels != 2) return Fail(24);
  if (out.nChannels != 1 && out.nChannels != 2) return Fail(25);
  // The rate converter refuses extreme ratios; the job would only write an empty file.
  if (in.nSamplesPerSec != out.nSamplesPerSec &&
      !CResampler::IsRatioSupported(static_cast<float>(out.nSamplesPerSec) /
                                    static_cast<float>(in.nSamplesPerSec)))
    return Fail(14);

  auto pJob = std::make_unique<CConvertJob>();
  pJob->pNotify = m_pMailbox.get();
  pJob->pQueue = std::make_shared<CWorkerQueue>();
  pJob->nVolumePercent = m_nVolumePercent;
  pJob->nSelectionBegin = m_nSelectionBegin;
  pJob->nSelectionEnd = m_nSelectionEnd;
  pJob->nStartPosition = bPlayback ? m_nPlayPosition : 0;
  pJob->pFinished = std::make_shared<std::atomic<bool>>(false);
  m_workers.reserve(m_workers.size() + 1);

  // Busy from the begin event on: a start made by its handlers is refused, and what they post
  // waits in the queue for the worker.
  m_bCancelled = false;
  m_bBusy = true;
  m_pQueue = pJob->pQueue;
  if (bPlayback)
    FirePlayBegin();
  else
    FireConvertBegin();

  pJob->pDecoder = pDecoder.get();
  pJob->pEncoder = pOwnedSink.get();
  std::thread worker;
  try {
    worker = std::thread(ConverterThreadProc, pJob.get());
  } catch (const std::system_error&) {
    return Fail(26);
  }
  // The worker owns the job, the decoder and the sink from here on.
  idle.bStarted = true;
  pDecoder.release();
  pOwnedSink.release();
  CConvertJob* pStarted = pJob.release();
  m_workers.push_back({std::move(worker), pStarted->pFinished});
  // The job lives until its end message has been answered, which only this thread can do.
  pStarted->hReady.acquire();
  SetLastErrorCode(0);
  return true;
}

void CQuillon::PlayStop() {
  m_bCancelled = true;
  if (m_pPlayer) m_pPlayer->Halt();
  m_strLoopFile.clear();
  if (m_bBusy) m_pQueue->Post(WM_CONV_STOP, 0);
}

int32_t CQuillon::GetPlayPosition() const {
  if (!m_pPlayer) return 0;
  return std::max(m_nPlayPosition, m_nSelectionBegin) + m_pPlayer->GetElapsedMs();
}

void CQuillon::SetPlayPosition(int32_t nTimeMSec) {
  if (nTimeMSec < m_nSelectionBegin) return;
  m_nPlayPosition = nTimeMSec;
  if (m_bBusy) m_pQueue->Post(WM_CONV_SEEK, nTimeMSec);
}

int CQuillon::ProcessMessages() {
  const int nHandled = m_pMailbox->ProcessMessages();
  ReapWorkers(false);
  return nHandled;
}

int CQuillon::WaitMessages(int nTimeoutMs) {
  const int nHandled = m_pMailbox->WaitMessages(nTimeoutMs);
  ReapWorkers(false);
  return nHandled;
}

int CQuillon::NotifyFd() const {
  return m_pMailbox->NotifyFd();
}

int64_t CQuillon::HandleMessage(uint32_t nMsg, int64_t wParam, int64_t lParam) {
  switch (nMsg) {
    case WM_CONV_PROGRESS:
      if (wParam == 1)
        FireConvertProgress(static_cast<int32_t>(lParam));
      else
        FirePlayPosition(static_cast<int32_t>(lParam));
      return 0;
    case WM_CONV_DONE:
      OnJobDone((wParam & kDoneWriteError) != 0);
      return 0;
    case WM_CONV_GET_POSITION:
      return GetPlayPosition();
    case WM_CONV_CONVERTER_MESSAGE:
      FireConverterMessage(kMmfMessageCaption, *reinterpret_cast<const std::string*>(lParam));
      return 0;
    default:
      return 0;
  }
}

void CQuillon::OnJobDone(bool bWriteError) {
  if (!m_bBusy) return;
  // Recorded here, on the host thread, so that it is what the end event's handlers read.
  if (bWriteError) SetLastErrorCode(9);
  // Still busy while the end event runs: a start from its handlers is refused.
  if (!m_bCancelled) {
    if (m_pPlayer)
      FirePlayEnd();
    else
      FireConvertEnd();
  }
  m_bBusy = false;
  m_pQueue.reset();
  if (!m_pPlayer) return;
  // The worker still owns the player and deletes it once this message is answered.
  m_pPlayer = nullptr;
  if (m_bPlayLoop && !m_strLoopFile.empty() && !m_bClosing) {
    const std::string strLoopFile = m_strLoopFile;
    m_pPlayer = new CPlayer();
    StartJob(m_pPlayer, nullptr, &strLoopFile);
  }
}

void CQuillon::ReapWorkers(bool bAll) {
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    if (bAll || it->pFinished->load(std::memory_order_acquire)) {
      it->thread.join();
      it = m_workers.erase(it);
    } else {
      ++it;
    }
  }
}

template <class F>
void CQuillon::Fire(F event) {
  if (m_bClosing) return;
  // A handler may connect or disconnect sinks; one that was disconnected is not called any more.
  const std::vector<IQuillonEvents*> sinks = m_sinks;
  for (IQuillonEvents* pSink : sinks)
    if (std::find(m_sinks.begin(), m_sinks.end(), pSink) != m_sinks.end()) event(*pSink);
}

void CQuillon::FireConvertBegin() {
  Fire([](IQuillonEvents& sink) { sink.OnConvertBegin(); });
}
void CQuillon::FireConvertEnd() {
  Fire([](IQuillonEvents& sink) { sink.OnConvertEnd(); });
}
void CQuillon::FireConvertProgress(int32_t nPercent) {
  Fire([nPercent](IQuillonEvents& sink) { sink.OnConvertProgress(nPercent); });
}
void CQuillon::FirePlayBegin() {
  Fire([](IQuillonEvents& sink) { sink.OnPlayBegin(); });
}
void CQuillon::FirePlayEnd() {
  Fire([](IQuillonEvents& sink) { sink.OnPlayEnd(); });
}
void CQuillon::FirePlayPosition(int32_t nTimeMSec) {
  Fire([nTimeMSec](IQuillonEvents& sink) { sink.OnPlayPosition(nTimeMSec); });
}
void CQuillon::FireConverterMessage(const std::string& strCaption, const std::string& strText) {
  Fire([&](IQuillonEvents& sink) { sink.OnConverterMessage(strCaption, strText); });
}

}  // namespace zdx
