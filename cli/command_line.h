// The command's options, one table for the program and for whatever describes it (its --help,
// man page and shell completions): CLI11's parser with every subcommand and option, bound to the
// records the subcommands read. The value names tell the completions what to offer: FORMAT the
// output formats' names, DIR a folder, FILE any file, a positional argument audio files; a value
// checked against a set (CLI::IsMember) offers the set (cli/describe/command_model.cpp).
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

#include "cli/batch_options.h"
#include "cli/options.h"

namespace zdx::cli {

struct SCommandLine {
  CLI::App app{"Changes the bit rate and format of audio files.", "zendrafix"};
  CLI::App* pConvert = nullptr;
  CLI::App* pPlay = nullptr;
  CLI::App* pInfo = nullptr;
  CLI::App* pSpectrogram = nullptr;
  ConvertOptions convert;
  BatchOptions batch;
  PlayOptions play;
  InfoOptions info;
  SpectrogramOptions spectrogram;
  bool bVerbose = false;  // -v on any subcommand
};

// The parser, ready for parse(); the records hold the defaults until then.
std::unique_ptr<SCommandLine> MakeCommandLine();

}  // namespace zdx::cli
