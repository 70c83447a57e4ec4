// convert INPUT... -o DIR: plans the batch, refuses what cannot be done safely, then converts the
// files of this part (shard) in parallel jobs and sums up.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <set>
#include <system_error>
#include <thread>

#include "cli/batch_options.h"
#include "cli/batch_plan.h"
#include "cli/batch_progress.h"
#include "cli/batch_prune.h"
#include "cli/batch_report.h"
#include "cli/batch_runner.h"
#include "cli/batch_shard.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/host_loop.h"
#include "cli/output_formats.h"
#include "cli/std_streams.h"

namespace zdx::cli {
namespace {

// The cores this process may run on (a cluster's scheduler may give it fewer than the machine has).
int UsableCores() {
  // An affinity mask limited to 4 of 64 cores gives 4. If the mask cannot be read, the hardware
  // count is used, which may be 0 when unknown, hence the floor of 1.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The summed length of the inputs, for the bar's time left; stops early at a signal.
int64_t TotalAudioMs(std::vector<SBatchItem>& items, const CInterrupts& interrupts) {
  CQuillon reader;
  int64_t nTotal = 0;
  for (SBatchItem& item : items) {
    // Files that will not be converted add nothing to the bar, so their length is not read.
    if (item.bSkip || item.bCurrent) continue;
    // A partial sum would give a wrong time left, so an interrupted count answers 0. RunBatchJobs
    // gets the same interrupts object afterwards.
    if (interrupts.Signal() != 0) return 0;
    reader.SetInputFile(item.strInput);
    SInputInfo info{};
    if (reader.GetInputInfo(info)) item.nDurationMs = info.duration_ms;
    nTotal += item.nDurationMs;
  }
  return nTotal;
}

void PrintPlan(const SBatchPlan& plan) {
  for (const SBatchItem& item : plan.items) {
    const std::string strTrack =
        item.nTrack > 0 ? "  (track " + std::to_string(item.nTrack) + ")" : std::string();
    std::printf("%s -> %s%s%s\n", item.strInput.c_str(), item.strOutput.c_str(), strTrack.c_str(),
                item.bSkip      ? "  (there already: skipped)"
                : item.bCurrent ? "  (current: dated as its input)"
                                : "");
  }
  std::fflush(stdout);
}

std::string Plural(size_t n, const char* pszOne, const char* pszMany) {
  return std::to_string(n) + " " + (n == 1 ? pszOne : pszMany);
}

// bQuiet drops only the line of counts; damaged and failed inputs are still named one by one.
void PrintSummary(const SBatchResult& result, size_t nSkipped, size_t nCurrent,
                  size_t nOutsideShard, const CBatchProgress& progress, bool bQuiet) {
  if (!bQuiet) {
    std::string strLine = Plural(result.nConverted, "file converted", "files converted");
    if (result.nCopied > 0)
      strLine += ", " + std::to_string(result.nCopied) + " copied (already as asked)";
    if (nCurrent > 0) strLine += ", " + std::to_string(nCurrent) + " current";
    if (!result.damaged.empty())
      strLine += ", " + std::to_string(result.damaged.size()) + " converted with damage";
    if (nSkipped > 0)
      strLine += ", " + std::to_string(nSkipped) + " skipped (there already; -y replaces)";
    strLine += ", " + std::to_string(result.failures.size()) + " failed";
    // These counts appear only when the run was cut short, so a complete run's line stays brief.
    if (result.nCancelled + result.nNotStarted > 0)
      strLine += ", " + std::to_string(result.nCancelled) + " cancelled, " +
                 std::to_string(result.nNotStarted) + " not started";
    if (nOutsideShard > 0)
      strLine += "; " + std::to_string(nOutsideShard) + " left to other shards";
    const double fSeconds = progress.ElapsedSeconds();
    char timing[64];
    std::snprintf(timing, sizeof timing, " in %.1f s", fSeconds);
    strLine += timing;
    if (fSeconds > 0 && progress.AudioDoneMs() > 0) {
      // 600000 ms of audio converted in 20 s gives 30.0x; the check above keeps a zero time out of
      // the division.
      std::snprintf(timing, sizeof timing, " (%.1fx real time)",
                    progress.AudioDoneMs() / 1000.0 / fSeconds);
      strLine += timing;
    }
    PrintError(strLine);
  }
  for (const auto& [strInput, strLost] : result.damaged)
    PrintError("damaged: " + strInput + ": " + strLost);
  for (const auto& [strInput, strReason] : result.failures)
    PrintError("failed: " + strInput + ": " + strReason);
}

// The folder a new file at strPath goes into, or its nearest ancestor that exists (where the rest
// will be made).
std::filesystem::path ExistingFolderFor(const std::string& strPath) {
  // With only /m existing, /m/out/a/b.mp3 goes from /m/out/a over /m/out to /m. A bare file name
  // has an empty parent, which ends as ".".
  std::filesystem::path folder = std::filesystem::path(strPath).parent_path();
  std::error_code error;
  // The root is its own parent, so the last comparison ends the walk there instead of looping for
  // ever.
  while (!folder.empty() && !std::filesystem::exists(folder, error) &&
         folder != folder.parent_path())
    folder = folder.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Why the outputs cannot go where the plan puts them, one line per folder ("cannot write into
// '/m/out': Read-only file system"); empty when every folder can be made and written. Checked
// before anything starts, so that an unusable folder is told once instead of once per file.
std::vector<std::string> FolderRefusals(const std::vector<const SBatchItem*>& todo) {
  // The set tests each folder once, however many outputs go into it.
  std::set<std::filesystem::path> folders;
  for (const SBatchItem* pItem : todo) folders.insert(ExistingFolderFor(pItem->strOutput));
  std::vector<std::string> refusals;
  for (const std::filesystem::path& folder : folders) {
    std::error_code error;
    int nErrno = 0;
    // The nearest existing path may be a plain file, under which no folder can be made.
    if (!std::filesystem::is_directory(folder, error))
      nErrno = ENOTDIR;
    else if (access(folder.c_str(), W_OK | X_OK) != 0)
      nErrno = errno;
    if (nErrno != 0)
      refusals.push_back("cannot write into '" + folder.string() +
                         "': " + std::error_code(nErrno, std::generic_category()).message());
  }
  return refusals;
}

}  // namespace

// Refusals come first, so a usage error or an unusable folder ends the command before any file is
// converted or removed. After that come the jobs, the summary, the pruning and the report, in that
// order. A signal outranks failures in the exit status.
int RunBatch(const ConvertOptions& options, const BatchOptions& batch) {
  if (batch.files.empty() && batch.strFromList.empty()) {
    PrintError("-o DIR needs inputs: INPUT... (files or folders) or --from-list FILE");
    return kExitUsage;
  }
  // Standard input and output carry one conversion, which is the single form's.
  if (batch.strOutDir == kStdStream ||
      std::find(batch.files.begin(), batch.files.end(), kStdStream) != batch.files.end()) {
    PrintError(
        "'-' (standard input or output) belongs to the single form: convert - OUTPUT, "
        "convert INPUT - --format F; the batch form reads and writes files");
    return kExitUsage;
  }
  std::string strError;
  // An empty optional means the shard options were wrong, and strError says why.
  const std::optional<SShard> shard = ChooseShard(batch.strShard, batch.nShards, strError);
  if (!shard) {
    PrintError(strError);
    return kExitUsage;
  }
  SBatchPlan plan;
  std::vector<std::string> errors;
  if (!MakeBatchPlan(options, batch, *shard, plan, errors)) {
    constexpr size_t kShown = 20;
    // With 25 errors, 20 are printed and the next line says "... and 5 more like these".
    for (size_t i = 0; i < errors.size() && i < kShown; ++i) PrintError(errors[i]);
    if (errors.size() > kShown)
      PrintError("... and " + std::to_string(errors.size() - kShown) + " more like these");
    PrintError("nothing was converted");
    return kExitUsage;
  }
  // Each format in the plan is checked against the options, as the single form does.
  std::vector<const SOutputFormat*> formats;
  // Formats are compared by pointer and collected once each, so a warning is given once per format
  // and not once per file.
  for (const SBatchItem& item : plan.items)
    if (std::find(formats.begin(), formats.end(), item.pFormat) == formats.end())
      formats.push_back(item.pFormat);
  for (const SOutputFormat* pFormat : formats) {
    for (const std::string& strOption : IgnoredOptions(*pFormat, options.given))
      PrintError("warning: " + strOption + " does not apply to " + pFormat->name +
                 " output; ignored");
    // The first format refused ends the whole batch, even if the others could be converted.
    if (const std::string strRefusal = RefusalBeforeStart(options, *pFormat); !strRefusal.empty()) {
      PrintError(strRefusal);
      return kExitUsage;
    }
  }
  // An empty part of a list that has files in other shards is normal and gets no warning.
  if (plan.items.empty() && plan.nOutsideShard == 0 && !options.bQuiet)
    PrintError("warning: no audio files found (a folder gives its " +
               std::string(batch.bRecursive ? "" : "top-level ") +
               ".wav, .mp3, .ogg, .flac, ... files)");
  std::vector<std::string> pruned;
  if (batch.bPrune) {
    // A part of a shared list knows only its own inputs: the others' outputs would look orphaned.
    if (batch.strOutDir.empty() || !batch.strShard.empty() || batch.nShards > 0 ||
        plan.nOutsideShard > 0) {
      PrintError("--prune needs -o DIR and the whole list (no --shard or --shards)");
      return kExitUsage;
    }
    if (const std::string strRefusal = PruneRefusal(batch.strOutDir, plan); !strRefusal.empty()) {
      PrintError(strRefusal);
      return kExitUsage;
    }
    // The list is made before the conversions but nothing is deleted yet: the dry run only prints
    // it, and a real run removes the files after the jobs.
    pruned = PruneCandidates(batch.strOutDir, plan);
  }
  // A dry run ends before the folder check, so it does not tell whether the outputs could be
  // written.
  if (batch.bDryRun) {
    PrintPlan(plan);
    for (const std::string& strFile : pruned) std::printf("remove %s\n", strFile.c_str());
    std::fflush(stdout);
    return kExitOk;
  }

  // These pointers lead into plan.items, so that vector must not grow or shrink from here on.
  std::vector<const SBatchItem*> todo;
  std::vector<SFileRecord> records;
  size_t nCurrent = 0;
  for (const SBatchItem& item : plan.items) {
    if (!item.bSkip && !item.bCurrent) {
      todo.push_back(&item);
      continue;
    }
    nCurrent += item.bCurrent ? 1 : 0;
    SFileRecord record;
    record.strInput = item.strInput;
    record.strOutput = item.strOutput;
    record.nTrack = item.nTrack;
    // An item marked both current and skipped counts as current, in the report as in nCurrent.
    record.action = item.bCurrent ? EAction::kCurrent : EAction::kSkipped;
    records.push_back(std::move(record));
  }
  // With nothing to convert there are no folders to test, so a batch that is wholly current goes
  // on to its summary.
  if (const std::vector<std::string> refusals = FolderRefusals(todo); !refusals.empty()) {
    for (const std::string& strRefusal : refusals) PrintError(strRefusal);
    PrintError("nothing was converted");
    return kExitFailure;
  }
  // Made before the lengths are summed, so that a signal during that step is noticed as well.
  const CInterrupts interrupts;
  // Of 10 items with 6 to do and 1 current, 3 were skipped.
  const size_t nSkipped = plan.items.size() - todo.size() - nCurrent;
  const int nJobs = batch.nJobs > 0 ? batch.nJobs : UsableCores();

  const CProgress::Style style = CProgress::StyleFor(stderr, options.bQuiet);
  // Only the bar shows a time left, so the other styles save opening every input beforehand.
  const int64_t nTotalMs =
      style == CProgress::Style::kBar ? TotalAudioMs(plan.items, interrupts) : 0;
  CBatchProgress progress(style, stderr, todo.size(), nTotalMs);
  SBatchResult result = RunBatchJobs(options, batch, todo, nJobs, progress, interrupts);
  progress.Finish();
  PrintSummary(result, nSkipped, nCurrent, plan.nOutsideShard, progress, options.bQuiet);
  // Only a batch that ran to its end knows which outputs no input makes any more.
  if (!pruned.empty() && result.nSignal == 0) {
    // A file that could not be removed is named below but does not change the exit status.
    const std::vector<std::string> failures = Prune(batch.strOutDir, pruned);
    if (!options.bQuiet)
      PrintError(Plural(pruned.size() - failures.size(), "output", "outputs") +
                 " whose input is gone removed");
    for (const std::string& strFailure : failures) PrintError(strFailure);
  }
  if (!batch.strReport.empty()) {
    // The records of skipped and current files come first, then those of the jobs. They are moved
    // out, so result.records must not be read after this; the failures and counts in result stay
    // usable.
    records.insert(records.end(), std::make_move_iterator(result.records.begin()),
                   std::make_move_iterator(result.records.end()));
    SReportTotals totals;
    totals.nOutsideShard = plan.nOutsideShard;
    totals.nSignal = result.nSignal;
    totals.fSeconds = progress.ElapsedSeconds();
    totals.bVerify = batch.bVerify;
    std::string strReportError;
    if (!WriteReport(batch.strReport, records, totals, strReportError)) {
      PrintError(strReportError);
      // An unwritten report fails an otherwise complete run; after a signal the code goes on, so
      // that the signal decides the status.
      if (result.nSignal == 0) return kExitFailure;
    }
  }
  if (result.nSignal != 0) {
    if (!options.bQuiet)
      PrintError(std::string("interrupted by ") + SignalName(result.nSignal) + "; " +
                 (batch.bKeepPartial ? "the cancelled files keep what was converted so far"
                                     : "the cancelled files' new outputs were removed") +
                 (result.nKept == 0   ? std::string()
                  : result.nKept == 1 ? "; 1 file that was there before the run stays as it was"
                                      : "; " + std::to_string(result.nKept) +
                                            " files that were there before the run stay as they "
                                            "were") +
                 (batch.bKeepPartial ? "" : "; run the same command again to convert them"));
    // The signal number is added to the base, so the caller can tell from the status which signal
    // ended the run.
    return kExitSignalBase + result.nSignal;
  }
  // --strict made damage a failure; without it a damaged file counts as converted.
  return result.failures.empty() ? kExitOk : kExitFailure;
}

}  // namespace zdx::cli
