// The batch form of convert: many inputs into one output folder, in parallel jobs, optionally one
// part (shard) of a list that a cluster shares out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"

namespace zdx::cli {

struct BatchOptions {
  std::vector<std::string> files;  // the positional arguments: INPUT OUTPUT, or INPUT...
  std::string strOutDir;           // -o
  std::string strNamePattern;      // --name; empty: {dir}/{stem}.{ext}
  bool bRecursive = false;         // -r: sub-folders too, mirrored under the output folder
  int32_t nJobs = 0;               // -j; 0: one per core this process may use
  bool bDryRun = false;
  bool bKeepPartial = false;  // keep what a cancelled job wrote
  std::string strFromList;    // "-": standard input
  std::string strShard;       // "K/N"
  uint32_t nShards = 0;       // with JOB_COMPLETION_INDEX
  bool bPrune = false;        // remove outputs whose input is gone
  bool bReencode = false;     // encode even an input that already is what was asked
  bool bNoCue = false;        // convert album images whole, whatever sheet they have
  bool bVerify = false;       // decode every output and check its length
  std::string strReport;      // JSON report: a file, "-" for standard output
};

int RunBatch(const ConvertOptions& options, const BatchOptions& batch);

}  // namespace zdx::cli
