/*
 * Registers batch options of the convert command and, once they are parsed, decides between the
 * batch and the single form. AddBatchOptions ties its options to the fields of one BatchOptions,
 * parsing fills them, and RunConvertCommand then reads them. An output folder or a list of inputs
 * selects RunBatch; otherwise exactly two files are needed for RunConvert, and the batch options
 * it checks for are refused.
 */
#include "cli/batch_options.h"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"

namespace zdx::cli {

// CLI11 keeps references to these fields and writes them when it parses, so batch must outlive the
// parse.
void AddBatchOptions(CLI::App& convert, BatchOptions& batch) {
  convert
      .add_option("-o,--output-dir", batch.strOutDir,
                  "Batch: write every INPUT into this folder (INPUT may be folders)")
      ->type_name("DIR");
  convert
      .add_option("--name", batch.strNamePattern,
                  "Batch: output names, from {stem} {ext} {bitrate} {dir} {artist} {album} "
                  "{track} {title}; default {dir}/{stem}.{ext}")
      ->type_name("PATTERN");
  convert.add_flag("-r,--recursive", batch.bRecursive,
                   "Batch: also the sub-folders of a folder INPUT, mirrored under -o");
  // The range refuses 0, so nJobs stays 0 only when -j was not given. RunConvertCommand relies on
  // that, and on the same for --shards.
  convert.add_option("-j,--jobs", batch.nJobs, "Batch: files converted at once; default: cores")
      ->type_name("N")
      ->check(CLI::Range(1, 256));
  convert.add_flag("--dry-run", batch.bDryRun,
                   "Batch: print INPUT -> OUTPUT for each file, convert nothing");
  convert.add_flag(
      "--keep-partial", batch.bKeepPartial,
      "Batch: keep the shorter new outputs of files cancelled by Ctrl-C, SIGTERM or SIGHUP");
  convert
      .add_option("--from-list", batch.strFromList,
                  "Batch: inputs from FILE (- for stdin), one a line or INPUT<TAB>OUTPUT")
      ->type_name("FILE");
  convert
      .add_option("--shard", batch.strShard,
                  "Batch: convert only part K of N (1 <= K <= N), by a hash of each input path")
      ->type_name("K/N");
  convert
      .add_option("--shards", batch.nShards,
                  "Batch: N parts, this one numbered by JOB_COMPLETION_INDEX (Kubernetes)")
      ->type_name("N")
      ->check(CLI::Range(1, 1 << 20));
}

int RunConvertCommand(ConvertOptions& options, const BatchOptions& batch) {
  // Tested before the number of files: two files with -o are two batch inputs, not INPUT and
  // OUTPUT.
  if (!batch.strOutDir.empty() || !batch.strFromList.empty()) return RunBatch(options, batch);
  if (batch.files.size() != 2) {
    PrintError(batch.files.size() < 2
                   ? "convert needs INPUT and OUTPUT, or INPUT... -o DIR (--help)"
                   : "several inputs need an output folder: INPUT... -o DIR (--help)");
    return kExitUsage;
  }
  // Only what was given is named: the user knows those.
  std::vector<std::string> batchOnly;
  const auto Given = [&batchOnly](bool bGiven, const char* pszOption) {
    if (bGiven) batchOnly.push_back(pszOption);
  };
  Given(!batch.strNamePattern.empty(), "--name");
  Given(batch.bRecursive, "-r");
  Given(batch.nJobs > 0, "-j");
  Given(batch.bDryRun, "--dry-run");
  Given(batch.bKeepPartial, "--keep-partial");
  Given(!batch.strShard.empty(), "--shard");
  Given(batch.nShards > 0, "--shards");
  if (!batchOnly.empty()) {
    std::string strList;
    // Joins the names as in a sentence: three options give "--name, -r and -j", two give "-r and
    // -j", and one stands alone.
    for (size_t i = 0; i < batchOnly.size(); ++i)
      strList += (i == 0 ? "" : i + 1 == batchOnly.size() ? " and " : ", ") + batchOnly[i];
    PrintError(strList + (batchOnly.size() == 1 ? " belongs" : " belong") +
               " to the batch form: INPUT... -o DIR");
    return kExitUsage;
  }
  options.strInput = batch.files[0];
  options.strOutput = batch.files[1];
  return RunConvert(options);
}

}  // namespace zdx::cli
