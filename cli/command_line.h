// The command's options, one table for the program and for whatever describes it (its --help,
// man page and shell completions): CLI11's parser with every subcommand and option, bound to the
// records the subcommands read. The value names tell the completions what to offer: FORMAT the
// output formats' names, DIR a folder, FILE any file, a positional argument audio files; a value
// checked against a set (CLI::IsMember) offers the set (cli/command_model.h).
// Only command_line.cpp sees the parser library: its header costs seconds in every file that
// includes it.
#pragma once

#include <memory>
#include <optional>

#include "cli/batch_options.h"
#include "cli/options.h"

namespace CLI {
class App;
}

namespace zdx::cli {

enum class ECommand { kConvert, kPlay, kInfo, kSpectrogram };

struct SCommandLine {
  SCommandLine();
  ~SCommandLine();
  SCommandLine(const SCommandLine&) = delete;  // the parser holds the records' addresses
  SCommandLine& operator=(const SCommandLine&) = delete;

  ConvertOptions convert;
  BatchOptions batch;
  PlayOptions play;
  InfoOptions info;
  SpectrogramOptions spectrogram;
  bool bVerbose = false;  // -v on any subcommand
  std::unique_ptr<CLI::App> pApp;
};

// What parsing found: the subcommand to run, or none when the parser has answered by itself
// (--help, --version or a usage error, already printed) and the program ends with nExitStatus.
struct SParsedLine {
  std::optional<ECommand> command;
  int nExitStatus = 0;
};

// The parser, ready for ParseCommandLine; the records hold the defaults until then.
std::unique_ptr<SCommandLine> MakeCommandLine();
// Fills line's records from argv; convert.given lists the format options given.
SParsedLine ParseCommandLine(SCommandLine& line, int argc, char** argv);

}  // namespace zdx::cli
