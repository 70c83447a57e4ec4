// The output formats: one row per format in output_formats.cpp, the one registry of encoders. A row
// is what hosts see of the format (zdx_output_format: names, what it accepts, its defaults) plus
// how the control makes and opens its encoder.
#pragma once

#include <functional>
#include <string>

#include "zendrafix/zendrafix.h"

namespace zdx {

class CEncoder;

// What an encoder may need from its control besides the settings.
struct SEncoderContext {
  // Where encoders built on outside converters look for them; empty: beside the library.
  std::string strPluginDir;
  // Receives an outside converter's complaint, on the worker thread.
  std::function<void(const std::string& strText)> onConverterMessage;
  // MP3 output: ZDX_MP3_STEREO_*, and whether the stream must have exactly the rate asked for.
  int32_t nMp3StereoMode = ZDX_MP3_STEREO_PLAIN;
  bool bMp3ExactRate = false;
};

struct SOutputRow {
  zdx_output_format format;
  // A new, unopened encoder writing pszPath, owned by the caller.
  CEncoder* (*pMake)(const char* pszPath, const SEncoderContext& context);
  // Opens the encoder made by pMake with the format's own settings record, filled from settings
  // (and, for choices the public settings have no field for, from the context).
  bool (*pOpen)(CEncoder& encoder, const zdx_output_settings& settings,
                const SEncoderContext& context);
};

int OutputRowCount();
const SOutputRow& OutputRowAt(int nIndex);
// By short name or by one of the extensions without its dot ("m4a"), letter case ignored.
const SOutputRow* FindOutputRow(const char* pszName);
// By the extension of the path.
const SOutputRow* OutputRowForPath(const char* pszPath);
// The row's output file could be written on this machine (its codec library or converter is
// present).
bool CanEncode(const SOutputRow& row, const SEncoderContext& context);

}  // namespace zdx
