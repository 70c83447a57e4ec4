// The command line as the man page and the shell completions see it: read from the parser that
// the command itself parses with, so neither can drift from the program.
#pragma once

#include <string>
#include <vector>

namespace zdx::cli {

// What the value of an option or an argument is, for completion.
enum class EValueKind {
  kNone,        // a flag
  kText,        // anything (a number, a pattern): nothing to offer
  kChoice,      // one of `choices`
  kFile,        // any file
  kDirectory,   // a folder
  kAudioFiles,  // audio files and folders (the positional INPUT)
};

struct SOptionModel {
  std::vector<std::string> names;  // "-o", "--output-dir"; empty for a positional argument
  std::string strValueName;        // "KBPS", "INPUT"; empty for a flag
  std::string strDescription;
  EValueKind kind = EValueKind::kNone;
  std::vector<std::string> choices;  // kChoice
  bool bRepeatable = false;
  bool bRequired = false;
};

struct SCommandModel {
  std::string strName;  // "convert"; the program's own name for the top level
  std::string strDescription;
  std::string strFooter;                  // the help's text after the options
  std::vector<SOptionModel> options;      // without --help
  std::vector<SOptionModel> positionals;  // in order
  std::vector<SCommandModel> subcommands;
};

// The program's whole command line. Made beside the parser's table (cli/command_line.cpp), the
// one file that compiles the parser library.
SCommandModel ReadCommandModel();

}  // namespace zdx::cli
