#include "control/control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "analysis/analysis_sink.h"
#include "analysis/frequency_analyser.h"
#include "analysis/loudness_analyser.h"
#include "control/sized_record.h"
#include "core/last_error.h"
#include "core/loudness_meter.h"
#include "decoders/decoder.h"
#include "encoders/encoder.h"
#include "filters/resampler.h"
#include "jobs/ab_decoder.h"
#include "jobs/converter.h"
#include "jobs/input_formats.h"
#include "jobs/mailbox.h"
#include "jobs/worker_queue.h"
#include "playback/player.h"
#include "tags/cover_image.h"
#include "tags/gain_tags.h"

namespace zdx {
namespace {

constexpr int32_t kMinVolumePercent = 10;
constexpr int32_t kMaxVolumePercent = 500;

// Whether both names lead to one file, also through links or other spellings; false when either
// does not exist.
bool SameFile(const std::string& strA, const std::string& strB) {
  if (strA.empty() || strB.empty()) return false;
  std::error_code error;
  return std::filesystem::equivalent(strA, strB, error) && !error;
}

bool Fail(EError code) {
  SetLastErrorCode(code);
  return false;
}

// A folder opens for reading but holds no audio: it is named as what it is, not as a bad header.
bool RefuseFolderInput(const std::string& strPath) {
  struct stat status {};
  if (stat(strPath.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  SetLastErrorCode(EError::kInputFile, "\n" + FileFailure("read", strPath, EISDIR));
  return true;
}

// Adds the system's reason to kInputFile, so that a host can tell a missing file from one it may
// not read.
void ExplainInputFailure(const std::string& strPath) {
  if (strPath.empty() || GetLastErrorCode() != EError::kInputFile) return;
  int nErrno = 0;
  struct stat status {};
  if (stat(strPath.c_str(), &status) != 0) {
    nErrno = errno;
  } else {
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      nErrno = errno;
    else
      close(fd);
  }
  if (nErrno != 0)
    SetLastErrorCode(EError::kInputFile, "\n" + FileFailure("read", strPath, nErrno));
}

}  // namespace

CControl::CControl()
    : m_pMailbox(std::make_unique<CMailbox>([this](uint32_t nMsg, int64_t wParam, int64_t lParam) {
        return HandleMessage(nMsg, wParam, lParam);
      })) {}

CControl::~CControl() {
  // The running worker is told to stop and answered until its end message arrives; it sends
  // nothing after that, so it can be joined with everything that is still finishing.
  m_bClosing = true;
  if (m_bBusy) PlayStop();
  while (m_bBusy) m_pMailbox->WaitMessages(-1);
  ReapWorkers(true);
}

void CControl::Connect(IQuillonEvents* pSink) {
  if (pSink && std::find(m_sinks.begin(), m_sinks.end(), pSink) == m_sinks.end())
    m_sinks.push_back(pSink);
}

void CControl::Disconnect(IQuillonEvents* pSink) {
  m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), pSink), m_sinks.end());
}

void CControl::SetVolumePercent(int32_t nPercent) {
  m_nVolumePercent = std::clamp(nPercent, kMinVolumePercent, kMaxVolumePercent);
  if (m_bBusy) m_pQueue->Post(WM_CONV_VOLUME, m_nVolumePercent);
}

void CControl::SetSelectionFrames(int64_t nBegin, int64_t nEnd) {
  m_nSelectionBeginFrame = nBegin < 0 ? -1 : nBegin;
  m_nSelectionEndFrame = nBegin < 0 ? -1 : nEnd;
}

void CControl::SetSelectionBegin(int32_t nMs) {
  m_nSelectionBeginFrame = m_nSelectionEndFrame = -1;
  m_nSelectionBegin = nMs;
  if (m_bBusy) m_pQueue->Post(WM_CONV_SELECTION_BEGIN, nMs);
}

void CControl::SetSelectionEnd(int32_t nMs) {
  m_nSelectionBeginFrame = m_nSelectionEndFrame = -1;
  m_nSelectionEnd = nMs;
  if (m_bBusy) m_pQueue->Post(WM_CONV_SELECTION_END, nMs);
}

int32_t CControl::Duration() const {
  const CErrorScope errors(&m_ownError);
  CDecoder* pDecoder = ProbeInput(true);
  return pDecoder ? pDecoder->GetDuration() : 0;
}

CDecoder* CControl::ProbeInput(bool bQuietWithoutRow) const {
  SFileStamp stamp;
  struct stat status {};
  const bool bStamped = stat(m_strInputFile.c_str(), &status) == 0;
  if (bStamped)
    stamp = {status.st_dev, status.st_ino, status.st_size,
             status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec};
  if (m_probe.pDecoder && bStamped && m_probe.strPath == m_strInputFile && m_probe.stamp == stamp) {
    // A repeated open answers as the first one did and sets the last error as it did.
    m_probe.pDecoder->Open();
    return m_probe.pDecoder.get();
  }
  m_probe = SProbe{};
  if (RefuseFolderInput(m_strInputFile)) return nullptr;
  SInputChoice choice = ChooseInputFormat(m_strInputFile.c_str());
  if (!choice.pFormat) {
    if (bQuietWithoutRow) return nullptr;
    SetNoInputFormatError(choice, m_strInputFile.c_str());
    ExplainInputFailure(m_strInputFile);
    return nullptr;
  }
  std::unique_ptr<CDecoder> pDecoder = MakeDecoder(choice, m_strInputFile.c_str());
  if (!pDecoder->Open()) {
    ExplainInputFailure(m_strInputFile);
    return nullptr;
  }
  m_probe = SProbe{m_strInputFile, stamp, choice.pFormat,
                   choice.bNameAgrees ? nullptr : choice.pNamed, std::move(pDecoder)};
  // Without a stamp a later change could not be told: such a probe serves this call only.
  if (!bStamped) m_probe.strPath.clear();
  return m_probe.pDecoder.get();
}

bool CControl::GetInputInfo(SInputInfo& info) const {
  const CErrorScope errors(&m_ownError);
  CDecoder* pDecoder = ProbeInput();
  if (!pDecoder) return false;
  info = SInputInfo{};
  info.format = m_probe.pFormat->pszName;
  info.display_name = m_probe.pFormat->pszDisplayName;
  info.named_as = m_probe.pNamed ? m_probe.pNamed->pszName : nullptr;
  info.kind = m_probe.pFormat->pszKind;
  info.samples_per_sec = static_cast<int32_t>(pDecoder->m_wfx.nSamplesPerSec);
  info.channels = static_cast<int16_t>(pDecoder->m_wfx.nChannels);
  info.duration_ms = pDecoder->GetDuration();
  info.bitrate_kbps = pDecoder->GetBitrate();
  return true;
}

bool CControl::GetInputCoding(SInputCoding& coding) const {
  const CErrorScope errors(&m_ownError);
  CDecoder* pDecoder = ProbeInput();
  if (!pDecoder) return false;
  DescribeCoding(*m_probe.pFormat, *pDecoder, coding);
  return true;
}

bool CControl::CheckIdle() {
  if (!m_bBusy) return true;
  return Fail(EError::kBusy);
}

SEncoderContext CControl::EncoderContext() const {
  SEncoderContext context;
  context.strPluginDir = m_strMmfConverterDir;
  // The converter's complaint is raised on the host thread: the worker hands the text over through
  // the mailbox and waits while the host's handlers run, so the text can stay on its stack.
  CMailbox* pMailbox = m_pMailbox.get();
  context.onConverterMessage = [pMailbox](const std::string& strText) {
    pMailbox->Send(WM_CONV_CONVERTER_MESSAGE, 0, reinterpret_cast<intptr_t>(&strText));
  };
  return context;
}

bool CControl::Convert(const std::string& strFormat, const SOutputSettings& given) {
  const CErrorScope errors(&m_ownError);
  if (!CheckIdle()) return false;
  const SOutputRow* pRow = FindOutputRow(strFormat.c_str());
  if (!pRow) return Fail(EError::kNoEncoder);
  SOutputSettings settings{};
  if (!ReadSizedRecord(given, settings)) return Fail(EError::kEncodingParameters);
  m_pPlayer = nullptr;
  m_bAnalysis = false;
  m_strTagWarning.clear();
  // Taken before the begin event, whose handlers may change the properties.
  m_pLoudness = m_bReplayGain ? std::make_shared<CLoudnessMeter>(false, false) : nullptr;
  m_tagJob =
      STagJob{m_strInputFile, pRow->format.name, m_nVolumePercent, ETagContainer::kByExtension,
              pRow->tags,     m_fGainDb,         m_pLoudness};
  std::unique_ptr<CEncoder> pEncoder(pRow->pMake(m_strOutputFile.c_str(), EncoderContext()));
  const auto open = [this, pRow, settings](CEncoder& sink, const CDecoder&) {
    m_tagJob.inputTags = m_pOpenedFormat ? m_pOpenedFormat->tags : ETagContainer::kByExtension;
    return pRow->pOpen(sink, settings, EncoderContext());
  };
  return StartJob(std::move(pEncoder), open, nullptr);
}

bool CControl::CanDecode(const char* pszFormat) const {
  const SInputFormat* pFormat = FindInputFormatByName(pszFormat);
  if (!pFormat) return false;
  const std::unique_ptr<CDecoder> pDecoder(pFormat->pMake(nullptr));
  return pDecoder->IsAvailable();
}

bool CControl::CanEncode(const char* pszFormat) const {
  const SOutputRow* pRow = FindOutputRow(pszFormat);
  return pRow && zdx::CanEncode(*pRow, EncoderContext());
}

bool CControl::PlayStart() {
  const CErrorScope errors(&m_ownError);
  if (!CheckIdle()) return false;
  m_strLoopFile = m_strInputFile;
  m_pAbSwitch.reset();
  if (!m_strCompareFile.empty() && !MakeComparison()) return false;
  return StartPlayback(nullptr);
}

bool CControl::MakeComparison() {
  auto pInput = std::make_shared<SPcmClip>();
  auto pCompare = std::make_shared<SPcmClip>();
  // The compare file is brought to the input's rate: an MP3 made at a low bit rate may have been
  // given a lower one by its encoder.
  if (!DecodeToClip(m_strInputFile, *pInput) ||
      !DecodeToClip(m_strCompareFile, *pCompare, pInput->nSamplesPerSec))
    return false;
  if (!CAbSwitch::CanPair(*pInput, *pCompare)) {
    SetLastErrorCode(EError::kPlaybackFormat,
                     "\nthe input and the compare file differ in rate or channels (" +
                         std::to_string(pInput->nSamplesPerSec) + " Hz, " +
                         std::to_string(pInput->nChannels) + " ch against " +
                         std::to_string(pCompare->nSamplesPerSec) + " Hz, " +
                         std::to_string(pCompare->nChannels) + " ch)");
    return false;
  }
  m_nCompareFrames[0] = pInput->Frames();
  m_nCompareFrames[1] = pCompare->Frames();
  // Exact lengths line the two up already; a file whose encoder delay was not removed is lined up
  // by its content.
  m_nCompareLag = CAbSwitch::FindLag(*pInput, *pCompare, kMaxCompareLag);
  CAbSwitch::Shift(*pCompare, m_nCompareLag);
  m_pAbSwitch = std::make_shared<CAbSwitch>(std::move(pInput), std::move(pCompare));
  m_pAbSwitch->SetSource(m_nPlaySource);
  return true;
}

void CControl::SetCompareFile(const std::string& strFile) {
  m_strCompareFile = strFile;
  // A running comparison keeps its switch until it ends; the next start makes a new one.
  if (!m_bBusy) m_pAbSwitch.reset();
}

bool CControl::SetPlaySource(int32_t nSource) {
  if (nSource != 0 && nSource != 1) return false;
  m_nPlaySource = nSource;
  if (m_pAbSwitch) m_pAbSwitch->SetSource(nSource);
  return true;
}

bool CControl::GetCompareInfo(zdx_compare_info& info) const {
  constexpr size_t kOldest = offsetof(zdx_compare_info, crossfade_ms) + sizeof(info.crossfade_ms);
  if (!m_pAbSwitch || info.size < kOldest) return false;
  const auto Db = [](double d) { return static_cast<float>(std::isfinite(d) ? d : -1000.0); };
  zdx_compare_info full{};
  full.size = info.size;
  full.samples_per_sec = m_pAbSwitch->SamplesPerSec();
  full.channels = m_pAbSwitch->Channels();
  full.frames = m_pAbSwitch->Frames();
  full.input_frames = m_nCompareFrames[0];
  full.compare_frames = m_nCompareFrames[1];
  full.input_level_db = Db(m_pAbSwitch->LevelDb(0));
  full.compare_level_db = Db(m_pAbSwitch->LevelDb(1));
  full.input_gain_db = static_cast<float>(20.0 * std::log10(m_pAbSwitch->Gain(0)));
  full.compare_gain_db = static_cast<float>(20.0 * std::log10(m_pAbSwitch->Gain(1)));
  full.compare_lag_frames = m_nCompareLag;
  full.crossfade_ms = CAbSwitch::kCrossfadeMs;
  std::memcpy(&info, &full, std::min<size_t>(info.size, sizeof full));
  return true;
}

bool CControl::StartPlayback(const std::string* pInputFile) {
  auto pPlayer = std::make_unique<CPlayer>();
  m_pPlayer = pPlayer.get();
  m_bAnalysis = false;
  std::unique_ptr<CDecoder> pGiven;
  if (m_pAbSwitch) {
    pGiven = std::make_unique<CAbDecoder>(m_pAbSwitch);
    pGiven->Open();
  }
  // The player plays what the decoder makes.
  return StartJob(
      std::move(pPlayer),
      [](CEncoder& sink, const CDecoder& decoder) {
        return static_cast<CPlayer&>(sink).Open(decoder.m_wfx);
      },
      pInputFile, std::move(pGiven));
}

bool CControl::Analyze() {
  return StartAnalysis(true);
}

bool CControl::MeasureLoudness(int32_t nChannels) {
  return StartAnalysis(false, nChannels);
}

std::shared_ptr<CLoudnessMeter> CControl::TrackLoudness() const {
  if (m_bBusy || m_bAnalysis || m_outcome.nResult != ZDX_RESULT_COMPLETED) return nullptr;
  return m_pLoudness;
}

bool CControl::StartAnalysis(bool bSpectrum, int32_t nChannels) {
  const CErrorScope errors(&m_ownError);
  if (!CheckIdle()) return false;
  m_pPlayer = nullptr;
  m_bAnalysis = true;
  auto pResult = std::make_shared<SAnalysisResult>();
  auto pSink = std::make_unique<CAnalysisSink>(pResult);
  CSpectrumAnalyser* pSpectrumKept = nullptr;
  if (bSpectrum) {
    auto pSpectrum = std::make_unique<CSpectrumAnalyser>(m_nSpectrogramColumns, m_nSpectrogramRows);
    pSpectrumKept = pSpectrum.get();
    pSink->AddAnalyser(std::move(pSpectrum));
  }
  pSink->AddAnalyser(std::make_unique<CLoudnessAnalyser>());
  m_pAnalysisResult = pResult;
  // Taken before the begin event, whose handlers may change the properties.
  m_nAnalysisBeginMs = std::max(0, m_nSelectionBegin);
  // The sink takes the decoder's own format: the analysis sees the input's rate and channels.
  return StartJob(
      std::move(pSink),
      [this, pSpectrumKept, nChannels](CEncoder& sink, const CDecoder& decoder) {
        // A shelf in a lossy input is judged against its own codec's cut-offs.
        if (m_pOpenedFormat && pSpectrumKept)
          pSpectrumKept->SetLikelyCodec(LikelyLossyCodec(*m_pOpenedFormat));
        // Loudness depends on the channels heard: a conversion's channels are measured as such.
        WAVEFORMATEX format = decoder.m_wfx;
        if (nChannels == 1 || nChannels == 2) format.nChannels = static_cast<uint16_t>(nChannels);
        return static_cast<CAnalysisSink&>(sink).Open(format);
      },
      nullptr);
}

void CControl::SetSpectrogramSize(int32_t nColumns, int32_t nRows) {
  m_nSpectrogramColumns = std::clamp(nColumns, 1, 4096);
  m_nSpectrogramRows = std::clamp(nRows, 1, 4096);
}

std::unique_ptr<CDecoder> CControl::OpenInput() {
  if (!ProbeInput()) return nullptr;
  m_pOpenedFormat = m_probe.pFormat;
  // The job takes the decoder; the next description opens the input anew.
  std::unique_ptr<CDecoder> pDecoder = std::move(m_probe.pDecoder);
  m_probe = SProbe{};
  return pDecoder;
}

bool CControl::CanFeed(const CDecoder& decoder, const CEncoder& sink) {
  const WAVEFORMATEX& in = decoder.m_wfx;
  const WAVEFORMATEX& out = sink.m_wfx;
  if (in.nChannels != 1 && in.nChannels != 2) return Fail(EError::kInputChannels);
  if (out.nChannels != 1 && out.nChannels != 2) return Fail(EError::kOutputChannels);
  // The rate converter refuses extreme ratios; the job would only write an empty file.
  if (in.nSamplesPerSec != out.nSamplesPerSec &&
      !CResampler::IsRatioSupported(static_cast<double>(out.nSamplesPerSec) /
                                    static_cast<double>(in.nSamplesPerSec)))
    return Fail(EError::kConversionImpossible);
  return true;
}

std::unique_ptr<CConvertJob> CControl::PackJob(bool bPlayback) const {
  auto pJob = std::make_unique<CConvertJob>();
  pJob->pNotify = m_pMailbox.get();
  pJob->pQueue = std::make_shared<CWorkerQueue>();
  pJob->nVolumePercent = m_nVolumePercent;
  pJob->nSelectionBegin = m_nSelectionBegin;
  pJob->nSelectionEnd = m_nSelectionEnd;
  if (!bPlayback) {
    pJob->nSelectionBeginFrame = m_nSelectionBeginFrame;
    pJob->nSelectionEndFrame = m_nSelectionEndFrame;
  }
  pJob->nStartPosition = bPlayback ? m_nPlayPosition : 0;
  if (!bPlayback && !m_bAnalysis) {
    pJob->fGain = std::pow(10.0, m_fGainDb / 20.0);
    pJob->pLoudness = m_pLoudness;
  }
  pJob->bPlayback = bPlayback;
  pJob->pFinished = std::make_shared<std::atomic<bool>>(false);
  return pJob;
}

bool CControl::StartJob(std::unique_ptr<CEncoder> pSink, const OpenSink& open,
                        const std::string* pInputFile, std::unique_ptr<CDecoder> pGiven) {
  const bool bPlayback = m_pPlayer != nullptr;
  // Unless the worker takes over, the control ends idle, with no pointer to the deleted player:
  // after a refusal as after an exception (out of memory, a throwing begin handler).
  struct SIdleUnlessStarted {
    CControl* pThis;
    bool bStarted = false;
    ~SIdleUnlessStarted() {
      if (bStarted) return;
      pThis->m_pPlayer = nullptr;
      pThis->m_bAnalysis = false;
      pThis->m_bBusy = false;
      pThis->m_pQueue.reset();
    }
  } idle{this};
  // A refused start leaves no output behind: a file at the target stays as it was.
  struct SDiscardUnlessStarted {
    CEncoder* pSink;
    const SIdleUnlessStarted& idle;
    ~SDiscardUnlessStarted() {
      if (!idle.bStarted) pSink->TakeOutput();
    }
  } discard{pSink.get(), idle};
  ReapWorkers(false);
  if (pInputFile) m_strInputFile = *pInputFile;

  std::unique_ptr<CDecoder> pDecoder = pGiven ? std::move(pGiven) : OpenInput();
  if (!pDecoder) return false;
  if (pDecoder->m_strFileName.empty()) m_pOpenedFormat = nullptr;
  // Replacing the input with its own conversion is never what was meant.
  if (SameFile(m_strInputFile, pSink->m_strFileName)) {
    SetLastErrorCode(EError::kOutputFile,
                     "\n'" + pSink->m_strFileName + "' is the input file; choose another output");
    return false;
  }
  pSink->WriteAside();
  if (!open(*pSink, *pDecoder)) {
    // The encoder's own text, and which file and why.
    if (GetLastErrorCode() == EError::kOutputFile && !pSink->OutputFailure().empty())
      SetLastErrorCode(EError::kOutputFile, "\n" + pSink->OutputFailure());
    return false;
  }
  if (!CanFeed(*pDecoder, *pSink)) return false;
  // Taken before the worker can delete the encoder; removed again unless the job starts.
  COutputFile output = pSink->TakeOutput();
  m_leftovers = output.RemovedLeftovers();
  idle.bStarted = Launch(PackJob(bPlayback), pDecoder, pSink, bPlayback);
  if (idle.bStarted) m_output = std::move(output);
  return idle.bStarted;
}

bool CControl::Launch(std::unique_ptr<CConvertJob> pJob, std::unique_ptr<CDecoder>& pDecoder,
                      std::unique_ptr<CEncoder>& pSink, bool bPlayback) {
  m_workers.reserve(m_workers.size() + 1);
  // Busy from the begin event on: a start made by its handlers is refused, and what they post
  // waits in the queue for the worker.
  m_bCancelled = false;
  m_bBusy = true;
  m_pQueue = pJob->pQueue;
  m_pJobError = pJob->pError;
  m_pJobResult = pJob->pResult;
  if (bPlayback)
    Fire([](IQuillonEvents& sink) { sink.OnPlayBegin(); });
  else if (m_bAnalysis)
    Fire([](IQuillonEvents& sink) { sink.OnAnalyzeBegin(); });
  else
    Fire([](IQuillonEvents& sink) { sink.OnConvertBegin(); });

  pJob->pDecoder = pDecoder.get();
  pJob->pEncoder = pSink.get();
  pJob->nDurationMs = pDecoder->GetDuration();
  if (!bPlayback && pJob->nSelectionBeginFrame >= 0) {
    // The first whole millisecond at or after the end frame, so the decoder reads all of it.
    if (pJob->nSelectionEndFrame > pJob->nSelectionBeginFrame && pDecoder->m_wfx.nSamplesPerSec > 0)
      pDecoder->m_nReadEndMs = static_cast<int32_t>(
          pJob->nSelectionEndFrame * 1000 / pDecoder->m_wfx.nSamplesPerSec + 1);
  } else if (!bPlayback && m_nSelectionEnd > m_nSelectionBegin) {
    pDecoder->m_nReadEndMs = m_nSelectionEnd;
  }
  std::thread worker;
  try {
    worker = std::thread(ConverterThreadProc, pJob.get());
  } catch (const std::system_error&) {
    return Fail(EError::kUnrecognized);
  }
  // The worker owns the job, the decoder and the sink from here on.
  pDecoder.release();
  pSink.release();
  CConvertJob* pStarted = pJob.release();
  m_workers.push_back({std::move(worker), pStarted->pFinished});
  // The job lives until its end message has been answered, which only this thread can do.
  pStarted->hReady.acquire();
  SetLastErrorCode(EError::kOk);
  return true;
}

void CControl::PlayStop() {
  m_bCancelled = true;
  if (m_pPlayer) m_pPlayer->Halt();
  m_strLoopFile.clear();
  if (m_bBusy) m_pQueue->Post(WM_CONV_STOP, 0);
}

int32_t CControl::GetPlayPosition() const {
  if (!m_pPlayer) return 0;
  return std::max(m_nPlayPosition, m_nSelectionBegin) + m_pPlayer->GetElapsedMs();
}

void CControl::SetPlayPosition(int32_t nTimeMSec) {
  if (nTimeMSec < m_nSelectionBegin) return;
  m_nPlayPosition = nTimeMSec;
  if (m_bBusy) m_pQueue->Post(WM_CONV_SEEK, nTimeMSec);
}

int CControl::ProcessMessages() {
  const int nHandled = m_pMailbox->ProcessMessages();
  ReapWorkers(false);
  return nHandled;
}

int CControl::WaitMessages(int nTimeoutMs) {
  const int nHandled = m_pMailbox->WaitMessages(nTimeoutMs);
  ReapWorkers(false);
  return nHandled;
}

int CControl::NotifyFd() const {
  return m_pMailbox->NotifyFd();
}

int64_t CControl::HandleMessage(uint32_t nMsg, int64_t wParam, int64_t lParam) {
  const CErrorScope errors(&m_ownError);
  switch (nMsg) {
    case WM_CONV_PROGRESS: {
      const auto nValue = static_cast<int32_t>(lParam);
      if (wParam == 1 && m_bAnalysis)
        Fire([nValue](IQuillonEvents& sink) { sink.OnAnalyzeProgress(nValue); });
      else if (wParam == 1)
        Fire([nValue](IQuillonEvents& sink) { sink.OnConvertProgress(nValue); });
      else
        Fire([nValue](IQuillonEvents& sink) { sink.OnPlayPosition(nValue); });
      return 0;
    }
    case WM_CONV_DONE:
      OnJobDone(wParam, lParam == 1);
      return 0;
    case WM_CONV_GET_POSITION:
      return GetPlayPosition();
    case WM_CONV_CONVERTER_MESSAGE: {
      const std::string strCaption = kMmfMessageCaption;
      const auto& strText = *reinterpret_cast<const std::string*>(lParam);
      Fire([&](IQuillonEvents& sink) {
        sink.OnConverterMessage(strCaption.c_str(), strText.c_str());
      });
      return 0;
    }
    default:
      return 0;
  }
}

EError CControl::JobFailure(int64_t nFlags, bool bOk) {
  if ((nFlags & kDoneWriteError) != 0) {
    // The encoder has set kWrite with the file and the system's reason where it had one; told
    // again here, as the end is what hosts read.
    if (m_ownError.code == EError::kWrite)
      SetLastError(m_ownError);
    else
      SetLastErrorCode(EError::kWrite);
    return EError::kWrite;
  }
  if ((nFlags & kDoneOutputFailed) != 0) {
    // The converter has said why through its message; the outcome names the refusal.
    m_outcome.error.code = EError::kSourceFormat;
    m_outcome.error.strDesc = GetErrorText(EError::kSourceFormat);
    m_outcome.error.strReason = "the SMAF converter refused the audio";
    return EError::kSourceFormat;
  }
  if ((nFlags & kDoneNoAudio) != 0) {
    SetLastErrorCode(EError::kInvalidHeader,
                     " Its header promised audio, but not one sample could be decoded.");
    return EError::kInvalidHeader;
  }
  if (!bOk) {
    SetLastErrorCode(EError::kUndetermined);
    return EError::kUndetermined;
  }
  // An analysis writes nothing that damage could spoil; its outcome says what was lost.
  if (m_bRejectDamaged && !m_bCancelled && !m_bAnalysis && m_outcome.damage.Any()) {
    SetLastErrorCode(EError::kDamagedInput, "\n'" + m_tagJob.strInputFile + "' is damaged (" +
                                                m_outcome.strDamage + "); nothing was written");
    return EError::kDamagedInput;
  }
  return EError::kOk;
}

void CControl::FinishOutput(int64_t nFlags, bool bOk) {
  COutputFile output = std::move(m_output);
  // A file written in place (a pipe, a device) has nothing to fall back on.
  const bool bAside = !output.TempPath().empty();
  const int32_t nUntouched = !bAside                  ? ZDX_OUTPUT_PARTIAL
                             : output.TargetExisted() ? ZDX_OUTPUT_KEPT
                                                      : ZDX_OUTPUT_NONE;
  const auto Failed = [this, nUntouched] {
    m_outcome.nResult = ZDX_RESULT_FAILED;
    m_outcome.nOutput = nUntouched;
    if (m_outcome.error.code == EError::kOk) m_outcome.error = m_ownError;
  };
  if (JobFailure(nFlags, bOk) != EError::kOk) {
    Failed();
    return;  // the written file goes with `output`
  }
  // A cancel never costs a file that was there: its partial replacement goes.
  if (m_bCancelled && bAside && output.TargetExisted()) {
    m_outcome.nResult = ZDX_RESULT_CANCELLED;
    m_outcome.nOutput = ZDX_OUTPUT_KEPT;
    return;
  }
  // Where nothing stood, a cancelled conversion's shorter file is complete and takes the place.
  // Its tags go in first, so that no reader sees the output without them.
  if (bAside) {
    WriteOutputTags(output.TempPath());
    KeepInputDates(output.TempPath());
  }
  if (!output.Commit()) {
    SetLastErrorCode(EError::kOutputFile, "\n" + output.Reason());
    Failed();
    return;
  }
  m_outcome.nResult = m_bCancelled ? ZDX_RESULT_CANCELLED : ZDX_RESULT_COMPLETED;
  m_outcome.nOutput = m_bCancelled ? ZDX_OUTPUT_PARTIAL : ZDX_OUTPUT_WRITTEN;
}

void CControl::FinishAnalysis(int64_t nFlags, bool bOk) {
  std::shared_ptr<SAnalysisResult> pResult = std::move(m_pAnalysisResult);
  m_outcome.nOutput = ZDX_OUTPUT_NONE;
  if (JobFailure(nFlags, bOk) != EError::kOk) {
    m_outcome.nResult = ZDX_RESULT_FAILED;
    if (m_outcome.error.code == EError::kOk) m_outcome.error = m_ownError;
    return;
  }
  if (m_bCancelled) {
    // Part of a span is not what was asked about: the last whole analysis stays.
    m_outcome.nResult = ZDX_RESULT_CANCELLED;
    return;
  }
  m_outcome.nResult = ZDX_RESULT_COMPLETED;
  if (pResult) m_analysis.Set(std::move(*pResult), m_nAnalysisBeginMs);
}

void CControl::RecordJobEnd() {
  m_outcome = SJobOutcome{};
  if (m_pJobResult) {
    m_outcome.damage = m_pJobResult->damage;
    m_outcome.nRate = m_pJobResult->nRate;
  }
  m_outcome.strDamage = DescribeDamage(m_outcome.damage, m_outcome.nRate);
  m_outcome.leftovers = std::move(m_leftovers);
  m_leftovers.clear();
  for (const std::string& strPath : m_outcome.leftovers)
    m_outcome.strLeftovers += (m_outcome.strLeftovers.empty() ? "" : "\n") + strPath;
}

void CControl::OnJobDone(int64_t nFlags, bool bOk) {
  if (!m_bBusy) return;
  // What the worker set stands first, as it would in the process-wide error; the host's own
  // findings below come after it.
  if (m_pJobError) m_ownError = *m_pJobError;
  RecordJobEnd();
  // Done here, on the host thread, before the end event: its handlers find the output in place (the
  // worker has closed it) and read the outcome in the last error.
  if (m_bAnalysis) {
    FinishAnalysis(nFlags, bOk);
  } else if (!m_pPlayer) {
    FinishOutput(nFlags, bOk);
  } else {
    m_outcome.nResult = m_bCancelled ? ZDX_RESULT_CANCELLED
                        : bOk        ? ZDX_RESULT_COMPLETED
                                     : ZDX_RESULT_FAILED;
    if (m_outcome.nResult == ZDX_RESULT_FAILED) {
      m_outcome.error.code = EError::kUndetermined;
      m_outcome.error.strDesc = GetErrorText(EError::kUndetermined);
    }
  }
  // Still busy while the end event runs: a start from its handlers is refused.
  if (!m_bCancelled) {
    if (m_pPlayer)
      Fire([](IQuillonEvents& sink) { sink.OnPlayEnd(); });
    else if (m_bAnalysis)
      Fire([](IQuillonEvents& sink) { sink.OnAnalyzeEnd(); });
    else
      Fire([](IQuillonEvents& sink) { sink.OnConvertEnd(); });
  }
  m_bBusy = false;
  m_pQueue.reset();
  if (!m_pPlayer) return;
  // The worker still owns the player and deletes it once this message is answered.
  m_pPlayer = nullptr;
  if (m_bPlayLoop && !m_strLoopFile.empty() && !m_bClosing) {
    const std::string strLoopFile = m_strLoopFile;
    StartPlayback(&strLoopFile);
  }
}

bool CControl::SetTag(const std::string& strKey, const std::string& strValue) {
  STagOverride change;
  if (strKey.find('=') != std::string::npos || !ParseTagOverride(strKey + "=" + strValue, change))
    return false;
  // A picture is not text: stored as a field it would only be a path beside the old cover.
  if (change.strKey == tagkey::kPictures && !change.bRemove) return false;
  m_tagOverrides.push_back(change);
  return true;
}

bool CControl::SetCover(const std::string& strImageFile, std::string& strWhy) {
  strWhy.clear();
  if (strImageFile.empty()) {
    m_cover.reset();
    return true;
  }
  STagPicture picture;
  if (!ReadCoverImage(strImageFile, picture, strWhy)) return false;
  m_cover = std::move(picture);
  return true;
}

bool CControl::RemoveTag(const std::string& strKey) {
  return SetTag(strKey, std::string());
}

bool CControl::GetInputTags(STags& tags, std::string* pWarning) const {
  const CErrorScope errors(&m_ownError);
  if (pWarning) pWarning->clear();
  if (RefuseFolderInput(m_strInputFile)) return false;
  const SInputChoice choice = ChooseInputFormat(m_strInputFile.c_str());
  if (!choice.pFormat) {
    SetNoInputFormatError(choice, m_strInputFile.c_str());
    ExplainInputFailure(m_strInputFile);
    return false;
  }
  if (!ReadTags(m_strInputFile, choice.pFormat->tags, tags, pWarning)) {
    tags = STags();
    SetLastErrorCode(EError::kInputFile);
    ExplainInputFailure(m_strInputFile);
    return false;
  }
  SetLastErrorCode(EError::kOk);
  return true;
}

void CControl::WriteOutputTags(const std::string& strPath, bool bReplace) {
  const STagJob& job = m_tagJob;
  std::vector<std::string> warnings;
  STags tags;
  if (m_bCopyTags) {
    std::string strReadWarning;
    if (!ReadTags(job.strInputFile, job.inputTags, tags, &strReadWarning))
      warnings.push_back("the input's tags could not be read; none were copied");
    else if (!strReadWarning.empty())
      warnings.push_back(strReadWarning);
  }
  // A gain measured on the input no longer fits audio made louder or softer, and one measured
  // here replaces whatever the input said.
  if (job.nVolumePercent != 100 || m_nVolumePercent != 100 || job.fGainDb != 0.0 || job.pLoudness)
    RemoveGainTags(tags);
  if (job.pLoudness) {
    const SLoudness loudness = job.pLoudness->Result();
    if (loudness.bMeasured &&
        !SetGainTags(tags, loudness.fIntegratedLufs, loudness.fSamplePeak, false, job.outputTags) &&
        job.outputTags != ETagContainer::kNone)
      warnings.push_back("the audio is silent; it has no ReplayGain");
  }
  ApplyOverrides(tags, m_tagOverrides);
  if (m_cover) SetFrontCover(tags, *m_cover);
  if (!tags.Empty() || bReplace) {
    STagOptions options;
    options.container = job.outputTags;
    std::string strError;
    std::vector<std::string> dropped;
    switch (WriteTags(strPath, tags, options, &strError, &dropped)) {
      case ETagWrite::kWritten:
        if (!dropped.empty()) {
          std::string strNames;
          for (const std::string& strName : dropped)
            strNames += (strNames.empty() ? "" : ", ") + strName;
          warnings.push_back(job.strOutputFormat + " cannot hold " + strNames +
                             "; they were dropped");
        }
        break;
      case ETagWrite::kNoTagsInFormat:
        warnings.push_back(job.strOutputFormat + " holds no tags; they were dropped");
        break;
      case ETagWrite::kUnknownFormat:
      case ETagWrite::kFailed:
        // The audio is good; only its tags are missing.
        warnings.push_back("the tags were not written (" +
                           (strError.empty() ? std::string("unknown reason") : strError) + ")");
        break;
    }
  }
  m_strTagWarning.clear();
  for (const std::string& strWarning : warnings)
    m_strTagWarning += (m_strTagWarning.empty() ? "" : "; ") + strWarning;
}

void CControl::ReapWorkers(bool bAll) {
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
void CControl::Fire(F event) {
  if (m_bClosing) return;
  // A handler may connect or disconnect sinks; one that was disconnected is not called any more.
  const std::vector<IQuillonEvents*> sinks = m_sinks;
  for (IQuillonEvents* pSink : sinks)
    if (std::find(m_sinks.begin(), m_sinks.end(), pSink) != m_sinks.end()) event(*pSink);
}

}  // namespace zdx
