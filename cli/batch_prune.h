// --prune: the outputs whose input is gone. Only files below the output folder are looked at, and
// only those this tool could have made (an output format's extension, not hidden); a file that the
// run writes, or that is one of its inputs, always stays.
#pragma once

#include <string>
#include <vector>

#include "cli/batch_plan.h"

namespace zdx::cli {

// Why the plan cannot be pruned (an input lies inside the output folder, where its neighbours
// could be taken for outputs); empty when it can.
std::string PruneRefusal(const std::string& strOutDir, const SBatchPlan& plan);
// The files to remove, in name order.
std::vector<std::string> PruneCandidates(const std::string& strOutDir, const SBatchPlan& plan);
// Removes them, and the folders below strOutDir that this leaves empty; one line per file that
// could not be removed.
std::vector<std::string> Prune(const std::string& strOutDir, const std::vector<std::string>& files);

}  // namespace zdx::cli
