#include "cli/batch_runner.h"

#include <poll.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/auto_bitrate.h"
#include "cli/job_outcome.h"
#include "cli/kept_input.h"
#include "cli/output_formats.h"
#include "cli/refusals.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {
namespace {

// One running conversion and the events of its control.
class CJob : public IQuillonEvents {
 public:
  CJob(size_t nId, const SBatchItem& item) : m_nId(nId), m_item(item) {}
  ~CJob() override { m_pQuillon.reset(); }  // waits for the worker before the sink goes

  void OnConvertProgress(int32_t nPercent) override { m_nPercent = nPercent; }
  void OnConvertEnd() override { m_bDone = true; }
  void OnAnalyzeEnd() override { m_bAnalysed = true; }
  void OnConverterMessage(const std::string& strCaption, const std::string& strText) override {
    m_strMessage += (m_strMessage.empty() ? "" : " ") + strCaption + ": " + strText;
  }

  size_t m_nId;
  const SBatchItem& m_item;
  std::unique_ptr<CQuillon> m_pQuillon;
  int32_t m_nPercent = 0;
  // --bitrate auto: the control analyses the input first; the conversion starts when that ends.
  bool m_bAnalysing = false;
  bool m_bAnalysed = false;
  SInputInfo m_info{};
  bool m_bDone = false;
  std::string m_strMessage;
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

class CRunner {
 public:
  CRunner(const ConvertOptions& options, const std::vector<const SBatchItem*>& items, int nJobs,
          bool bKeepPartial, CBatchProgress& progress, const CInterrupts& interrupts)
      : m_options(options),
        m_pending(items.begin(), items.end()),
        m_nJobs(static_cast<size_t>(nJobs)),
        m_bKeepPartial(bKeepPartial),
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
        if (!job.m_bDone) {
          ++it;
          continue;
        }
        Ended(job);
        it = m_running.erase(it);
      }
      m_progress.Tick();
    }
    return m_result;
  }

 private:
  void Failed(size_t nId, const SBatchItem& item, const std::string& strReason) {
    m_result.failures.emplace_back(item.strInput, strReason);
    m_progress.Finished(nId, item.strInput, item.strOutput, false, strReason);
  }

  void StartNext() {
    const SBatchItem& item = *m_pending.front();
    m_pending.pop_front();
    const size_t nId = m_nNextId++;
    auto pJob = std::make_unique<CJob>(nId, item);
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(item.strOutput).parent_path();
    if (!folder.empty() && !std::filesystem::create_directories(folder, error) && error) {
      Failed(nId, item, "cannot make the folder '" + folder.string() + "': " + error.message());
      return;
    }
    pJob->m_pQuillon = std::make_unique<CQuillon>();
    CQuillon& quillon = *pJob->m_pQuillon;
    quillon.SetInputFile(item.strInput);
    quillon.SetOutputFile(item.strOutput);
    ApplyJobOptions(quillon, m_options);
    quillon.SetRejectDamaged(m_options.bStrict);
    SInputInfo& info = pJob->m_info;
    if (!quillon.GetInputInfo(info)) {
      Failed(nId, item, StartFailure(quillon));
      return;
    }
    if (SelectionNeedsDuration(m_options.nBegin, m_options.nEnd)) {
      const std::string strRefusal =
          SelectionRefusal(item.strInput, info.duration_ms, m_options.nBegin, m_options.nEnd);
      if (!strRefusal.empty()) {
        Failed(nId, item, strRefusal);
        return;
      }
    }
    quillon.Connect(pJob.get());
    // What the progress measures: the selection when there is one, else the whole input.
    const int32_t nEnd = m_options.nEnd > m_options.nBegin ? m_options.nEnd : info.duration_ms;
    if (m_options.bAutoBitrate) {
      PrepareAutoBitrate(quillon, m_options);
      if (!quillon.Analyze()) {
        Failed(nId, item, StartFailure(quillon));
        return;
      }
      pJob->m_bAnalysing = true;
      m_progress.Started(nId, item.strInput, std::max(0, nEnd - m_options.nBegin));
      m_running.push_back(std::move(pJob));
      return;
    }
    if (!StartConversion(*pJob)) return;
    m_progress.Started(nId, item.strInput, std::max(0, nEnd - m_options.nBegin));
    m_running.push_back(std::move(pJob));
  }

  // Starts the job's conversion (after its analysis, with the rate that chose); false when it
  // failed, and said so.
  bool StartConversion(CJob& job) {
    CQuillon& quillon = *job.m_pQuillon;
    ConvertOptions options = m_options;
    if (job.m_bAnalysing) {
      job.m_bAnalysing = false;
      job.m_nPercent = 0;
      const SOutcome outcome = quillon.Outcome();
      SAnalysis analysis{};
      analysis.size = sizeof analysis;
      if (JobFailed(outcome) || !quillon.GetAnalysis(analysis)) {
        Failed(job.m_nId, job.m_item,
               OneLine(outcome.error_text ? outcome.error_text : "the analysis gave no result"));
        return false;
      }
      const SAutoBitrate choice = ChooseAutoBitrate(quillon, analysis);
      options.nBitrate = choice.nKbps;
      if (!m_options.bQuiet)
        m_progress.Note(job.m_item.strInput + ": bit rate " + choice.strReason);
    }
    // The same choices as the single-file form: the input's rate, channels and depth.
    SOutputSettings settings = SettingsFor(*job.m_item.pFormat, options);
    if (SInputCoding coding{}; quillon.GetInputCoding(coding))
      settings = KeepInputProperties(*job.m_item.pFormat, options, job.m_info, coding, settings);
    if (!quillon.Convert(job.m_item.pFormat->name, settings)) {
      Failed(job.m_nId, job.m_item, StartFailure(quillon));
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
    if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) return;
    for (size_t i = 0; i < m_running.size(); ++i)
      if (fds[i + 1].revents != 0) m_running[i]->m_pQuillon->ProcessMessages();
  }

  // The lines about hidden files of killed runs that the job removed.
  void NoteLeftovers(const SOutcome& outcome) {
    if (m_options.bQuiet) return;
    for (const std::string& strNote : LeftoverNotes(outcome)) m_progress.Note(strNote);
  }

  void Ended(CJob& job) {
    // The outcome's texts live as long as the control.
    const SOutcome outcome = job.m_pQuillon->Outcome();
    NoteLeftovers(outcome);
    if (JobFailed(outcome)) {
      // A refusing converter has said why in its own words.
      const std::string strReason = !job.m_strMessage.empty()
                                        ? OneLine(job.m_strMessage)
                                        : OneLine(outcome.error_text ? outcome.error_text : "");
      job.m_pQuillon.reset();
      Failed(job.m_nId, job.m_item, strReason);
      return;
    }
    const std::string strWarning = job.m_pQuillon->LastTagWarning();
    const std::string strDamage = DamageWarning("'" + job.m_item.strInput + "'", outcome);
    if (JobDamaged(outcome))
      m_result.damaged.emplace_back(job.m_item.strInput,
                                    outcome.damage_text ? outcome.damage_text : "");
    else
      ++m_result.nConverted;
    job.m_pQuillon.reset();
    if (!strDamage.empty()) m_progress.Note(strDamage);
    if (!strWarning.empty()) m_progress.Note("warning: " + job.m_item.strInput + ": " + strWarning);
    m_progress.Finished(job.m_nId, job.m_item.strInput, job.m_item.strOutput, true, "");
  }

  // Every running job stops. A file that was at a job's output before the run stays as it was
  // (the library keeps it); where there was none, the shorter file the cancel left goes unless it
  // is to be kept, so that a rerun converts exactly the cancelled files.
  SBatchResult Cancel() {
    m_result.nSignal = m_interrupts.Signal();
    for (const auto& pJob : m_running)
      if (!pJob->m_bDone) pJob->m_pQuillon->CancelConversion();
    for (const auto& pJob : m_running) {
      if (pJob->m_bDone) {  // ended before the signal: its output is whole
        Ended(*pJob);
        continue;
      }
      CancelAndWait(*pJob->m_pQuillon);
      const SOutcome outcome = pJob->m_pQuillon->Outcome();
      NoteLeftovers(outcome);
      const bool bPartial = outcome.output == ZDX_OUTPUT_PARTIAL;
      if (outcome.output == ZDX_OUTPUT_KEPT) ++m_result.nKept;
      pJob->m_pQuillon.reset();
      m_progress.Dropped(pJob->m_nId);
      std::error_code error;
      if (bPartial && !m_bKeepPartial) std::filesystem::remove(pJob->m_item.strOutput, error);
      ++m_result.nCancelled;
    }
    m_running.clear();
    m_result.nNotStarted = m_pending.size();
    return m_result;
  }

  const ConvertOptions& m_options;
  std::deque<const SBatchItem*> m_pending;
  size_t m_nJobs;
  bool m_bKeepPartial;
  CBatchProgress& m_progress;
  const CInterrupts& m_interrupts;
  std::vector<std::unique_ptr<CJob>> m_running;
  size_t m_nNextId = 0;
  SBatchResult m_result;
};

}  // namespace

SBatchResult RunBatchJobs(const ConvertOptions& options,
                          const std::vector<const SBatchItem*>& items, int nJobs, bool bKeepPartial,
                          CBatchProgress& progress, const CInterrupts& interrupts) {
  return CRunner(options, items, nJobs, bKeepPartial, progress, interrupts).Run();
}

}  // namespace zdx::cli
