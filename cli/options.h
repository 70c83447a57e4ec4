// What the command line asks for, shared by the subcommands and the output format table.
#pragma once

#include <cstdint>
#include <string>

namespace zdx::cli {

struct ConvertOptions {
  std::string strInput;
  std::string strOutput;
  std::string strFormat;  // empty: from the output's extension
  int32_t nBitrate = 128;
  int32_t nRate = 44100;
  int32_t nChannels = 2;
  bool bVbr = false;
  int32_t nBits = 16;
  int32_t nVolume = 100;
  int32_t nBegin = 0;
  int32_t nEnd = 0;
  bool bQuiet = false;
  bool bOverwrite = false;
};

struct PlayOptions {
  std::string strInput;
  bool bLoop = false;
  int32_t nVolume = 100;
  int32_t nBegin = 0;
  int32_t nEnd = 0;
  int32_t nPosition = 0;
};

struct InfoOptions {
  std::string strInput;
  bool bJson = false;
};

}  // namespace zdx::cli
