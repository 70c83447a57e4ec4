// The output formats: one row per format in output_formats.cpp, the one registry of encoders. A row
// is what hosts see of the format (zdx_output_format: names, what it accepts, its defaults) plus
// how the control makes and opens its encoder.
#pragma once

#include <functional>
#include <string>

#include "tags/tags.h"
#include "zendrafix/zendrafix.h"

namespace zdx {

class CEncoder;

// The output formats' short names, spelled here once.
namespace outname {
inline constexpr const char* kWav = "wav";
inline constexpr const char* kMp3 = "mp3";
inline constexpr const char* kOgg = "ogg";
inline constexpr const char* kAac = "aac";
inline constexpr const char* kMp4 = "mp4";
inline constexpr const char* kWma = "wma";
inline constexpr const char* kAmr = "amr";
inline constexpr const char* kFlac = "flac";
inline constexpr const char* kOpus = "opus";
inline constexpr const char* kMmf = "mmf";
}  // namespace outname

// What an encoder may need from its control besides the settings.
struct SEncoderContext {
  // Where encoders built on outside converters look for them; empty: beside the library.
  std::string strPluginDir;
  // Receives an outside converter's complaint, on the worker thread.
  std::function<void(const std::string& strText)> onConverterMessage;
};

struct SOutputRow {
  zdx_output_format format;
  // A new, unopened encoder writing pszPath, owned by the caller.
  CEncoder* (*pMake)(const char* pszPath, const SEncoderContext& context);
  // Opens the encoder made by pMake (its own type: the one cast) with the format's own settings
  // record, filled from settings.
  bool (*pOpen)(CEncoder& encoder, const zdx_output_settings& settings,
                const SEncoderContext& context);
  ETagContainer tags;  // where the written file keeps its tags
};

int OutputRowCount();
const SOutputRow& OutputRowAt(int nIndex);
// By short name or by one of the extensions without its dot ("m4a"), letter case ignored.
const SOutputRow* FindOutputRow(const char* pszName);
// By the extension of the path.
const SOutputRow* OutputRowForPath(const char* pszPath);
// The format written when none is named.
const SOutputRow& DefaultOutputRow();
// The row's output file could be written on this machine (its codec library or converter is
// present).
bool CanEncode(const SOutputRow& row, const SEncoderContext& context);

}  // namespace zdx
