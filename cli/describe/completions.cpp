/*
 * Writes a completion script for each of three shells from the same command model. Each public
 * function lays down the shell's fixed frame, then loops over the subcommands and lets small
 * helpers turn one option into that shell's syntax, choosing by the option's value kind. The model
 * leaves help out, so each script adds it by hand. Texts from the model end up inside single
 * quotes in the generated script, which is why quoting and escaping happen at the point where a
 * text is inserted.
 */
#include "cli/describe/completions.h"

#include <algorithm>
#include <cctype>

#include "cli/batch_plan.h"
#include "zendrafix/zendrafix.h"

namespace zdx::cli {
namespace {

// What completion offers for INPUT and OUTPUT, without the dot ("mp3"): the batch form's inputs,
// then each output format's extensions.
std::vector<std::string> AudioExtensions() {
  std::vector<std::string> extensions;
  // The + 1 steps over the dot, so the entries compare equal to those cut from the library's lists
  // below.
  for (const char* pszExtension : kAudioExtensions) extensions.emplace_back(pszExtension + 1);
  for (int i = 0; i < zdx_output_format_count(); ++i) {
    const std::string strList = zdx_output_format_at(i)->extensions;
    size_t nStart = 0;
    while (nStart < strList.size()) {
      size_t nEnd = strList.find(' ', nStart);
      if (nEnd == std::string::npos) nEnd = strList.size();
      const std::string strExtension = strList.substr(nStart + 1, nEnd - nStart - 1);  // no dot
      // A format may share an extension with the batch inputs or with another format; the first
      // one keeps its place and later ones are dropped.
      if (std::find(extensions.begin(), extensions.end(), strExtension) == extensions.end())
        extensions.push_back(strExtension);
      nStart = nEnd + 1;
    }
  }
  return extensions;
}

std::string Joined(const std::vector<std::string>& items, const char* pszSeparator) {
  std::string strOut;
  // The separator depends on the output so far, not on the position: an empty first item leaves no
  // separator behind, while an empty item in the middle gives two in a row.
  for (const std::string& strItem : items) strOut += (strOut.empty() ? "" : pszSeparator) + strItem;
  return strOut;
}

// The extensions in both letter cases, for the shells' globs: "wav|WAV|mp3|MP3".
std::vector<std::string> BothCases(const std::vector<std::string>& extensions) {
  // Just the given spelling and the all-capitals one are produced, so "Mp3" is not matched by the
  // globs. The fish script matches without regard to case and takes the plain list instead.
  std::vector<std::string> out;
  for (const std::string& strExtension : extensions) {
    out.push_back(strExtension);
    std::string strUpper = strExtension;
    // The cast to unsigned char is required: toupper is undefined for a negative char.
    for (char& c : strUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back(strUpper);
  }
  return out;
}

// Inside single quotes.
std::string SingleQuoted(const std::string& strText) {
  std::string strOut = "'";
  // A single-quoted shell string cannot hold a quote, so the string is closed, an escaped quote
  // added and the string opened again: don't becomes 'don'\''t'.
  for (const char c : strText) strOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return strOut + "'";
}

// ---- bash

std::string BashCommandCase(const SCommandModel& command) {
  // Builds one arm of the script's outer case. It first looks at the previous word, to complete an
  // option's value, and then at the current one, to offer option names or audio files. The names
  // are gathered for options with and without a value, the value arms just for those that take
  // one.
  std::vector<std::string> names;
  std::string strValues;
  for (const SOptionModel& option : command.options) {
    names.insert(names.end(), option.names.begin(), option.names.end());
    if (option.kind == EValueKind::kNone) continue;
    std::string strAction;
    switch (option.kind) {
      case EValueKind::kChoice:
        // For -f and --format with the choices mp3 and wav the arm reads: -f|--format)
        // COMPREPLY=($(compgen -W 'mp3 wav' -- "$cur")); return ;;
        strAction = "COMPREPLY=($(compgen -W " + SingleQuoted(Joined(option.choices, " ")) +
                    " -- \"$cur\"))";
        break;
      case EValueKind::kDirectory:
        // The filenames option makes bash treat the results as paths, adding a slash to folders
        // and quoting spaces. Its error output is dropped, so where compopt fails the matches are
        // still offered.
        strAction = "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\"))";
        break;
      case EValueKind::kFile:
        strAction = "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\"))";
        break;
      default:
        strAction = "COMPREPLY=()";  // a number or a pattern: nothing to offer
    }
    // The return in each arm is essential. Without it the script would go on to the test of $cur
    // and overwrite the reply, offering audio files where a number is expected.
    strValues += "        " + Joined(option.names, "|") + ") " + strAction + "; return ;;\n";
  }
  names.push_back("--help");
  std::string strCase = "    " + command.strName + ")\n";
  // A command whose options take no values gets no inner case.
  if (!strValues.empty()) strCase += "      case \"$prev\" in\n" + strValues + "      esac\n";
  // A word that begins with a dash is completed from the option names; anything else, an empty
  // word included, is taken for INPUT or OUTPUT.
  strCase += "      if [[ $cur == -* ]]; then\n        COMPREPLY=($(compgen -W " +
             SingleQuoted(Joined(names, " ")) + " -- \"$cur\"))\n      else\n" +
             "        _zendrafix_audio_files\n      fi\n      ;;\n";
  return strCase;
}

// ---- zsh

// A description inside an _arguments spec: its brackets and colons escaped.
std::string ZshDescription(const std::string& strText) {
  std::string strOut;
  for (const char c : strText) {
    // Unescaped, a closing bracket would end the description early and a colon could be read as
    // the start of the next field. "rate: 8" becomes "rate\: 8".
    if (c == '[' || c == ']' || c == ':' || c == '\\') strOut += '\\';
    strOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return strOut;
}

// Gives the last field of an _arguments spec. The single space in the default case is itself an
// action: zsh shows the value's name as a hint and offers no matches, whereas kNone options get no
// value field from ZshSpec at all. Choices stand unquoted in the parentheses, so a choice must not
// contain a space.
std::string ZshAction(const SOptionModel& option) {
  switch (option.kind) {
    case EValueKind::kChoice:
      return "(" + Joined(option.choices, " ") + ")";
    case EValueKind::kDirectory:
      return "_files -/";
    case EValueKind::kFile:
      return "_files";
    case EValueKind::kAudioFiles:
      return "_zendrafix_audio_files";
    default:
      return " ";
  }
}

std::string ZshSpec(const SOptionModel& option) {
  std::string strSpec;
  const std::string strDescription = "[" + ZshDescription(option.strDescription) + "]";
  const std::string strValue = option.kind == EValueKind::kNone
                                   ? std::string()
                                   : ":" + option.strValueName + ":" + ZshAction(option);
  const std::string strRepeat = option.bRepeatable ? "*" : "";
  // One name gives a single quoted word such as '--jobs[Files at a time]:N: ', and a leading *
  // there lets the option be repeated. With several names the braces must stay outside the quotes,
  // because zsh expands them into one spec for each name.
  if (option.names.size() == 1)
    return "'" + strRepeat + option.names[0] + strDescription + strValue + "'";
  // Aliases exclude each other: '(-o --output-dir)'{-o,--output-dir}'[...]:DIR:_files -/'
  return "'(" + Joined(option.names, " ") + ")'{" + Joined(option.names, ",") + "}'" +
         strDescription + strValue + "'";
}

// ---- fish

std::string FishOption(const SCommandModel& command, const SOptionModel& option) {
  std::string strLine =
      "complete -c zendrafix -n '__fish_seen_subcommand_from " + command.strName + "'";
  // Fish wants names without dashes. A size of 2 means a short name: "-o" gives " -s o", and
  // "--format" gives " -l format".
  for (const std::string& strName : option.names)
    strLine += (strName.size() == 2 ? " -s " + strName.substr(1) : " -l " + strName.substr(2));
  // -x means a value is required and files are not offered. For kFile, -r -F asks for a value and
  // turns file matches back on, which the script's general -f line had switched off.
  switch (option.kind) {
    case EValueKind::kNone:
      break;
    case EValueKind::kChoice:
      strLine += " -x -a " + SingleQuoted(Joined(option.choices, " "));
      break;
    case EValueKind::kDirectory:
      // The parentheses are a command substitution kept in quotes, so fish runs it when completing
      // and not when loading the script.
      strLine += " -x -a '(__fish_complete_directories)'";
      break;
    case EValueKind::kFile:
      strLine += " -r -F";
      break;
    default:
      strLine += " -x";
  }
  return strLine + " -d " + SingleQuoted(option.strDescription) + "\n";
}

}  // namespace

std::string BashCompletion(const SCommandModel& program) {
  // The generated function scans the words before the cursor for a subcommand. The word being
  // typed is not counted, so "zendrafix conv" still has an empty $command and gets the list of
  // subcommands and top-level options.
  std::vector<std::string> commands;
  for (const SCommandModel& command : program.subcommands) commands.push_back(command.strName);
  std::vector<std::string> topOptions{"--help"};
  for (const SOptionModel& option : program.options)
    topOptions.insert(topOptions.end(), option.names.begin(), option.names.end());
  // In the audio helper IFS is a newline, so a file name with spaces stays one match. The -X
  // pattern starts with !, which removes the names that do not match; folders come from the
  // separate compgen -d.
  std::string strScript =
      "# bash completion for zendrafix; made by zendrafix_describe from the command's option "
      "table.\n\n"
      "# Audio files and folders for INPUT and OUTPUT.\n"
      "_zendrafix_audio_files() {\n"
      "  local IFS=$'\\n'\n"
      "  compopt -o filenames 2>/dev/null\n"
      "  COMPREPLY=($(compgen -d -- \"$cur\") $(compgen -f -X '!*.@(" +
      Joined(BothCases(AudioExtensions()), "|") +
      ")' -- \"$cur\"))\n"
      "}\n\n"
      "_zendrafix() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} command= i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case ${COMP_WORDS[i]} in\n"
      "      " +
      Joined(commands, "|") +
      ") command=${COMP_WORDS[i]}; break ;;\n"
      "    esac\n"
      "  done\n"
      "  case $command in\n"
      "    '')\n"
      "      COMPREPLY=($(compgen -W " +
      SingleQuoted(Joined(commands, " ") + " " + Joined(topOptions, " ")) +
      " -- \"$cur\"))\n"
      "      ;;\n";
  for (const SCommandModel& command : program.subcommands) strScript += BashCommandCase(command);
  // The @(...) pattern needs extglob when the filter runs. The shopt line takes effect as the
  // script is loaded, before a completion can call the function.
  strScript +=
      "  esac\n"
      "}\n"
      "shopt -s extglob\n"
      "complete -F _zendrafix zendrafix\n";
  return strScript;
}

std::string ZshCompletion(const SCommandModel& program) {
  // _files offers folders besides the files that match the glob. The (-.) qualifier keeps regular
  // files, looking through symbolic links.
  std::string strScript =
      "#compdef zendrafix\n"
      "# zsh completion for zendrafix; made by zendrafix_describe from the command's option "
      "table.\n\n"
      "_zendrafix_audio_files() {\n"
      "  _files -g '*.(" +
      Joined(BothCases(AudioExtensions()), "|") +
      ")(-.)'\n"
      "}\n\n"
      "_zendrafix() {\n"
      "  local curcontext=$curcontext state line\n"
      "  local -a commands\n"
      "  commands=(\n";
  // _describe splits each entry at its first unescaped colon: the name before it, the description
  // after.
  for (const SCommandModel& command : program.subcommands)
    strScript += "    " + SingleQuoted(command.strName + ":" + command.strDescription) + "\n";
  // The '(- *)' exclusion means that once help is given, no other option or argument is offered.
  strScript += "  )\n  _arguments -C \\\n    '(- *)'{-h,--help}'[Print the help and exit]' \\\n";
  for (const SOptionModel& option : program.options)
    strScript += "    '(- *)" + option.names.back() + "[" + ZshDescription(option.strDescription) +
                 "]' \\\n";
  // The first argument sets the state to command and later ones to argument. The double colon in
  // '*::argument' narrows the words array to the normal arguments, so the inner _arguments parses
  // the subcommand's part by itself. $line[1] holds the subcommand.
  strScript +=
      "    '1:command:->command' \\\n"
      "    '*::argument:->argument'\n"
      "  case $state in\n"
      "    command) _describe -t commands 'zendrafix command' commands ;;\n"
      "    argument)\n"
      "      case $line[1] in\n";
  for (const SCommandModel& command : program.subcommands) {
    strScript += "        " + command.strName + ")\n          _arguments \\\n";
    // This line is written for each subcommand, so there is at least one spec with a trailing
    // continuation for the erase below to remove.
    strScript += "            '(- *)'{-h,--help}'[Print the help and exit]' \\\n";
    for (const SOptionModel& option : command.options)
      strScript += "            " + ZshSpec(option) + " \\\n";
    // A repeatable positional becomes '*:INPUT:...', which takes the remaining arguments; without
    // the star the spec stands for the next single argument.
    for (const SOptionModel& positional : command.positionals)
      strScript += "            '" + std::string(positional.bRepeatable ? "*" : "") + ":" +
                   positional.strValueName + ":" + ZshAction(positional) + "' \\\n";
    // Three characters go: space, backslash and newline. A continuation left here would join the
    // ";;" to the arguments.
    strScript.erase(strScript.size() - 3);  // the last " \"
    strScript += "\n          ;;\n";
  }
  strScript +=
      "      esac\n"
      "      ;;\n"
      "  esac\n"
      "}\n\n"
      "_zendrafix \"$@\"\n";
  return strScript;
}

std::string FishCompletion(const SCommandModel& program) {
  // The helper prints folders with a trailing slash, so completion can go on inside them. The
  // general -f line stops fish from offering files by itself, and the rules below add them back
  // where they fit.
  std::string strScript =
      "# fish completion for zendrafix; made by zendrafix_describe from the command's option "
      "table.\n\n"
      "# Audio files and folders for INPUT and OUTPUT.\n"
      "function __zendrafix_audio_files\n"
      "    set -l token (commandline -ct)\n"
      "    for path in $token*\n"
      "        if test -d $path\n"
      "            echo $path/\n"
      "        else if string match -qir '\\.(" +
      Joined(AudioExtensions(), "|") +
      ")$' -- $path\n"
      "            echo $path\n"
      "        end\n"
      "    end\n"
      "end\n\n"
      "complete -c zendrafix -f\n"
      "complete -c zendrafix -n __fish_use_subcommand -s h -l help -d 'Print the help and exit'\n";
  // substr(2) strips "--", so the last name of a top-level option has to be a long one.
  for (const SOptionModel& option : program.options)
    strScript += "complete -c zendrafix -n __fish_use_subcommand -l " +
                 option.names.back().substr(2) + " -d " + SingleQuoted(option.strDescription) +
                 "\n";
  for (const SCommandModel& command : program.subcommands) {
    strScript += "complete -c zendrafix -n __fish_use_subcommand -a " + command.strName + " -d " +
                 SingleQuoted(command.strDescription) + "\n";
  }
  // These rules apply once the subcommand has been typed. One audio file rule serves a command's
  // positionals together, however many it has.
  for (const SCommandModel& command : program.subcommands) {
    strScript += "\ncomplete -c zendrafix -n '__fish_seen_subcommand_from " + command.strName +
                 "' -s h -l help -d 'Print the help and exit'\n";
    for (const SOptionModel& option : command.options) strScript += FishOption(command, option);
    if (!command.positionals.empty())
      strScript += "complete -c zendrafix -n '__fish_seen_subcommand_from " + command.strName +
                   "' -a '(__zendrafix_audio_files)'\n";
  }
  return strScript;
}

}  // namespace zdx::cli
