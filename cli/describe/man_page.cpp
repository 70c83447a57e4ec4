/*
 * Builds two manual pages as roff text by appending section after section to one string. The
 * zendrafix page mixes fixed prose with the commands and options of the model and the table of
 * exit statuses; the tallowmere page is fixed prose apart from the version. Plain text goes
 * through Roff once, on its own or inside Bold and Italic, and the macros are added around the
 * result. Requests count just at the start of a line, so each piece must end with a newline before
 * the next one begins.
 */
#include "cli/describe/man_page.h"

#include <cctype>

#include "cli/exit_codes.h"

namespace zdx::cli {
namespace {

// Text as roff prints it: backslashes and dashes escaped, no line taken for a request.
std::string Roff(const std::string& strText) {
  std::string strOut;
  // The start of the text counts as the start of a line, since callers often put it right after a
  // newline.
  bool bLineStart = true;
  for (const char c : strText) {
    // \& prints nothing but hides the dot: ".mp3 files" at the start of a line would otherwise be
    // taken for an unknown request and vanish from the page.
    if (bLineStart && (c == '.' || c == '\'')) strOut += "\\&";
    // Because backslashes are escaped here, text that already holds roff markup must not be passed
    // in; its \fB would be printed literally. \- gives a real minus sign, so an option copied from
    // the page still works.
    if (c == '\\')
      strOut += "\\e";
    else if (c == '-')
      strOut += "\\-";
    else
      strOut += c;
    // Texts of several lines, such as a footer, get the same protection on each line.
    bLineStart = c == '\n';
  }
  return strOut;
}

// \fR goes back to roman and not to the font before, so Bold and Italic cannot be nested.
std::string Bold(const std::string& strText) {
  return "\\fB" + Roff(strText) + "\\fR";
}
std::string Italic(const std::string& strText) {
  return "\\fI" + Roff(strText) + "\\fR";
}

// The third field of .TH is the date. It is left empty, so the header depends on the name and the
// version alone.
std::string Header(const char* pszName, const std::string& strVersion) {
  return std::string(".\\\" Made by zendrafix_describe from the command's own option table.\n") +
         ".TH " + pszName + " 1 \"\" \"zendrafix " + strVersion + "\" \"User Commands\"\n";
}

std::string OptionEntry(const SOptionModel& option) {
  // The descriptions name the choices and say what repeats.
  std::string strTerm;
  // .TP takes exactly the next line as the term, so names and value are gathered on one line: "-o,
  // --output-dir DIR". A positional has no names, and its term is just its value name, with dots
  // if it repeats: "INPUT...".
  for (const std::string& strName : option.names)
    strTerm += (strTerm.empty() ? "" : ", ") + Bold(strName);
  if (!option.strValueName.empty())
    strTerm += (strTerm.empty() ? "" : " ") + Italic(option.strValueName);
  if (option.names.empty() && option.bRepeatable) strTerm += "...";
  return ".TP\n" + strTerm + "\n" + Roff(option.strDescription) + "\n";
}

// One command's usage takes two source lines, the bold name and then its arguments. The .br keeps
// the next command's usage from being filled onto the same line.
std::string Synopsis(const std::string& strProgram, const SCommandModel& command) {
  std::string strLine = ".B " + strProgram + " " + command.strName + "\n";
  if (!command.options.empty()) strLine += "[" + Italic("OPTIONS") + "]";
  for (const SOptionModel& positional : command.positionals)
    strLine += " " + Italic(positional.strValueName) + (positional.bRepeatable ? "..." : "");
  return strLine + "\n.br\n";
}

// The help's text after a subcommand's options: a table and notes laid out for a terminal, kept
// as they are.
std::string Footer(const std::string& strFooter) {
  // Between .nf and .fi roff keeps line breaks, which the table's columns depend on. An empty
  // footer returns first, so no stray blank paragraph is made.
  if (strFooter.empty()) return std::string();
  return ".PP\n.nf\n" + Roff(strFooter) + "\n.fi\n";
}

// Where each is read: jobs/converter.cpp, decoders/mp3_parallel_decode.cpp,
// playback/audio_device.cpp, cli/batch_shard.cpp.
constexpr struct {
  // One entry may list several variables that work together, separated by commas; they are printed
  // as one term.
  const char* pszName;
  const char* pszMeaning;
} kEnvironment[] = {
    {"ZENDRAFIX_PIPELINE",
     "0 keeps the filters on the thread that encodes (the output is the same)."},
    {"ZENDRAFIX_DECODE_AHEAD",
     "0 decodes on the thread that encodes instead of a core of its own (the output is the same)."},
    {"ZENDRAFIX_PARALLEL_MP3",
     "0 decodes a long MP3 input on one thread (the output is the same)."},
    {"ZENDRAFIX_AUDIO_DEVICE",
     "The ALSA device that play uses; default: \"default\" (PulseAudio or PipeWire where they "
     "run). "
     "\"null\" plays in real time to no device."},
    {"SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_COUNT, SLURM_ARRAY_TASK_MIN, SLURM_ARRAY_TASK_STEP",
     "In a Slurm job array, the batch form with --from-list converts only this task's part of the "
     "list."},
    {"JOB_COMPLETION_INDEX", "With --shards N, this part's number (a Kubernetes Indexed Job)."},
};

}  // namespace

std::string ZendrafixManPage(const SCommandModel& program, const std::string& strVersion) {
  std::string strPage = Header("ZENDRAFIX", strVersion);
  // "Changes the bit rate ... files." as the one line after the name: "changes the bit rate ...
  // files".
  std::string strWhat = program.strDescription;
  // Emptiness is tested again below because a description of just "." is empty after the pop, and
  // strWhat[0] must name a real character.
  if (!strWhat.empty() && strWhat.back() == '.') strWhat.pop_back();
  if (!strWhat.empty())
    strWhat[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(strWhat[0])));
  // Tools such as whatis and apropos read this section and expect the form "name \- description"
  // on one line.
  strPage += ".SH NAME\nzendrafix \\- " + Roff(strWhat) + "\n";
  strPage += ".SH SYNOPSIS\n";
  for (const SCommandModel& command : program.subcommands)
    strPage += Synopsis(program.strName, command);
  strPage += ".B zendrafix\n" + Bold("--version") + " | " + Bold("--help") + "\n";

  strPage += ".SH DESCRIPTION\n" +
             Roff(
                 "zendrafix converts audio files between WAV, MP3, Ogg "
                 "Vorbis, AAC, MP4, AMR, MMF, WMA, FLAC and Opus, changes "
                 "their bit rate, sample rate, channels and volume, copies "
                 "their tags, plays them and describes them. A file is "
                 "read as what it holds, whatever its name says. An output "
                 "appears under its name only when it is complete; a file "
                 "that was there before is never lost.") +
             "\n";

  strPage += ".SH COMMANDS\n";
  for (const SCommandModel& command : program.subcommands) {
    // The period is added here, so a subcommand's description should come without one, unlike the
    // program's, which is stripped of its period above.
    strPage += ".SS " + Bold(command.strName) + "\n" + Roff(command.strDescription) + ".\n";
    for (const SOptionModel& positional : command.positionals) strPage += OptionEntry(positional);
    for (const SOptionModel& option : command.options) strPage += OptionEntry(option);
    strPage += Footer(command.strFooter);
  }
  strPage += ".SH OPTIONS\nEvery command also takes\n";
  for (const SOptionModel& option : program.options) strPage += OptionEntry(option);
  // Written by hand because the model holds no help option.
  strPage += ".TP\n" + Bold("-h") + ", " + Bold("--help") + "\nPrint the help and exit.\n";

  strPage += ".SH EXIT STATUS\n";
  for (const SExitStatus& status : kExitStatuses) {
    // The base value stands for a family of statuses and is shown as "128+N"; the others print as
    // their number, so kExitUsage gives "2".
    const std::string strStatus =
        status.nStatus == kExitSignalBase ? "128+N" : std::to_string(status.nStatus);
    strPage += ".TP\n" + Bold(strStatus) + "\n" + Roff(status.pszMeaning) + "\n";
  }
  strPage += ".SH ENVIRONMENT\n";
  for (const auto& variable : kEnvironment)
    strPage += ".TP\n" + Bold(variable.pszName) + "\n" + Roff(variable.pszMeaning) + "\n";

  strPage += ".SH FILES\n.TP\n" + Italic("LIBDIR/zendrafix/plugins/") + "\n" +
             Roff(
                 "The SMAF converter plug-ins (wscma5.so, CnvMA5SMAF.so) that MMF output needs, "
                 "beside libzendrafix.so.0.") +
             "\n";

  strPage += ".SH EXAMPLES\n";
  // Each pair is the command first and its explanation second; the loop below prints them the
  // other way round.
  const char* const examples[][2] = {
      {"zendrafix convert song.flac song.mp3 --bitrate 192", "One file to MP3 at 192 kbit/s."},
      {"zendrafix convert music/ -r -o /tmp/opus --format opus --bitrate 96 -j 4",
       "A folder and its sub-folders to Opus, four files at a time, mirrored under /tmp/opus."},
      {"cat talk.wav | zendrafix convert - - --format mp3 > talk.mp3",
       "Standard input to standard output."},
      {"zendrafix info --json song.m4a", "What a file holds, tags and pictures included, as JSON."},
      {"zendrafix play --begin 30000 --end 45000 --loop song.ogg",
       "Plays seconds 30 to 45 again and again until Ctrl-C."},
  };
  // .EX and .EE set the command as an example with its line breaks kept, and .RS and .RE indent
  // it. Roff still applies, so "--bitrate" is written as "\-\-bitrate".
  for (const auto& example : examples)
    strPage += ".PP\n" + Roff(example[1]) + "\n.PP\n.RS\n.EX\n" + Roff(example[0]) + "\n.EE\n.RE\n";
  strPage += ".SH SEE ALSO\n" + Bold("tallowmere") + "(1)\n";
  return strPage;
}

// This page takes no command model: the one argument, FILE, is written out in the synopsis, so a
// change to what the window accepts has to be made here by hand.
std::string TallowmereManPage(const std::string& strVersion) {
  std::string strPage = Header("TALLOWMERE", strVersion);
  strPage += ".SH NAME\ntallowmere \\- " +
             Roff("re-encode audio files as MP3 at a chosen bit rate, with a quality preview") +
             "\n";
  strPage += ".SH SYNOPSIS\n.B tallowmere\n[" + Italic("FILE") + "]\n";
  strPage +=
      ".SH DESCRIPTION\n" +
      Roff(
          "tallowmere is a window over the same library as zendrafix(1). It re-encodes a file as "
          "constant-bit-rate MP3 at the bit rate chosen, and previews the quality by converting "
          "the first seconds and playing them in a loop. Several files chosen or dropped "
          "together convert as a queue, as many at once as there are cores. FILE, when given "
          "(the desktop's \"open with\"), is chosen as the input.") +
      "\n";
  // Paths go through Italic, which escapes them, while the section and .TP macros stay outside it.
  strPage += ".SH FILES\n.TP\n" + Italic("~/.config/Tallowmere/Tallowmere.conf") + "\n" +
             Roff("What the window keeps between runs, such as the output folder last chosen.") +
             "\n";
  strPage += ".TP\n" + Italic("/usr/share/doc/zendrafix/Tallowmere.html") + "\n" +
             Roff("The user guide the Help button opens (under the installation's prefix).") + "\n";
  strPage += ".SH SEE ALSO\n" + Bold("zendrafix") + "(1)\n";
  return strPage;
}

}  // namespace zdx::cli
