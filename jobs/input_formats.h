// The input formats: one row per format in input_formats.cpp, the one registry of decoders. A
// file's format is chosen by its extension.
#pragma once

namespace zdx {

class CDecoder;

struct SInputFormat {
  const char* pszName;                      // short name ("mp3")
  const char* pszExtensions;                // ".mp3", or several separated by spaces
  const char* pszDisplayName;               // the codec and who decodes it
  CDecoder* (*pMake)(const char* pszPath);  // a new, unopened decoder owned by the caller
};

// Pointer into path at its last '.', or null (also for paths shorter than 2 characters). The result
// may contain a directory separator when the only dot is in a folder name.
const char* FindExtension(const char* pszPath);

// The row for the path's extension (any letter case); null when none matches.
const SInputFormat* FindInputFormat(const char* pszPath);

// The row of that short name ("wma"); null when none has it.
const SInputFormat* FindInputFormatByName(const char* pszName);

// A new, unopened decoder for the path's extension, owned by the caller; null when no decoder
// matches. Sets no error code.
CDecoder* CreateDecoder(const char* pszPath);

}  // namespace zdx
