// Telling an audio file's format from its first bytes rather than from its name.
//
// The head of a file is read once: its start, and, when ID3v2 tags come first (they may hold
// megabytes of cover art), the bytes after them. Each input format has a recogniser that looks at
// the head and answers how sure it is; the input-format table (jobs/input_formats.cpp) names one
// per row. Adding a format adds one recogniser here and one row there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zdx {

// How much is read from the file's start, and after its ID3v2 tags. The body holds a whole ADTS
// frame of the largest size (8191 bytes) and the header of the next.
inline constexpr size_t kSniffStartBytes = 4096;
inline constexpr size_t kSniffBodyBytes = 16384;

struct SSniffHead {
  std::vector<uint8_t> start;  // the file's first bytes (at most kSniffStartBytes)
  std::vector<uint8_t> body;   // what follows the leading ID3v2 tags (at most kSniffBodyBytes);
                               // the file's start when there are none
  int64_t nTagBytes = 0;       // bytes taken by the leading ID3v2 tags, 0 when there are none
  int64_t nFileSize = 0;
  // Whether the body reaches the end of the file.
  bool BodyIsAll() const { return nTagBytes + static_cast<int64_t>(body.size()) >= nFileSize; }
};

// How well a recogniser's format fits a head. The strongest answer wins; among equals the file's
// extension decides.
enum class ESniffMatch {
  kNo,
  kWeak,  // signs of the format, but nothing that proves it (an ID3v2 tag, frames after junk)
  kSure,  // the format's own signature, checked beyond a magic number where it is short
};

// Reads the head of an open file from its start; false (nothing read) when the file cannot be
// read. The file position afterwards is unspecified.
bool ReadSniffHead(FILE* pFile, SSniffHead& head);
// The head of bytes held in memory (the whole file), as ReadSniffHead would read it.
SSniffHead SniffHeadOfBytes(std::span<const uint8_t> bytes);

// The recognisers, one per input format.
ESniffMatch SniffWave(const SSniffHead& head);       // RIFF/WAVE or RF64/WAVE
ESniffMatch SniffMpegAudio(const SSniffHead& head);  // MPEG-1/2/2.5 Layer I-III frames
ESniffMatch SniffOggVorbis(const SSniffHead& head);  // Ogg whose first packet is Vorbis's
ESniffMatch SniffMp4(const SSniffHead& head);        // ISO base media boxes
ESniffMatch SniffAacStream(const SSniffHead& head);  // ADTS frames or an ADIF header
ESniffMatch SniffAmr(const SSniffHead& head);        // AMR-NB storage format
ESniffMatch SniffAsf(const SSniffHead& head);        // the ASF header object
ESniffMatch SniffFlac(const SSniffHead& head);       // native FLAC, or FLAC in Ogg
ESniffMatch SniffOggOpus(const SSniffHead& head);    // Ogg whose first packet is Opus's

// The first packet of an Ogg stream (the data of its first page's first packet, possibly cut
// short); empty when the head is not an Ogg page. Recognisers of Ogg codecs compare its start
// (spell "\177FLAC" in octal: a hex escape would take the F for one of its digits).
std::span<const uint8_t> OggFirstPacket(const SSniffHead& head);
// Whether the bytes start with the text (without its terminating zero).
bool StartsWith(std::span<const uint8_t> bytes, std::string_view text);

// What a head that no recogniser took looks like, for an error message: "an empty file", "text",
// "it starts with a PNG image", or "bytes 12 34 56 78".
std::string DescribeHead(const SSniffHead& head);
// "SMAF audio" for a head of a format this library writes but does not read; null otherwise.
const char* WrittenOnlyKind(const SSniffHead& head);

}  // namespace zdx
