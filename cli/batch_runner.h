// Runs a batch's conversions, up to N at once, each on a control of its own, all pumped by one
// loop on this thread: it polls every running control's NotifyFd() and the signal pipe, so there is
// no thread per job on this side and every event runs here. Each job's outcome is read from its
// own control (Outcome), which other jobs running at the same time do not touch.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/batch_plan.h"
#include "cli/batch_progress.h"
#include "cli/host_loop.h"
#include "cli/options.h"

namespace zdx::cli {

struct SBatchResult {
  size_t nConverted = 0;                                     // clean inputs converted
  std::vector<std::pair<std::string, std::string>> damaged;  // input, what it lost; converted
  size_t nCancelled = 0;  // running when a signal came; their new outputs were removed
  size_t nKept = 0;       // of those, the ones whose output was there before: it stays
  size_t nNotStarted = 0;
  std::vector<std::pair<std::string, std::string>> failures;  // input, reason
  int nSignal = 0;                                            // what stopped the batch, or 0
};

// Converts the items (none of them skipped) with nJobs at once. SIGINT, SIGTERM or SIGHUP cancels
// every running job and starts no more; a file that was at a cancelled job's output stays as it
// was, and the shorter new outputs are removed unless bKeepPartial, so that a rerun converts
// exactly them again.
SBatchResult RunBatchJobs(const ConvertOptions& options,
                          const std::vector<const SBatchItem*>& items, int nJobs, bool bKeepPartial,
                          CBatchProgress& progress, const CInterrupts& interrupts);

}  // namespace zdx::cli
