#include "cli/command_line.h"

#include <string>

#include "cli/batch_naming.h"
#include "cli/output_formats.h"
#include "cli/std_streams.h"

namespace zdx::cli {
namespace {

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

void AddVerbose(CLI::App& command, bool& bVerbose) {
  command.add_flag("-v,--verbose", bVerbose, "Show the codec libraries' own messages (FFmpeg)");
}

// CLI11's own messages, prefixed as every other line the command prints.
std::string ParseFailure(const CLI::App* /*pApp*/, const CLI::Error& error) {
  std::string strText;
  const std::string strWhat = error.what();
  size_t nStart = 0;
  while (nStart <= strWhat.size()) {
    size_t nEnd = strWhat.find('\n', nStart);
    if (nEnd == std::string::npos) nEnd = strWhat.size();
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
  const auto Flush = [&] {
    if (strWord.empty()) return;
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
        strOut += '\n';
        nLine = 0;
      }
    } else {
      strWord += c;
    }
  }
  Flush();
  return strOut;
}

// What the table of formats cannot say: the streams, damaged inputs and interrupts.
std::string ConvertNotes() {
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
                        "--keep-partial).\n",
                    100);
}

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

}  // namespace

std::unique_ptr<SCommandLine> MakeCommandLine() {
  auto pLine = std::make_unique<SCommandLine>();
  SCommandLine& line = *pLine;
  line.app.set_version_flag("--version", "zendrafix " ZDX_VERSION);
  line.app.require_subcommand(1);
  // Before the subcommands, which take it over when they are made.
  line.app.failure_message(ParseFailure);

  line.pConvert = line.app.add_subcommand(
      "convert", "Convert INPUT into OUTPUT, or INPUT... into the folder -o DIR");
  line.pConvert->add_option(
      "INPUT", line.batch.files,
      "Input file (wav, mp3, ...) and output file, - for standard input or output; "
      "or input files and folders");
  line.pConvert->add_option(
      "--format", line.convert.strFormat,
      "Output format (" + FormatNames() + "); default: OUTPUT's extension, mp3 for -o DIR");
  AddBatchOptions(*line.pConvert, line.batch);
  line.pConvert->add_option("--bitrate", line.convert.nBitrate, "Bit rate in kbit/s")
      ->type_name("KBPS");
  line.pConvert->add_option("--rate", line.convert.nRate, "Sample rate in Hz")->type_name("HZ");
  line.pConvert->add_option("--channels", line.convert.nChannels, "1 (mono) or 2 (stereo)")
      ->check(CLI::IsMember({1, 2}));
  line.pConvert->add_flag("--vbr", line.convert.bVbr,
                          "Variable bit rate, the bit rate as its maximum");
  line.pConvert
      ->add_option_function<std::string>(
          "--stereo",
          [&line](const std::string& strMode) { line.convert.bJointStereo = strMode == "joint"; },
          "MP3 stereo coding: joint (default; mid/side where it helps) or plain")
      ->check(CLI::IsMember({"joint", "plain"}))
      ->type_name("MODE");
  line.pConvert->add_option("--bits", line.convert.nBits, "Bits per sample")->type_name("BITS");
  line.pConvert->add_option("--quality", line.convert.nQuality, "Quality on the format's scale")
      ->type_name("Q");
  line.pConvert->add_option("--mode", line.convert.nMode, "Codec mode")->type_name("N");
  line.pConvert->add_flag("--dtx", line.convert.bDtx,
                          "Discontinuous transmission: pauses as comfort noise");
  CLI::Option* pAdpcm = line.pConvert->add_flag_callback(
      "--adpcm", [&line] { line.convert.bAdpcm = true; }, "Coding: 4-bit ADPCM");
  line.pConvert
      ->add_flag_callback(
          "--pcm", [&line] { line.convert.bAdpcm = false; },
          "Coding: 16-bit PCM (the bundled SMAF converter writes ADPCM only)")
      ->excludes(pAdpcm);
  AddSelection(*line.pConvert, line.convert.nVolume, line.convert.nBegin, line.convert.nEnd);
  line.pConvert
      ->add_option("--tag", line.convert.tags,
                   "Set a tag in OUTPUT (KEY= removes it; PICTURE= drops the pictures); repeatable")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  line.pConvert->add_flag("--no-tags", line.convert.bNoTags, "Copy no tags or pictures from INPUT");
  CLI::Option* pNoCover = line.pConvert->add_flag(
      "--no-cover", line.convert.bNoCover, "Copy no pictures from INPUT (the other tags stay)");
  line.pConvert
      ->add_option("--cover", line.convert.strCover,
                   "Front cover from an image file (JPEG or PNG, up to 8 MB), in place of INPUT's")
      ->type_name("FILE")
      ->excludes(pNoCover);
  line.pConvert->add_flag("-q,--quiet", line.convert.bQuiet, "Print nothing but errors");
  line.pConvert->add_flag("-y,--overwrite", line.convert.bOverwrite,
                          "Replace OUTPUT when it exists (a failure or a cancel keeps it)");
  line.pConvert->add_flag("--strict", line.convert.bStrict,
                          "Fail on a damaged input (exit 1, nothing written) instead of converting "
                          "what can be read with a warning");
  AddVerbose(*line.pConvert, line.bVerbose);
  line.pConvert->footer(FormatTable() + ConvertNotes());

  line.pPlay = line.app.add_subcommand("play", "Play INPUT through the sound device");
  line.pPlay->add_option("INPUT", line.play.strInput, "Input file, - for standard input")
      ->required();
  line.pPlay->add_flag("--loop", line.play.bLoop, "Start again at every end, until Ctrl-C");
  AddSelection(*line.pPlay, line.play.nVolume, line.play.nBegin, line.play.nEnd);
  line.pPlay->add_option("--position", line.play.nPosition, "Start position in milliseconds")
      ->default_val(0)
      ->type_name("MS");
  AddVerbose(*line.pPlay, line.bVerbose);

  line.pInfo = line.app.add_subcommand(
      "info", "Show the decoder, channels, rate, duration, tags and pictures");
  line.pInfo->add_option("INPUT", line.info.strInput, "Input file, - for standard input")
      ->required();
  line.pInfo->add_flag("--json", line.info.bJson, "One JSON object on stdout");
  AddVerbose(*line.pInfo, line.bVerbose);

  return pLine;
}

}  // namespace zdx::cli
