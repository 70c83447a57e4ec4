#include "cli/batch_runner.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/auto_bitrate.h"
#include "cli/batch_verify.h"
#include "cli/job_outcome.h"
#include "cli/kept_input.h"
#include "cli/output_formats.h"
#include "cli/refusals.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {
namespace {

using Clock = std::chrono::steady_clock;

// One running conversion and the events of its control.
class CJob : public IQuillonEvents {
 public:
  CJob(size_t nId, const SBatchItem& item) : m_nId(nId), m_item(item) {
    m_record.strInput = item.strInput;
    m_record.strOutput = item.strOutput;
    m_record.nTrack = item.nTrack;
  }
  ~CJob() override {
    m_pQuillon.reset();  // waits for the worker before the sink goes
    if (!m_strScratch.empty()) {
      std::error_code error;
      std::filesystem::remove(m_strScratch, error);
    }
  }

  void OnConvertProgress(int32_t nPercent) override {
    if (!m_bVerifying) m_nPercent = nPercent;
  }
  void OnConvertEnd() override { m_bDone = true; }
  void OnAnalyzeEnd() override { m_bAnalysed = true; }
  void OnConverterMessage(const char* pszCaption, const char* pszText) override {
    m_strMessage += (m_strMessage.empty() ? "" : " ") + std::string(pszCaption) + ": " + pszText;
  }

  size_t m_nId;
  const SBatchItem& m_item;
  std::unique_ptr<CQuillon> m_pQuillon;
  int32_t m_nPercent = 0;
  bool m_bDone = false;
  std::string m_strMessage;
  SFileRecord m_record;
  Clock::time_point m_start = Clock::now();
  bool m_bVerifying = false;  // the output is being decoded again (--verify)
  std::string m_strScratch;   // where it is decoded to
  int32_t m_nExpectedMs = 0;  // the length the output should have
  int32_t m_nOutputRate = 0;
  std::string m_strTagWarning;  // of the conversion, kept over the verification
  // --bitrate auto: the control analyses the input first; the conversion starts when that ends.
  bool m_bAnalysing = false;
  bool m_bAnalysed = false;
  bool m_bConnected = false;
  SInputInfo m_info{};
};

// A library message on one line: its lines joined, the converter's "\r\n" ends dropped.
std::string OneLine(const std::string& strText) {
  std::string strLine;
  for (const char c : strText) {
    if (c == '\r') continue;
    if (c == '\n') {
      if (!strLine.empty() && strLine.back() != ' ') strLine += ' ';
      continue;
    }
    strLine += c;
  }
  while (!strLine.empty() && strLine.back() == ' ') strLine.pop_back();
  return strLine;
}

// The reason of a failed start, on one line and without the code's generic text.
std::string StartFailure(const CQuillon& quillon) {
  return OneLine(ReasonOf(quillon.JobErrorDesc()));
}

const char* ResultName(int32_t nResult) {
  switch (nResult) {
    case ZDX_RESULT_COMPLETED:
      return "completed";
    case ZDX_RESULT_CANCELLED:
      return "cancelled";
    case ZDX_RESULT_FAILED:
      return "failed";
    default:
      return "";
  }
}

const char* OutputStateName(int32_t nOutput) {
  switch (nOutput) {
    case ZDX_OUTPUT_WRITTEN:
      return "written";
    case ZDX_OUTPUT_PARTIAL:
      return "partial";
    case ZDX_OUTPUT_KEPT:
      return "kept";
    default:
      return "none";
  }
}

void RecordOutcome(SFileRecord& record, const SOutcome& outcome) {
  record.strResult = ResultName(outcome.result);
  record.strOutputState = OutputStateName(outcome.output);
  record.nErrorCode = outcome.error_code;
  record.bDamaged = outcome.damaged != 0;
  record.strDamage = outcome.damage_text ? outcome.damage_text : "";
}

// The length the item's output should have: its track, the selection, or the whole input.
int32_t ExpectedMs(const SBatchItem& item, const ConvertOptions& options, const SInputInfo& info,
                   const SInputCoding& coding) {
  // The description's length is trimmed as decoding trims (an MP3's Info tag); the frames' sum
  // stands in only where it has none.
  const int32_t nWhole = info.duration_ms > 0 ? info.duration_ms : coding.duration_ms;
  if (item.nTrack > 0 && info.samples_per_sec > 0) {
    const int64_t nRate = info.samples_per_sec;
    const int64_t nBeginMs = item.nBeginFrame * 1000 / nRate;
    const int64_t nEndMs = item.nEndFrame >= 0 ? item.nEndFrame * 1000 / nRate : nWhole;
    return static_cast<int32_t>(std::max<int64_t>(0, nEndMs - nBeginMs));
  }
  if (options.nBegin > 0 || options.nEnd > options.nBegin)
    return (options.nEnd > options.nBegin ? options.nEnd : nWhole) - options.nBegin;
  return nWhole;
}

class CRunner {
 public:
  CRunner(const ConvertOptions& options, const BatchOptions& batch,
          const std::vector<const SBatchItem*>& items, int nJobs, CBatchProgress& progress,
          const CInterrupts& interrupts)
      : m_options(options),
        m_batch(batch),
        m_pending(items.begin(), items.end()),
        m_nJobs(static_cast<size_t>(nJobs)),
        m_progress(progress),
        m_interrupts(interrupts) {}

  SBatchResult Run() {
    while (!m_pending.empty() || !m_running.empty()) {
      if (m_interrupts.Signal() != 0) return Cancel();
      while (m_running.size() < m_nJobs && !m_pending.empty() && m_interrupts.Signal() == 0)
        StartNext();
      if (m_running.empty()) continue;
      Wait();
      if (m_interrupts.Signal() != 0) return Cancel();
      for (auto it = m_running.begin(); it != m_running.end();) {
        CJob& job = **it;
        if (job.m_bAnalysing && job.m_bAnalysed && !StartConversion(job)) {
          it = m_running.erase(it);
          continue;
        }
        m_progress.Progress(job.m_nId, job.m_nPercent);
        if (!job.m_bDone || !Ended(job)) {
          ++it;
          continue;
        }
        it = m_running.erase(it);
      }
      m_progress.Tick();
    }
    return m_result;
  }

 private:
  void Keep(SFileRecord record, const Clock::time_point& start) {
    record.fSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    m_result.records.push_back(std::move(record));
  }

  void Failed(CJob& job, const std::string& strReason) {
    m_result.failures.emplace_back(job.m_item.strInput + TrackSuffix(job.m_item), strReason);
    job.m_record.action = EAction::kFailed;
    job.m_record.strError = strReason;
    Keep(job.m_record, job.m_start);
    m_progress.Finished(job.m_nId, job.m_item.strInput, job.m_item.strOutput, false, strReason);
  }

  static std::string TrackSuffix(const SBatchItem& item) {
    return item.nTrack > 0 ? " (track " + std::to_string(item.nTrack) + ")" : std::string();
  }

  // The control set up for the item: files, the command's options, the track's cut and tags.
  void Prepare(CQuillon& quillon, const SBatchItem& item) {
    quillon.SetInputFile(item.strInput);
    quillon.SetOutputFile(item.strOutput);
    ApplyJobOptions(quillon, m_options);
    quillon.SetRejectDamaged(m_options.bStrict);
    quillon.SetKeepDates(m_options.bKeepDates.value_or(true));
    if (item.nTrack == 0) return;
    for (const auto& [strKey, strValue] : item.trackTags) quillon.SetTag(strKey, strValue);
    // What the command line says of the tags stands over the sheet.
    for (const std::string& strTag : m_options.tags) {
      const size_t nEquals = strTag.find('=');
      quillon.SetTag(strTag.substr(0, nEquals), strTag.substr(nEquals + 1));
    }
    quillon.SetSelectionFrames(item.nBeginFrame, item.nEndFrame);
  }

  void StartNext() {
    const SBatchItem& item = *m_pending.front();
    m_pending.pop_front();
    const size_t nId = m_nNextId++;
    auto pJob = std::make_unique<CJob>(nId, item);
    CJob& job = *pJob;
    if (!item.strFailure.empty()) {
      job.m_record.nErrorCode = ZDX_ERROR_CUE_SHEET;
      Failed(job, item.strFailure);
      return;
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(item.strOutput).parent_path();
    if (!folder.empty() && !std::filesystem::create_directories(folder, error) && error) {
      Failed(job, "cannot make the folder '" + folder.string() + "': " + error.message());
      return;
    }
    job.m_pQuillon = std::make_unique<CQuillon>();
    CQuillon& quillon = *job.m_pQuillon;
    Prepare(quillon, item);
    SInputInfo info{};
    if (!quillon.GetInputInfo(info)) {
      job.m_record.nErrorCode = static_cast<int32_t>(quillon.JobErrorCode());
      Failed(job, StartFailure(quillon));
      return;
    }
    if (item.nTrack == 0 && SelectionNeedsDuration(m_options.nBegin, m_options.nEnd)) {
      const std::string strRefusal =
          SelectionRefusal(item.strInput, info.duration_ms, m_options.nBegin, m_options.nEnd);
      if (!strRefusal.empty()) {
        Failed(job, strRefusal);
        return;
      }
    }
    job.m_info = info;
    if (m_options.bAutoBitrate) {
      PrepareAutoBitrate(quillon, m_options);
      Connect(job);
      if (!quillon.Analyze()) {
        job.m_record.nErrorCode = static_cast<int32_t>(quillon.JobErrorCode());
        Failed(job, StartFailure(quillon));
        return;
      }
      job.m_bAnalysing = true;
      m_progress.Started(nId, item.strInput + TrackSuffix(item),
                         ExpectedMs(item, m_options, info, {}));
      m_running.push_back(std::move(pJob));
      return;
    }
    if (StartConversion(job)) m_running.push_back(std::move(pJob));
  }

  void Connect(CJob& job) {
    if (job.m_bConnected) return;
    job.m_pQuillon->Connect(&job);
    job.m_bConnected = true;
  }

  // Copies the job's input or starts its conversion (after its analysis, with the rate that
  // chose); false when that failed, and said so.
  bool StartConversion(CJob& job) {
    const SBatchItem& item = job.m_item;
    CQuillon& quillon = *job.m_pQuillon;
    const SInputInfo& info = job.m_info;
    ConvertOptions options = m_options;
    const bool bAnalysed = job.m_bAnalysing;
    if (bAnalysed) {
      job.m_bAnalysing = false;
      job.m_nPercent = 0;
      const SOutcome outcome = quillon.Outcome();
      SAnalysis analysis{};
      analysis.size = sizeof analysis;
      if (JobFailed(outcome) || !quillon.GetAnalysis(analysis)) {
        Failed(job,
               OneLine(outcome.error_text ? outcome.error_text : "the analysis gave no result"));
        return false;
      }
      const SAutoBitrate choice = ChooseAutoBitrate(quillon, analysis);
      options.nBitrate = choice.nKbps;
      if (!m_options.bQuiet) m_progress.Note(item.strInput + ": bit rate " + choice.strReason);
    }
    // The same choices as the single-file form: the input's rate, channels and depth.
    SOutputSettings settings = SettingsFor(*item.pFormat, options);
    SInputCoding coding{};
    const bool bCoding = quillon.GetInputCoding(coding);
    if (bCoding) settings = KeepInputProperties(*item.pFormat, options, info, coding, settings);
    job.m_nExpectedMs = ExpectedMs(item, m_options, info, coding);
    job.m_record.nInputMs = job.m_nExpectedMs;
    const int32_t nInputKbps = coding.bitrate_kbps > 0 ? coding.bitrate_kbps : info.bitrate_kbps;
    job.m_record.nInputKbps = nInputKbps > 0 ? nInputKbps : -1;
    if (!bAnalysed)
      m_progress.Started(job.m_nId, item.strInput + TrackSuffix(item), job.m_nExpectedMs);

    if (!m_batch.bReencode && item.nTrack == 0 &&
        quillon.InputFitsAsIs(item.pFormat->name, settings)) {
      // Done at once, on this thread; Ended reads how it went, as for a conversion.
      job.m_record.action = EAction::kCopied;
      quillon.CopyInput();
      job.m_bDone = true;
      return true;
    }
    // A lossy input coded again at more bits than it has keeps its losses, only in a larger file.
    const bool bLossyInput = bCoding && coding.bits_per_sample == 0 && coding.pcm == 0;
    if (bLossyInput && (item.pFormat->reads & ZDX_SETTING_BITRATE) && nInputKbps > 0 &&
        settings.bitrate_kbps > nInputKbps && !m_options.bQuiet)
      m_progress.Note("note: " + item.strInput + " is " + std::to_string(nInputKbps) + " kbit/s " +
                      (info.kind ? info.kind : "") + "; coding it at " +
                      std::to_string(settings.bitrate_kbps) +
                      " kbit/s cannot restore what it lost");
    job.m_record.action = EAction::kConverted;
    Connect(job);
    if (!quillon.Convert(item.pFormat->name, settings)) {
      job.m_record.nErrorCode = static_cast<int32_t>(quillon.JobErrorCode());
      Failed(job, StartFailure(quillon));
      return false;
    }
    return true;
  }

  // Until a control has messages or a signal comes; on a terminal also every tenth of a second,
  // for the bar's clock.
  void Wait() {
    std::vector<pollfd> fds;
    fds.push_back({m_interrupts.Fd(), POLLIN, 0});
    for (const auto& pJob : m_running) fds.push_back({pJob->m_pQuillon->NotifyFd(), POLLIN, 0});
    // A copy is done when it starts: nothing to wait for.
    bool bAnyDone = false;
    for (const auto& pJob : m_running) bAnyDone = bAnyDone || pJob->m_bDone;
    if (poll(fds.data(), fds.size(), bAnyDone ? 0 : 100) < 0 && errno != EINTR) return;
    for (size_t i = 0; i < m_running.size(); ++i)
      if (fds[i + 1].revents != 0) m_running[i]->m_pQuillon->ProcessMessages();
  }

  // The lines about hidden files of killed runs that the job removed.
  void NoteLeftovers(const SOutcome& outcome) {
    if (m_options.bQuiet) return;
    for (const std::string& strNote : LeftoverNotes(outcome)) m_progress.Note(strNote);
  }

  // Starts decoding the job's output again; false when that cannot start (the job has failed).
  bool StartVerify(CJob& job) {
    const SOutputFormat* pFormat = VerifyFormat();
    CQuillon& quillon = *job.m_pQuillon;
    SInputInfo written{};
    quillon.SetInputFile(job.m_item.strOutput);
    if (!pFormat || !quillon.GetInputInfo(written)) {
      Failed(job, "verify: the output cannot be read back: " + StartFailure(quillon));
      return false;
    }
    job.m_nOutputRate = written.samples_per_sec;
    job.m_strScratch = VerifyScratchPath(job.m_nId);
    quillon.SetOutputFile(job.m_strScratch);
    quillon.SetSelectionBegin(0);
    quillon.SetSelectionEnd(0);
    quillon.SetVolumePercent(100);
    quillon.SetCopyTags(false);
    quillon.ClearTagChanges();
    quillon.SetKeepDates(false);
    quillon.SetRejectDamaged(false);
    SOutputSettings settings = pFormat->defaults;
    settings.samples_per_sec = written.samples_per_sec;
    settings.channels = written.channels;
    job.m_bVerifying = true;
    job.m_bDone = false;
    quillon.Disconnect(&job);
    quillon.Connect(&job);
    if (!quillon.Convert(pFormat->name, settings)) {
      Failed(job, "verify: the output cannot be decoded: " + StartFailure(quillon));
      return false;
    }
    return true;
  }

  // The verification has ended: the output passes, or the job fails.
  void VerifyEnded(CJob& job) {
    const SOutcome outcome = job.m_pQuillon->Outcome();
    int32_t nDecodedMs = 0;
    CQuillon reader;
    reader.SetInputFile(job.m_strScratch);
    if (SInputInfo info{}; reader.GetInputInfo(info)) nDecodedMs = info.duration_ms;
    job.m_record.nOutputMs = nDecodedMs;
    const std::string strFailure =
        VerifyFailure(job.m_nExpectedMs, nDecodedMs, job.m_nOutputRate, outcome);
    job.m_pQuillon.reset();
    if (!strFailure.empty()) {
      Failed(job, strFailure);
      return;
    }
    job.m_record.bVerified = true;
    Succeeded(job);
  }

  // The output's own figures, as read back from it.
  static void ReadBack(SFileRecord& record) {
    CQuillon reader;
    reader.SetInputFile(record.strOutput);
    SInputInfo info{};
    if (!reader.GetInputInfo(info)) return;
    if (record.nOutputMs < 0) record.nOutputMs = info.duration_ms;
    SInputCoding coding{};
    const bool bCoding = reader.GetInputCoding(coding);
    const int32_t nKbps =
        bCoding && coding.bitrate_kbps > 0 ? coding.bitrate_kbps : info.bitrate_kbps;
    record.nOutputKbps = nKbps > 0 ? nKbps : -1;
  }

  void Succeeded(CJob& job) {
    if (job.m_record.action == EAction::kCopied)
      ++m_result.nCopied;
    else if (job.m_record.bDamaged)
      m_result.damaged.emplace_back(job.m_item.strInput + TrackSuffix(job.m_item),
                                    job.m_record.strDamage);
    else
      ++m_result.nConverted;
    ReadBack(job.m_record);
    Keep(job.m_record, job.m_start);
    if (!job.m_strTagWarning.empty())
      m_progress.Note("warning: " + job.m_item.strInput + ": " + job.m_strTagWarning);
    m_progress.Finished(job.m_nId, job.m_item.strInput, job.m_item.strOutput, true, "");
  }

  // The job's control has ended its work; false while a verification still runs (bVerify: one may
  // start).
  bool Ended(CJob& job, bool bVerify = true) {
    if (job.m_bVerifying) {
      VerifyEnded(job);
      return true;
    }
    // The outcome's texts live as long as the control.
    const SOutcome outcome = job.m_pQuillon->Outcome();
    NoteLeftovers(outcome);
    RecordOutcome(job.m_record, outcome);
    if (JobFailed(outcome)) {
      // A refusing converter has said why in its own words.
      const std::string strReason = !job.m_strMessage.empty()
                                        ? OneLine(job.m_strMessage)
                                        : OneLine(outcome.error_text ? outcome.error_text : "");
      job.m_pQuillon.reset();
      Failed(job, strReason);
      return true;
    }
    job.m_strTagWarning = job.m_pQuillon->LastTagWarning();
    const std::string strDamage =
        DamageWarning("'" + job.m_item.strInput + "'" + TrackSuffix(job.m_item), outcome);
    if (!strDamage.empty()) m_progress.Note(strDamage);
    if (bVerify && m_batch.bVerify) return !StartVerify(job);
    job.m_pQuillon.reset();
    Succeeded(job);
    return true;
  }

  // Every running job stops. A file that was at a job's output before the run stays as it was
  // (the library keeps it); where there was none, the shorter file the cancel left goes unless it
  // is to be kept, so that a rerun converts exactly the cancelled files.
  SBatchResult Cancel() {
    m_result.nSignal = m_interrupts.Signal();
    for (const auto& pJob : m_running)
      if (!pJob->m_bDone) pJob->m_pQuillon->CancelConversion();
    for (const auto& pJob : m_running) {
      CJob& job = *pJob;
      if (job.m_bDone) {  // ended before the signal: its output is whole
        // A verification would start another job: the output stands unverified instead.
        Ended(job, false);
        continue;
      }
      CancelAndWait(*job.m_pQuillon);
      std::error_code error;
      if (job.m_bVerifying) {
        // The output itself is whole; only its check was cut short.
        job.m_pQuillon.reset();
        Succeeded(job);
        continue;
      }
      const SOutcome outcome = job.m_pQuillon->Outcome();
      NoteLeftovers(outcome);
      RecordOutcome(job.m_record, outcome);
      const bool bPartial = outcome.output == ZDX_OUTPUT_PARTIAL;
      if (outcome.output == ZDX_OUTPUT_KEPT) ++m_result.nKept;
      job.m_pQuillon.reset();
      m_progress.Dropped(job.m_nId);
      if (bPartial && !m_batch.bKeepPartial) std::filesystem::remove(job.m_item.strOutput, error);
      job.m_record.action = EAction::kCancelled;
      Keep(job.m_record, job.m_start);
      ++m_result.nCancelled;
    }
    m_running.clear();
    m_result.nNotStarted = m_pending.size();
    for (const SBatchItem* pItem : m_pending) {
      SFileRecord record;
      record.strInput = pItem->strInput;
      record.strOutput = pItem->strOutput;
      record.nTrack = pItem->nTrack;
      record.action = EAction::kCancelled;
      m_result.records.push_back(std::move(record));
    }
    return m_result;
  }

  const ConvertOptions& m_options;
  const BatchOptions& m_batch;
  std::deque<const SBatchItem*> m_pending;
  size_t m_nJobs;
  CBatchProgress& m_progress;
  const CInterrupts& m_interrupts;
  std::vector<std::unique_ptr<CJob>> m_running;
  size_t m_nNextId = 0;
  SBatchResult m_result;
};

}  // namespace

SBatchResult RunBatchJobs(const ConvertOptions& options, const BatchOptions& batch,
                          const std::vector<const SBatchItem*>& items, int nJobs,
                          CBatchProgress& progress, const CInterrupts& interrupts) {
  return CRunner(options, batch, items, nJobs, progress, interrupts).Run();
}

}  // namespace zdx::cli
