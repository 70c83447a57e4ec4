// zendrafix: convert, play and inspect audio files from the command line.
#include <string>
#include <vector>

#include "cli/batch_options.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "zendrafix/zendrafix.h"

namespace zdx::cli {
namespace {

// One INPUT into one OUTPUT as it always did, or the batch form when -o or --from-list is given.
int RunConvertCommand(ConvertOptions& options, const BatchOptions& batch) {
  // Tested before the file count, since two files with -o are still a batch.
  if (!batch.strOutDir.empty() || !batch.strFromList.empty()) return RunBatch(options, batch);
  if (batch.files.size() != 2) {
    PrintError(batch.files.size() < 2
                   ? "convert needs INPUT and OUTPUT, or INPUT... -o DIR (--help)"
                   : "several inputs need an output folder: INPUT... -o DIR (--help)");
    return kExitUsage;
  }
  // Only what was given is named: the user knows those.
  std::vector<std::string> batchOnly;
  // Collects the batch options that were used, so that they are refused by name rather than
  // silently dropped.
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
    // Three names join as "--name, -r and -j": nothing before the first, " and " before the last,
    // a comma otherwise. A single name takes "belongs".
    for (size_t i = 0; i < batchOnly.size(); ++i)
      strList += (i == 0 ? "" : i + 1 == batchOnly.size() ? " and " : ", ") + batchOnly[i];
    PrintError(strList + (batchOnly.size() == 1 ? " belongs" : " belong") +
               " to the batch form: INPUT... -o DIR");
    return kExitUsage;
  }
  // The positional arguments are gathered in the batch options, so the single form takes its input
  // and output from there, in that order.
  options.strInput = batch.files[0];
  options.strOutput = batch.files[1];
  return RunConvert(options);
}

}  // namespace
}  // namespace zdx::cli

int main(int argc, char** argv) {
  using namespace zdx::cli;
  // Has to outlive the command, which works on the options inside it by reference.
  const std::unique_ptr<SCommandLine> pLine = MakeCommandLine();
  SCommandLine& line = *pLine;
  const SParsedLine parsed = ParseCommandLine(line, argc, argv);
  // With no command to run, the parser's status becomes the exit status.
  if (!parsed.command) return parsed.nExitStatus;
  // Comes before the command starts, so the setting already holds when its codecs open.
  if (line.bVerbose) zdx_set_codec_log(1);

  switch (*parsed.command) {
    case ECommand::kConvert:
      return RunConvertCommand(line.convert, line.batch);
    case ECommand::kPlay:
      return RunPlay(line.play);
    case ECommand::kSpectrogram:
      return RunSpectrogram(line.spectrogram);
    // Leaves the switch for the shared return below; an ECommand value without a case would end up
    // in RunInfo too.
    case ECommand::kInfo:
      break;
  }
  return RunInfo(line.info);
}
