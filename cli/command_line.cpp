/*
 * Defines the command's options with CLI11 and turns a parsed line into a command or an exit code.
 * MakeCommandLine ties the options to the fields of one SCommandLine, and ParseCommandLine fills
 * those fields through them, so that object has to stay alive and in place while its parser is
 * used. ReadCommandModel walks a freshly built parser without parsing anything, which keeps the
 * described options in step with the defined ones. That walk goes by type names, so the type_name
 * texts are more than help wording.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <string>
#include <vector>

#include "cli/batch_naming.h"
#include "cli/command_model.h"
#include "cli/exit_codes.h"
#include "cli/output_formats.h"
#include "cli/std_streams.h"
#include "cli/version_text.h"

namespace zdx::cli {
namespace {

// Shared by convert and play. CLI11 keeps references to the three variables and writes to them
// during parsing, so they must outlive this call. The 10 to 500 is help text only; no range check
// is attached here.
void AddSelection(CLI::App& command, int32_t& nVolume, int32_t& nBegin, int32_t& nEnd) {
  command.add_option("--volume", nVolume, "Volume in percent, 10 to 500")
      ->default_val(100)
      ->type_name("PERCENT");
  command.add_option("--begin", nBegin, "Start of the selection in milliseconds")
      ->default_val(0)
      ->type_name("MS");
  command.add_option("--end", nEnd, "End of the selection in milliseconds (0: to the end)")
      ->default_val(0)
      ->type_name("MS");
}

// Added to each subcommand so that -v can follow its name. All of them write the same variable,
// which works because one command line runs exactly one subcommand.
void AddVerbose(CLI::App& command, bool& bVerbose) {
  command.add_flag("-v,--verbose", bVerbose,
                   "Show the codec and sound libraries' own messages (FFmpeg, ALSA)");
}

// CLI11's own messages, prefixed as every other line the command prints.
std::string ParseFailure(const CLI::App* /*pApp*/, const CLI::Error& error) {
  std::string strText;
  const std::string strWhat = error.what();
  size_t nStart = 0;
  // The <= lets nStart reach the end of the text once, after a trailing newline or for an empty
  // message; that round adds nothing and the next nStart ends the loop.
  while (nStart <= strWhat.size()) {
    size_t nEnd = strWhat.find('\n', nStart);
    if (nEnd == std::string::npos) nEnd = strWhat.size();
    // Empty lines are dropped, so no line is printed with a bare prefix.
    if (nEnd > nStart) strText += "zendrafix: " + strWhat.substr(nStart, nEnd - nStart) + "\n";
    nStart = nEnd + 1;
  }
  return strText + "zendrafix: see zendrafix --help\n";
}

// The text broken into lines of at most nWidth characters, at spaces; '\n' starts a paragraph.
std::string Wrapped(const std::string& strText, size_t nWidth) {
  std::string strOut;
  size_t nLine = 0;
  std::string strWord;
  // Writes the word collected so far. With no word it does nothing, which is why a run of spaces
  // shrinks to one and a line never starts with a space.
  const auto Flush = [&] {
    if (strWord.empty()) return;
    // The 1 is the space before the word. At width 100 and 95 characters on the line, a word of 4
    // still fits and a word of 5 goes to the next line. A word longer than the width is not split:
    // it gets a line of its own.
    if (nLine > 0 && nLine + 1 + strWord.size() > nWidth) {
      strOut += '\n';
      nLine = 0;
    }
    if (nLine > 0) {
      strOut += ' ';
      ++nLine;
    }
    strOut += strWord;
    nLine += strWord.size();
    strWord.clear();
  };
  for (const char c : strText) {
    if (c == ' ' || c == '\n') {
      Flush();
      if (c == '\n') {
        // Comes after Flush, so the word before the break stays in its own paragraph. Two newlines
        // in a row leave an empty line.
        strOut += '\n';
        nLine = 0;
      }
    } else {
      strWord += c;
    }
  }
  // The last word has no space after it and would be lost without this.
  Flush();
  return strOut;
}

// What the table of formats cannot say: the streams, damaged inputs and interrupts.
std::string ConvertNotes() {
  // The format names are taken from StreamFormatNames and follow the formats; the rest is fixed
  // text and has to be edited along with the behaviour it describes.
  return "\n" + Wrapped(
                    "INPUT - reads standard input; OUTPUT - writes standard output, with "
                    "--format (" +
                        StreamFormatNames(true) + "; not " + StreamFormatNames(false) +
                        "). Messages go to stderr.\n"
                        "A damaged input is converted with a warning that says what was "
                        "lost (silence keeps the rest in time); --strict fails it instead "
                        "(exit 1) and writes nothing.\n"
                        "Ctrl-C, SIGTERM or SIGHUP stop the conversion (exit 128 + the "
                        "signal's number): a file that was at OUTPUT stays as it was, else the "
                        "shorter file is kept (the batch form removes it unless "
                        "--keep-partial).\n"
                        "Batch reruns: an output dated as its input is current and left alone; "
                        "a new or changed input is converted. An input already in the format "
                        "asked, at or below the bit rate, is copied with its tags applied "
                        "(--reencode encodes it). An album image with a CUE sheet (a .cue of "
                        "its stem or whose FILE line names it, or a FLAC CUESHEET) gives one "
                        "output per track, cut exact to the sample, named by --name with the "
                        "sheet's tags ({stem} is \"NN - title\"); a pregap (INDEX 00) stays with "
                        "the track before it, as most rippers do; --no-cue converts it whole.\n",
                    100);
}

// Everything here is tied to the fields of batch, which must therefore live as long as the parser.
// The options belong to convert as a whole: the parser accepts them without -o too, so whether
// they suit the form used has to be judged after parsing.
void AddBatchOptions(CLI::App& convert, BatchOptions& batch) {
  convert
      .add_option("-o,--output-dir", batch.strOutDir,
                  "Batch: write every INPUT into this folder (INPUT may be folders)")
      ->type_name("DIR");
  convert
      .add_option(
          "--name", batch.strNamePattern,
          "Batch: output names, from " + NameFieldsText() + "; default " + kDefaultNamePattern)
      ->type_name("PATTERN");
  convert.add_flag("-r,--recursive", batch.bRecursive,
                   "Batch: also the sub-folders of a folder INPUT, mirrored under -o");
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
  // Taken as plain text; the form K/N and its limits are checked in ChooseShard, which also words
  // the error.
  convert
      .add_option("--shard", batch.strShard,
                  "Batch: convert only part K of N (1 <= K <= N), by a hash of each input path")
      ->type_name("K/N");
  // The range starts at 1, so a given value can never be 0, which ChooseShard takes to mean that
  // the option was not used. The upper limit is 1048576.
  convert
      .add_option("--shards", batch.nShards,
                  "Batch: N parts, this one numbered by JOB_COMPLETION_INDEX (Kubernetes)")
      ->type_name("N")
      ->check(CLI::Range(1, 1 << 20));
  convert.add_flag(
      "--prune", batch.bPrune,
      "Batch: remove the outputs under -o whose input is gone (files of output formats "
      "only; with --dry-run listed, not removed)");
  convert.add_flag("--reencode", batch.bReencode,
                   "Batch: encode also an input that already is the format asked, at or below the "
                   "bit rate (copied by default)");
  convert.add_flag("--no-cue", batch.bNoCue,
                   "Batch: convert an album image whole instead of one output per track of its "
                   "CUE sheet");
  convert.add_flag("--verify", batch.bVerify,
                   "Batch: decode every output after writing and check its length");
  convert
      .add_option("--report", batch.strReport,
                  "Batch: write what became of every file as JSON (- for stdout); fields in "
                  "docs/report.md")
      ->type_name("FILE");
}

// CLI11's type name, "MODE:{joint,plain}" for a value checked against a set, "N:INT in [1 - 256]"
// for a range: the name, and a set's members.
void SplitTypeName(const std::string& strTypeName, std::string& strName,
                   std::vector<std::string>& choices) {
  // With no colon, find gives npos and the whole type name is kept.
  strName = strTypeName.substr(0, strTypeName.find(':'));
  const size_t nSet = strTypeName.find(":{");
  // A range such as "N:INT in [1 - 256]" has no ":{" and leaves choices empty.
  if (nSet == std::string::npos || strTypeName.back() != '}') return;
  // The 3 stands for ":{" and the closing brace. In "MODE:{joint,plain}" nSet is 4 and the size
  // 18, so 11 characters from position 6 are taken: "joint,plain".
  const std::string strSet = strTypeName.substr(nSet + 2, strTypeName.size() - nSet - 3);
  size_t nStart = 0;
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
  // True for options tied to a vector, such as --tag and convert's INPUT.
  model.bRepeatable = option.get_expected_max() > 1;
  for (const std::string& strName : option.get_snames()) model.names.push_back("-" + strName);
  for (const std::string& strName : option.get_lnames()) model.names.push_back("--" + strName);
  // A flag takes no value, so it has no value name or choices and keeps the model's default kind.
  if (option.get_expected_max() == 0) return model;  // a flag
  std::string strTypeName;
  // Must run before the kind is chosen, because a set of choices outranks the type name: --stereo
  // is a kChoice through its set, while FORMAT has no set and gets its choices from
  // OutputFormatNames. The names are compared exactly, so an option whose type_name is changed
  // from FILE to another word becomes kText.
  SplitTypeName(option.get_type_name(), strTypeName, model.choices);
  // A positional is shown by its own name, such as INPUT, and not by its type.
  model.strValueName = option.get_positional() ? option.get_name(true) : strTypeName;
  // The table's own names for what a value is (see the header).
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

// Calls itself for each subcommand, so the model has the same tree as the parser. The help option
// is left out at every level; the version flag stays in.
SCommandModel ReadCommand(const CLI::App& app) {
  SCommandModel model;
  model.strName = app.get_name();
  model.strDescription = app.get_description();
  model.strFooter = app.get_footer();
  for (const CLI::Option* pOption : app.get_options()) {
    if (pOption == app.get_help_ptr()) continue;
    SOptionModel option = ReadOption(*pOption);
    (pOption->get_positional() ? model.positionals : model.options).push_back(std::move(option));
  }
  // The filter that accepts everything is needed: without a filter CLI11 returns only the
  // subcommands that were parsed, and here that would be none.
  for (const CLI::App* pSub : app.get_subcommands([](const CLI::App*) { return true; }))
    model.subcommands.push_back(ReadCommand(*pSub));
  return model;
}

}  // namespace

SCommandLine::SCommandLine()
    : pApp(std::make_unique<CLI::App>("Changes the bit rate and format of audio files.",
                                      "zendrafix")) {}
// Defined here, where CLI::App is a complete type, as unique_ptr needs that to delete it.
SCommandLine::~SCommandLine() = default;

// The object is on the heap so that its address does not change when the pointer is handed on: the
// options and the lambdas below hold references to its fields.
std::unique_ptr<SCommandLine> MakeCommandLine() {
  auto pLine = std::make_unique<SCommandLine>();
  SCommandLine& line = *pLine;
  CLI::App& app = *line.pApp;
  app.set_version_flag("--version", VersionText,
                       "Print the versions of the command, the library and the codec "
                       "libraries, and exit");
  // Exactly one subcommand is required, so a bare command is a usage error. ParseCommandLine
  // depends on this when it takes info as the last case left.
  app.require_subcommand(1);
  // Before the subcommands, which take it over when they are made.
  app.failure_message(ParseFailure);

  CLI::App* pConvert = app.add_subcommand(
      "convert", "Convert INPUT into OUTPUT, or INPUT... into the folder -o DIR");
  // Both forms collect their paths in this one list, so telling input from output is left until
  // after parsing. It is not marked required, unlike INPUT in play and info, so an empty list
  // passes the parser.
  pConvert->add_option(
      "INPUT", line.batch.files,
      "Input file (wav, mp3, ...) and output file, - for standard input or output; "
      "or input files and folders");
  pConvert
      ->add_option(
          "--format", line.convert.strFormat,
          "Output format (" + FormatNames() + "); default: OUTPUT's extension, mp3 for -o DIR")
      ->type_name("FORMAT");
  AddBatchOptions(*pConvert, line.batch);
  // Read as text because the value may be a number or the word auto. With auto only bAutoBitrate
  // is set and nBitrate keeps the value it had.
  pConvert
      ->add_option_function<std::string>(
          "--bitrate",
          [&line](const std::string& strValue) {
            if (strValue == "auto") {
              line.convert.bAutoBitrate = true;
              return;
            }
            int32_t nKbps = 0;
            const char* pEnd = strValue.data() + strValue.size();
            const auto [pStop, error] = std::from_chars(strValue.data(), pEnd, nKbps);
            // The number has to use up the whole text: "128k" stops at the k and is refused, as
            // are an empty value and one too large for 32 bits. The ValidationError is a
            // ParseError, so it ends as a usage error in ParseCommandLine.
            if (error != std::errc() || pStop != pEnd)
              throw CLI::ValidationError("--bitrate",
                                         "'" + strValue + "' is neither kbit/s nor auto");
            line.convert.nBitrate = nKbps;
          },
          "Bit rate in kbit/s; auto (mp3): the lowest constant rate whose low-pass keeps all "
          "of the input's content, never above a lossy input's own rate")
      ->type_name("KBPS|auto");
  pConvert->add_option("--rate", line.convert.nRate, "Sample rate in Hz")->type_name("HZ");
  pConvert->add_option("--channels", line.convert.nChannels, "1 (mono) or 2 (stereo)")
      ->check(CLI::IsMember({1, 2}))
      ->type_name("N");
  pConvert->add_flag("--vbr", line.convert.bVbr, "Variable bit rate, the bit rate as its maximum");
  // The check runs before the callback, so a value other than "joint" can only be "plain" there.
  pConvert
      ->add_option_function<std::string>(
          "--stereo",
          [&line](const std::string& strMode) { line.convert.bJointStereo = strMode == "joint"; },
          "MP3 stereo coding: joint (default; mid/side where it helps) or plain")
      ->check(CLI::IsMember({"joint", "plain"}))
      ->type_name("MODE");
  pConvert->add_option("--bits", line.convert.nBits, "Bits per sample")->type_name("BITS");
  pConvert->add_option("--quality", line.convert.nQuality, "Quality on the format's scale")
      ->type_name("Q");
  pConvert->add_option("--mode", line.convert.nMode, "Codec mode")->type_name("N");
  pConvert->add_flag("--dtx", line.convert.bDtx,
                     "Discontinuous transmission: pauses as comfort noise");
  // Kept in a variable because excludes below needs the option itself. --adpcm and --pcm set one
  // field to opposite values, and giving both is an error; with neither the field is left alone.
  CLI::Option* pAdpcm = pConvert->add_flag_callback(
      "--adpcm", [&line] { line.convert.bAdpcm = true; }, "Coding: 4-bit ADPCM");
  pConvert
      ->add_flag_callback(
          "--pcm", [&line] { line.convert.bAdpcm = false; },
          "Coding: 16-bit PCM (the bundled SMAF converter writes ADPCM only)")
      ->excludes(pAdpcm);
  AddSelection(*pConvert, line.convert.nVolume, line.convert.nBegin, line.convert.nEnd);
  // Without allow_extra_args(false) an option tied to a vector would go on taking the arguments
  // after it, and "--tag A=b in.wav out.mp3" would swallow both files. Each --tag takes one value,
  // and repeating it adds to the list.
  pConvert
      ->add_option("--tag", line.convert.tags,
                   "Set a tag in OUTPUT (KEY= removes it; PICTURE= drops the pictures); repeatable")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  pConvert->add_flag("--no-tags", line.convert.bNoTags, "Copy no tags or pictures from INPUT");
  CLI::Option* pNoCover = pConvert->add_flag("--no-cover", line.convert.bNoCover,
                                             "Copy no pictures from INPUT (the other tags stay)");
  pConvert
      ->add_option("--cover", line.convert.strCover,
                   "Front cover from an image file (JPEG or PNG, up to 8 MB), in place of INPUT's")
      ->type_name("FILE")
      ->excludes(pNoCover);
  // This flag and the next set one field to opposite values. With neither given the field stays
  // untouched, which matters because the default depends on the form used.
  CLI::Option* pKeepDates = pConvert->add_flag_callback(
      "--keep-dates", [&line] { line.convert.bKeepDates = true; },
      "The output takes INPUT's modification time (default in the batch form, where a rerun "
      "converts only the inputs whose time differs from their output's)");
  pConvert
      ->add_flag_callback(
          "--no-keep-dates", [&line] { line.convert.bKeepDates = false; },
          "The output is dated when it is written (the batch form then skips every output that "
          "is there, as without dates it cannot tell a changed input)")
      ->excludes(pKeepDates);
  pConvert->add_flag("--replaygain", line.convert.bReplayGain,
                     "Measure the loudness while converting and tag the output's ReplayGain "
                     "2.0 track gain and peak (R128_TRACK_GAIN for opus), replacing INPUT's; "
                     "a batch adds each album's gain (same folder and album tag)");
  // The check adds its range to the type name; SplitTypeName cuts that off again, so the model
  // still shows LUFS.
  pConvert
      ->add_option("--normalize", line.convert.fNormalizeLufs,
                   "Bring the output's integrated loudness to LUFS with one fixed gain (e.g. -16; "
                   "measured first, a second pass), lowered so the true peak stays at or below "
                   "-1 dBTP")
      ->check(CLI::Range(-70.0, -1.0))
      ->type_name("LUFS");
  pConvert->add_flag("-q,--quiet", line.convert.bQuiet, "Print nothing but errors");
  pConvert->add_flag("-y,--overwrite", line.convert.bOverwrite,
                     "Replace OUTPUT when it exists (a failure or a cancel keeps it)");
  pConvert->add_flag("--strict", line.convert.bStrict,
                     "Fail on a damaged input (exit 1, nothing written) instead of converting "
                     "what can be read with a warning");
  AddVerbose(*pConvert, line.bVerbose);
  // ReadCommand copies this footer into the model too, so a change here shows in both places.
  pConvert->footer(FormatTable() + ConvertNotes());

  CLI::App* pPlay = app.add_subcommand("play", "Play INPUT through the sound device");
  pPlay->add_option("INPUT", line.play.strInput, "Input file, - for standard input")->required();
  pPlay->add_flag("--loop", line.play.bLoop, "Start again at every end, until Ctrl-C");
  AddSelection(*pPlay, line.play.nVolume, line.play.nBegin, line.play.nEnd);
  pPlay->add_option("--position", line.play.nPosition, "Start position in milliseconds")
      ->default_val(0)
      ->type_name("MS");
  AddVerbose(*pPlay, line.bVerbose);

  CLI::App* pInfo =
      app.add_subcommand("info", "Show the decoder, channels, rate, duration, tags and pictures");
  pInfo->add_option("INPUT", line.info.strInput, "Input file, - for standard input")->required();
  pInfo->add_flag("--json", line.info.bJson, "One JSON object on stdout");
  pInfo->add_flag("--analyze", line.info.bAnalyze,
                  "Also read the audio: its bandwidth, and whether a lossy encoder cut it");
  AddVerbose(*pInfo, line.bVerbose);

  // Sets up --begin and --end itself because AddSelection would also bring --volume, which a
  // picture has no use for.
  CLI::App* pSpectrogram = app.add_subcommand(
      "spectrogram", "Draw INPUT's spectrogram with its bandwidth into a PNG picture");
  SpectrogramOptions& spectrogram = line.spectrogram;
  pSpectrogram->add_option("INPUT", spectrogram.strInput, "Input file")->required();
  // Here -o names a single file and is required, while convert's -o names a folder. As the type is
  // PNG and not FILE, ReadOption gives it the kind kText.
  pSpectrogram->add_option("-o,--output", spectrogram.strOutput, "The PNG to write")
      ->required()
      ->type_name("PNG");
  pSpectrogram
      ->add_option("--compare", spectrogram.strCompare,
                   "A second input, drawn under the first on the same scale")
      ->type_name("OTHER");
  pSpectrogram->add_option("--begin", spectrogram.nBegin, "Start in milliseconds")
      ->default_val(0)
      ->type_name("MS");
  pSpectrogram->add_option("--end", spectrogram.nEnd, "End in milliseconds (0: to the end)")
      ->default_val(0)
      ->type_name("MS");
  pSpectrogram->add_option("--width", spectrogram.nWidth, "Plot width in pixels")
      ->default_val(900)
      ->check(CLI::Range(64, 4096))
      ->type_name("PX");
  pSpectrogram->add_option("--height", spectrogram.nHeight, "Plot height in pixels")
      ->default_val(300)
      ->check(CLI::Range(64, 4096))
      ->type_name("PX");
  AddVerbose(*pSpectrogram, line.bVerbose);

  return pLine;
}

// Fills line's fields through the parser. No command comes back when parsing ended the run, and
// then the second member is the exit code to use.
SParsedLine ParseCommandLine(SCommandLine& line, int argc, char** argv) {
  CLI::App& app = *line.pApp;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as exceptions too. exit prints their text or the failure
    // message and returns 0 for those two; its various error codes are all turned into kExitUsage.
    return {std::nullopt, app.exit(e) == 0 ? kExitOk : kExitUsage};
  }
  const CLI::App* pConvert = app.get_subcommand("convert");
  if (pConvert->parsed()) {
    // Records which of these options were typed, since a field alone does not show whether its
    // value was given or is the default. The names are listed in this order, whatever the order on
    // the command line. Each must match an option of convert exactly, as count throws for an
    // unknown name, and this stands outside the try block.
    for (const char* pszOption : {"--rate", "--channels", "--bitrate", "--vbr", "--bits",
                                  "--quality", "--mode", "--dtx", "--adpcm", "--pcm", "--stereo"})
      if (pConvert->count(pszOption) > 0) line.convert.given.push_back(pszOption);
    // "--bitrate auto" is judged by its own refusal, which names the formats it suits.
    if (line.convert.bAutoBitrate) std::erase(line.convert.given, std::string("--bitrate"));
    return {ECommand::kConvert, kExitOk};
  }
  if (app.get_subcommand("play")->parsed()) return {ECommand::kPlay, kExitOk};
  if (app.get_subcommand("spectrogram")->parsed()) return {ECommand::kSpectrogram, kExitOk};
  // Only info is left at this point. A new subcommand needs its own test above, or it would be run
  // as info.
  return {ECommand::kInfo, kExitOk};
}

// Works on a parser of its own, so it can be called without a command line and leaves any other
// SCommandLine untouched.
SCommandModel ReadCommandModel() {
  const std::unique_ptr<SCommandLine> pLine = MakeCommandLine();
  return ReadCommand(*pLine->pApp);
}

}  // namespace zdx::cli
