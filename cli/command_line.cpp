#include "cli/command_line.h"

#include <charconv>
#include <string>

#include "cli/batch_naming.h"
#include "cli/output_formats.h"
#include "cli/std_streams.h"
#include "cli/version_text.h"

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
  command.add_flag("-v,--verbose", bVerbose,
                   "Show the codec and sound libraries' own messages (FFmpeg, ALSA)");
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

}  // namespace

std::unique_ptr<SCommandLine> MakeCommandLine() {
  auto pLine = std::make_unique<SCommandLine>();
  SCommandLine& line = *pLine;
  line.app.set_version_flag("--version", VersionText,
                            "Print the versions of the command, the library and the codec "
                            "libraries, and exit");
  line.app.require_subcommand(1);
  // Before the subcommands, which take it over when they are made.
  line.app.failure_message(ParseFailure);

  line.pConvert = line.app.add_subcommand(
      "convert", "Convert INPUT into OUTPUT, or INPUT... into the folder -o DIR");
  line.pConvert->add_option(
      "INPUT", line.batch.files,
      "Input file (wav, mp3, ...) and output file, - for standard input or output; "
      "or input files and folders");
  line.pConvert
      ->add_option(
          "--format", line.convert.strFormat,
          "Output format (" + FormatNames() + "); default: OUTPUT's extension, mp3 for -o DIR")
      ->type_name("FORMAT");
  AddBatchOptions(*line.pConvert, line.batch);
  line.pConvert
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
            if (error != std::errc() || pStop != pEnd)
              throw CLI::ValidationError("--bitrate",
                                         "'" + strValue + "' is neither kbit/s nor auto");
            line.convert.nBitrate = nKbps;
          },
          "Bit rate in kbit/s; auto (mp3): the lowest constant rate whose low-pass keeps all "
          "of the input's content, never above a lossy input's own rate")
      ->type_name("KBPS|auto");
  line.pConvert->add_option("--rate", line.convert.nRate, "Sample rate in Hz")->type_name("HZ");
  line.pConvert->add_option("--channels", line.convert.nChannels, "1 (mono) or 2 (stereo)")
      ->check(CLI::IsMember({1, 2}))
      ->type_name("N");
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
  CLI::Option* pKeepDates = line.pConvert->add_flag_callback(
      "--keep-dates", [&line] { line.convert.bKeepDates = true; },
      "The output takes INPUT's modification time (default in the batch form, where a rerun "
      "converts only the inputs whose time differs from their output's)");
  line.pConvert
      ->add_flag_callback(
          "--no-keep-dates", [&line] { line.convert.bKeepDates = false; },
          "The output is dated when it is written (the batch form then skips every output that "
          "is there, as without dates it cannot tell a changed input)")
      ->excludes(pKeepDates);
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
  line.pInfo->add_flag("--analyze", line.info.bAnalyze,
                       "Also read the audio: its bandwidth, and whether a lossy encoder cut it");
  AddVerbose(*line.pInfo, line.bVerbose);

  line.pSpectrogram = line.app.add_subcommand(
      "spectrogram", "Draw INPUT's spectrogram with its bandwidth into a PNG picture");
  SpectrogramOptions& spectrogram = line.spectrogram;
  line.pSpectrogram->add_option("INPUT", spectrogram.strInput, "Input file")->required();
  line.pSpectrogram->add_option("-o,--output", spectrogram.strOutput, "The PNG to write")
      ->required()
      ->type_name("PNG");
  line.pSpectrogram
      ->add_option("--compare", spectrogram.strCompare,
                   "A second input, drawn under the first on the same scale")
      ->type_name("OTHER");
  line.pSpectrogram->add_option("--begin", spectrogram.nBegin, "Start in milliseconds")
      ->default_val(0)
      ->type_name("MS");
  line.pSpectrogram->add_option("--end", spectrogram.nEnd, "End in milliseconds (0: to the end)")
      ->default_val(0)
      ->type_name("MS");
  line.pSpectrogram->add_option("--width", spectrogram.nWidth, "Plot width in pixels")
      ->default_val(900)
      ->check(CLI::Range(64, 4096))
      ->type_name("PX");
  line.pSpectrogram->add_option("--height", spectrogram.nHeight, "Plot height in pixels")
      ->default_val(300)
      ->check(CLI::Range(64, 4096))
      ->type_name("PX");
  AddVerbose(*line.pSpectrogram, line.bVerbose);

  return pLine;
}

}  // namespace zdx::cli
