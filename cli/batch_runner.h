// Runs a batch's conversions, up to N at once, each on a control of its own, all pumped by one
// loop on this thread: it polls every running control's NotifyFd() and the signal pipe, so there is
// no thread per job on this side and every event runs here. Each job's outcome is read from its
// own control (Outcome), which other jobs running at the same time do not touch.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/batch_options.h"
#include "cli/batch_plan.h"
#include "cli/batch_progress.h"
#include "cli/batch_report.h"
#include "cli/host_loop.h"
#include "cli/options.h"

namespace zdx::cli {

struct SBatchResult {
  size_t nConverted = 0;                                     // clean inputs converted
  size_t nCopied = 0;                                        // already as asked: copied
  std::vector<std::pair<std::string, std::string>> damaged;  // input, what it lost; converted
  size_t nCancelled = 0;  // running when a signal came; their new outputs were removed
  size_t nKept = 0;       // of those, the ones whose output was there before: it stays
  size_t nNotStarted = 0;
  std::vector<std::pair<std::string, std::string>> failures;  // input, reason
  int nSignal = 0;                                            // what stopped the batch, or 0
  std::vector<SFileRecord> records;  // one per item run, in the order they ended
};

// Converts the items (none of them skipped) with nJobs at once. SIGINT, SIGTERM or SIGHUP cancels
// every running job and starts no more; a file that was at a cancelled job's output stays as it
// was, and the shorter new outputs are removed unless bKeepPartial, so that a rerun converts
// exactly them again. An input that already is what was asked is copied (unless batch.bReencode);
// with batch.bVerify each output is decoded after writing and a length other than the one asked
// fails it.
SBatchResult RunBatchJobs(const ConvertOptions& options, const BatchOptions& batch,
                          const std::vector<const SBatchItem*>& items, int nJobs,
                          CBatchProgress& progress, const CInterrupts& interrupts);

}  // namespace zdx::cli
