// zendrafix: convert, play and inspect audio files from the command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "cli/batch_options.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/output_formats.h"
#include "cli/std_streams.h"
#include "zendrafix/zendrafix.h"

namespace zdx::cli {

void PrintError(const std::string& strText) {
  // One prefixed line per line of the text (the library's messages put the reason on a line of
  // its own).
  size_t nStart = 0;
  for (;;) {
    const size_t nEnd = strText.find('\n', nStart);
    const std::string strLine = strText.substr(nStart, nEnd - nStart);
    if (!strLine.empty() || nEnd == std::string::npos)
      std::fprintf(stderr, "zendrafix: %s\n", strLine.c_str());
    if (nEnd == std::string::npos) break;
    nStart = nEnd + 1;
  }
}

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

}  // namespace
}  // namespace zdx::cli

int main(int argc, char** argv) {
  using namespace zdx::cli;
  CLI::App app("Changes the bit rate and format of audio files.", "zendrafix");
  app.set_version_flag("--version", "zendrafix " ZDX_VERSION);
  app.require_subcommand(1);
  // Before the subcommands, which take it over when they are made.
  app.failure_message(ParseFailure);

  ConvertOptions convert;
  CLI::App* pConvert = app.add_subcommand(
      "convert", "Convert INPUT into OUTPUT, or INPUT... into the folder -o DIR");
  BatchOptions batch;
  pConvert->add_option(
      "INPUT", batch.files,
      "Input file (wav, mp3, ...) and output file, - for standard input or output; "
      "or input files and folders");
  pConvert->add_option(
      "--format", convert.strFormat,
      "Output format (" + FormatNames() + "); default: OUTPUT's extension, mp3 for -o DIR");
  AddBatchOptions(*pConvert, batch);
  pConvert->add_option("--bitrate", convert.nBitrate, "Bit rate in kbit/s")->type_name("KBPS");
  pConvert->add_option("--rate", convert.nRate, "Sample rate in Hz")->type_name("HZ");
  pConvert->add_option("--channels", convert.nChannels, "1 (mono) or 2 (stereo)")
      ->check(CLI::IsMember({1, 2}));
  pConvert->add_flag("--vbr", convert.bVbr, "Variable bit rate, the bit rate as its maximum");
  pConvert
      ->add_option_function<std::string>(
          "--stereo",
          [&convert](const std::string& strMode) { convert.bJointStereo = strMode == "joint"; },
          "MP3 stereo coding: joint (default; mid/side where it helps) or plain")
      ->check(CLI::IsMember({"joint", "plain"}))
      ->type_name("MODE");
  pConvert->add_option("--bits", convert.nBits, "Bits per sample")->type_name("BITS");
  pConvert->add_option("--quality", convert.nQuality, "Quality on the format's scale")
      ->type_name("Q");
  pConvert->add_option("--mode", convert.nMode, "Codec mode")->type_name("N");
  pConvert->add_flag("--dtx", convert.bDtx, "Discontinuous transmission: pauses as comfort noise");
  CLI::Option* pAdpcm = pConvert->add_flag_callback(
      "--adpcm", [&convert] { convert.bAdpcm = true; }, "Coding: 4-bit ADPCM");
  pConvert
      ->add_flag_callback(
          "--pcm", [&convert] { convert.bAdpcm = false; },
          "Coding: 16-bit PCM (the bundled SMAF converter writes ADPCM only)")
      ->excludes(pAdpcm);
  AddSelection(*pConvert, convert.nVolume, convert.nBegin, convert.nEnd);
  pConvert
      ->add_option("--tag", convert.tags,
                   "Set a tag in OUTPUT (KEY= removes it; PICTURE= drops the pictures); repeatable")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  pConvert->add_flag("--no-tags", convert.bNoTags, "Copy no tags or pictures from INPUT");
  pConvert->add_flag("-q,--quiet", convert.bQuiet, "Print nothing but errors");
  pConvert->add_flag("-y,--overwrite", convert.bOverwrite,
                     "Replace OUTPUT when it exists (a failure or a cancel keeps it)");
  pConvert->add_flag("--strict", convert.bStrict,
                     "Fail on a damaged input (exit 1, nothing written) instead of converting "
                     "what can be read with a warning");
  bool bVerbose = false;
  AddVerbose(*pConvert, bVerbose);
  pConvert->footer(FormatTable() + ConvertNotes());

  PlayOptions play;
  CLI::App* pPlay = app.add_subcommand("play", "Play INPUT through the sound device");
  pPlay->add_option("INPUT", play.strInput, "Input file, - for standard input")->required();
  pPlay->add_flag("--loop", play.bLoop, "Start again at every end, until Ctrl-C");
  AddSelection(*pPlay, play.nVolume, play.nBegin, play.nEnd);
  pPlay->add_option("--position", play.nPosition, "Start position in milliseconds")
      ->default_val(0)
      ->type_name("MS");
  AddVerbose(*pPlay, bVerbose);

  InfoOptions info;
  CLI::App* pInfo =
      app.add_subcommand("info", "Show the decoder, channels, rate, duration, tags and pictures");
  pInfo->add_option("INPUT", info.strInput, "Input file, - for standard input")->required();
  pInfo->add_flag("--json", info.bJson, "One JSON object on stdout");
  AddVerbose(*pInfo, bVerbose);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  if (bVerbose) zdx_set_codec_log(1);

  if (pConvert->parsed()) {
    for (const char* pszOption : {"--rate", "--channels", "--bitrate", "--vbr", "--bits",
                                  "--quality", "--mode", "--dtx", "--adpcm", "--pcm", "--stereo"})
      if (pConvert->count(pszOption) > 0) convert.given.push_back(pszOption);
    return RunConvertCommand(convert, batch);
  }
  if (pPlay->parsed()) return RunPlay(play);
  return RunInfo(info);
}
