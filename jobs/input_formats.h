// The input formats: one row per format in input_formats.cpp, the one registry of decoders. A
// file's format is told by its contents: every row recognises its own format in the file's first
// bytes, and the file's extension only breaks ties between rows that are equally sure.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "formats/lossy_cutoffs.h"
#include "formats/sniff.h"
#include "tags/tags.h"
#include "zendrafix/zendrafix.h"

namespace zdx {

class CDecoder;

// What an input row knows of how its files store their samples.
enum EInputCoding : uint8_t {
  kLossy = 0,
  kLossless = 1,  // the decoder's sample size is the stored one
  kPcm = 2 | 1,   // stored as they are: the bit rate follows from rate, channels and size
};

struct SInputFormat {
  const char* pszName;                                // short name ("mp3")
  const char* pszExtensions;                          // ".mp3", or several separated by spaces
  const char* pszDisplayName;                         // the codec and who decodes it
  const char* pszKind;                                // the codec as people call it ("MP3")
  CDecoder* (*pMake)(const char* pszPath);            // a new, unopened decoder owned by the caller
  ESniffMatch (*pRecognise)(const SSniffHead& head);  // how well the file's head fits the format
  EInputCoding coding;
  // Adds what only the stream tells (MP3: the stereo coding, the constancy of the bit rate and
  // the length its frames add up to) to a record already filled from the opened decoder; null
  // when the decoder says all.
  void (*pReadCoding)(CDecoder& decoder, zdx_input_coding& coding);
  ETagContainer tags;  // where the format keeps its tags
};

// Which row reads a file, and what its name said.
// The input formats' short names, spelled here once.
namespace inname {
inline constexpr const char* kWav = "wav";
inline constexpr const char* kOgg = "ogg";
inline constexpr const char* kMp3 = "mp3";
inline constexpr const char* kWma = "wma";
inline constexpr const char* kAac = "aac";
inline constexpr const char* kMp4 = "mp4";
inline constexpr const char* kAmr = "amr";
inline constexpr const char* kFlac = "flac";
inline constexpr const char* kOpus = "opus";
}  // namespace inname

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
  const char* pszWrittenOnly =
      nullptr;  // without a row: a format only written here (WrittenOnlyKind)
  // The file as read, at its start, for the decoder to take over (MakeDecoder); null when it could
  // not be read.
  struct SFileCloser {
    void operator()(FILE* pOpen) const { std::fclose(pOpen); }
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

// The lossy codec whose cut-offs an input's spectrum is matched against: its own for AAC and
// Vorbis, MP3 (the usual origin of a fake lossless file) for every other format.
ELossyCodec LikelyLossyCodec(const SInputFormat& format);

// How the opened decoder's input stores its audio (zdx_input_coding), as its row tells it.
void DescribeCoding(const SInputFormat& format, CDecoder& decoder, zdx_input_coding& coding);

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
