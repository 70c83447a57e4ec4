// The input formats: one row per format in input_formats.cpp, the one registry of decoders. A
// file's format is told by its contents: every row recognises its own format in the file's first
// bytes, and the file's extension only breaks ties between rows that are equally sure.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "formats/sniff.h"

namespace zdx {

class CDecoder;

struct SInputFormat {
  const char* pszName;                                // short name ("mp3")
  const char* pszExtensions;                          // ".mp3", or several separated by spaces
  const char* pszDisplayName;                         // the codec and who decodes it
  CDecoder* (*pMake)(const char* pszPath);            // a new, unopened decoder owned by the caller
  ESniffMatch (*pRecognise)(const SSniffHead& head);  // how well the file's head fits the format
};

// Which row reads a file, and what its name said.
struct SInputChoice {
  const SInputFormat* pFormat = nullptr;  // the row that reads the file; null when none does
  const SInputFormat* pNamed = nullptr;   // the first row listing the file's extension, or null
  // Whether the name leads to the chosen row's decoder (true also when the extension names no
  // input format: such a name claims nothing).
  bool bNameAgrees = true;
  // False when the file could not be opened or read: the choice then follows the extension alone,
  // and the decoder's open reports the file as unreadable.
  bool bRead = false;
  std::string strFound;  // without a row: what the file looks like (DescribeHead)
  // The file as read, at its start, for the decoder to take over (MakeDecoder); null when it could
  // not be read.
  struct SFileCloser {
    void operator()(FILE* pFile) const { std::fclose(pFile); }
  };
  std::unique_ptr<FILE, SFileCloser> pFile;
};

// Pointer into path at its last '.', or null (also for paths shorter than 2 characters). The result
// may contain a directory separator when the only dot is in a folder name.
const char* FindExtension(const char* pszPath);

// The row for the path's extension (any letter case); null when none matches.
const SInputFormat* FindInputFormat(const char* pszPath);

// The row of that short name ("wma"); null when none has it.
const SInputFormat* FindInputFormatByName(const char* pszName);

// Reads the head of the file and chooses its row: the most sure recogniser; among equals the row
// that lists the extension, else the first in the table. Sets no error code.
SInputChoice ChooseInputFormat(const char* pszPath);
// The choice for a head already read, the path giving only the name.
SInputChoice ChooseInputFormatOfHead(const SSniffHead& head, const char* pszPath);

// The last error for a choice without a row: kInvalidHeader with what the file looks like, or
// kInputFile for a file that cannot be read (the caller adds the system's reason), kNoDecoder for
// an empty path.
void SetNoInputFormatError(const SInputChoice& choice, const char* pszPath);

// A new, unopened decoder for the chosen row, owned by the caller; null when no row reads the
// file. Sets no error code.
CDecoder* CreateDecoder(const char* pszPath);
// The decoder of a choice with a row, unopened; it reads the file the choice has already opened
// (which it takes over), so that the input is opened once.
std::unique_ptr<CDecoder> MakeDecoder(SInputChoice& choice, const char* pszPath);

}  // namespace zdx
