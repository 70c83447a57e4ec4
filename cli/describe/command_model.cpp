/*
 * Turns the live CLI11 parser into a plain data model that the man page and completion writers can
 * walk. ReadCommandModel builds the same command line the program uses, and ReadCommand copies one
 * command's texts and options and then calls itself for each subcommand. ReadOption decides what
 * kind of value an option takes from the type name CLI11 reports, which SplitTypeName takes apart.
 * The two list functions at the end ask the library for its output formats, so a format added
 * there shows up here without an edit.
 */
#include "cli/describe/command_model.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "cli/batch_plan.h"
#include "cli/command_line.h"
#include "zendrafix/zendrafix.h"

namespace zdx::cli {
namespace {

// CLI11's type name, "MODE:{joint,plain}" for a value checked against a set, "N:INT in [1 - 256]"
// for a range: the name, and a set's members.
void SplitTypeName(const std::string& strTypeName, std::string& strName,
                   std::vector<std::string>& choices) {
  // With no colon, find gives npos and the whole text becomes the name.
  strName = strTypeName.substr(0, strTypeName.find(':'));
  const size_t nSet = strTypeName.find(":{");
  // The npos test has to come first: it also covers an empty text, on which back() would be
  // undefined. A range such as "N:INT in [1 - 256]" leaves here with choices untouched.
  if (nSet == std::string::npos || strTypeName.back() != '}') return;
  // The 3 is for ":{" and "}". In "MODE:{joint,plain}" nSet is 4 and the size 18, so 11 characters
  // are taken from position 6: "joint,plain".
  const std::string strSet = strTypeName.substr(nSet + 2, strTypeName.size() - nSet - 3);
  size_t nStart = 0;
  // The <= keeps an empty member after a trailing comma. After the last member nStart is size + 1,
  // which ends the loop.
  while (nStart <= strSet.size()) {
    size_t nEnd = strSet.find(',', nStart);
    if (nEnd == std::string::npos) nEnd = strSet.size();
    choices.push_back(strSet.substr(nStart, nEnd - nStart));
    nStart = nEnd + 1;
  }
}

SOptionModel ReadOption(const CLI::Option& option) {
  SOptionModel model;
  model.strDescription = option.get_description();
  model.bRequired = option.get_required();
  model.bRepeatable = option.get_expected_max() > 1;
  // Short names go in before long ones. The completion writers take names.back() of a top-level
  // option as its long form, so this order matters to them.
  for (const std::string& strName : option.get_snames()) model.names.push_back("-" + strName);
  for (const std::string& strName : option.get_lnames()) model.names.push_back("--" + strName);
  // Returning here leaves the kind and the value name as a new model has them.
  if (option.get_expected_max() == 0) return model;  // a flag
  std::string strTypeName;
  SplitTypeName(option.get_type_name(), strTypeName, model.choices);
  // A positional is shown under its own name, since its type name says what it holds and not what
  // the usage text calls it. The kind below is still chosen by type name, so a positional of type
  // DIR counts as a directory.
  model.strValueName = option.get_positional() ? option.get_name(true) : strTypeName;
  // The command line's own names for what a value is (see cli/command_line.cpp).
  if (!model.choices.empty())
    model.kind = EValueKind::kChoice;
  else if (strTypeName == "FORMAT")
    model.kind = EValueKind::kChoice, model.choices = OutputFormatNames();
  else if (strTypeName == "DIR")
    model.kind = EValueKind::kDirectory;
  else if (strTypeName == "FILE")
    model.kind = EValueKind::kFile;
  else if (option.get_positional())
    model.kind = EValueKind::kAudioFiles;
  else
    model.kind = EValueKind::kText;
  return model;
}

SCommandModel ReadCommand(const CLI::App& app) {
  SCommandModel model;
  model.strName = app.get_name();
  model.strDescription = app.get_description();
  model.strFooter = app.get_footer();
  for (const CLI::Option* pOption : app.get_options()) {
    // Help is left out of the model; the writers add their own entry for it.
    if (pOption == app.get_help_ptr()) continue;
    SOptionModel option = ReadOption(*pOption);
    (pOption->get_positional() ? model.positionals : model.options).push_back(std::move(option));
  }
  // The filter that accepts everything is needed: without one, CLI11 returns just the subcommands
  // met while parsing, and nothing has been parsed here.
  for (const CLI::App* pSub : app.get_subcommands([](const CLI::App*) { return true; }))
    model.subcommands.push_back(ReadCommand(*pSub));
  return model;
}

}  // namespace

SCommandModel ReadCommandModel() {
  // The parser lives until the return; the model holds copies of its strings, so it can outlive
  // it.
  const std::unique_ptr<SCommandLine> pLine = MakeCommandLine();
  return ReadCommand(pLine->app);
}

std::vector<std::string> OutputFormatNames() {
  std::vector<std::string> names;
  for (int i = 0; i < zdx_output_format_count(); ++i)
    names.emplace_back(zdx_output_format_at(i)->name);
  return names;
}

std::vector<std::string> AudioExtensions() {
  std::vector<std::string> extensions;
  for (const char* pszExtension : kAudioExtensions) extensions.emplace_back(pszExtension + 1);
  for (int i = 0; i < zdx_output_format_count(); ++i) {
    // The list is dotted extensions with one space between them. From ".mp4 .m4a" the first pass
    // takes 3 characters at position 1, "mp4", and the second starts at 5 and takes "m4a".
    const std::string strList = zdx_output_format_at(i)->extensions;
    size_t nStart = 0;
    while (nStart < strList.size()) {
      size_t nEnd = strList.find(' ', nStart);
      if (nEnd == std::string::npos) nEnd = strList.size();
      const std::string strExtension = strList.substr(nStart + 1, nEnd - nStart - 1);  // no dot
      if (std::find(extensions.begin(), extensions.end(), strExtension) == extensions.end())
        extensions.push_back(strExtension);
      nStart = nEnd + 1;
    }
  }
  return extensions;
}

}  // namespace zdx::cli
