// What the command line asks for, shared by the subcommands and the output format table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zdx::cli {

struct ConvertOptions {
  std::string strInput;   // "-": standard input
  std::string strOutput;  // "-": standard output
  std::string strFormat;  // empty: from the output's extension
  // Unset: the output format's own default.
  std::optional<int32_t> nBitrate;
  std::optional<int32_t> nRate;
  std::optional<int32_t> nChannels;
  std::optional<int32_t> nQuality;
  std::optional<int32_t> nBits;
  std::optional<int32_t> nMode;
  std::optional<bool> bAdpcm;
  bool bVbr = false;
  bool bDtx = false;
  bool bJointStereo = true;   // MP3: --stereo joint (the default) or plain
  bool bAutoBitrate = false;  // --bitrate auto: chosen from the input's analysis
  int32_t nVolume = 100;
  int32_t nBegin = 0;
  int32_t nEnd = 0;
  bool bQuiet = false;
  bool bOverwrite = false;
  bool bStrict = false;  // a damaged input fails instead of converting with a warning
  // "KEY=VALUE" sets a field in the output, "KEY=" removes it; in the order given.
  std::vector<std::string> tags;
  bool bNoTags = false;   // write only the --tag fields, not the input's tags
  std::string strCover;   // an image file for the front cover; empty: the input's
  bool bNoCover = false;  // drop the input's pictures
  // Outputs take their input's modification time: --keep-dates, --no-keep-dates; unset: the form's
  // own default (on for the batch, off for one file).
  std::optional<bool> bKeepDates;
  // The format options the user gave ("--quality", ...), to warn about those the format ignores.
  std::vector<std::string> given;
};

struct PlayOptions {
  std::string strInput;  // "-": standard input
  bool bLoop = false;
  int32_t nVolume = 100;
  int32_t nBegin = 0;
  int32_t nEnd = 0;
  int32_t nPosition = 0;
};

struct InfoOptions {
  std::string strInput;  // "-": standard input
  bool bJson = false;
  bool bAnalyze = false;  // also the bandwidth and the lossy-origin verdict
};

struct SpectrogramOptions {
  std::string strInput;
  std::string strOutput;   // the PNG
  std::string strCompare;  // a second input drawn under the first on the same scale; may be empty
  int32_t nBegin = 0;
  int32_t nEnd = 0;
  int32_t nWidth = 900;  // the plot area of each input, in pixels
  int32_t nHeight = 300;
};

}  // namespace zdx::cli
