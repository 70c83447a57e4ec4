#include "formats/sniff.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "core/byte_order.h"
#include "core/wave_format.h"
#include "formats/mpeg_audio.h"

namespace zdx {
namespace {

using Bytes = std::span<const uint8_t>;

// Tags chained one after another are all stepped over, but not without end.
constexpr int kMaxId3Tags = 16;
// How many leading bytes decide whether a file is text, and how many an unknown file shows.
constexpr size_t kTextProbeBytes = 512;
constexpr size_t kShownBytes = 8;

// The head through any reader of the file's bytes at an offset.
using ReadAt = std::function<size_t(int64_t nOffset, uint8_t* pDst, size_t nBytes)>;

SSniffHead ReadHead(const ReadAt& read, int64_t nFileSize) {
  SSniffHead head;
  head.nFileSize = nFileSize;
  head.start.resize(kSniffStartBytes);
  head.start.resize(read(0, head.start.data(), kSniffStartBytes));
  for (int i = 0; i < kMaxId3Tags && head.nTagBytes < nFileSize; ++i) {
    uint8_t tag[kId3v2HeaderBytes];
    if (read(head.nTagBytes, tag, sizeof tag) != sizeof tag) break;
    const int64_t nSize = Id3v2TagBytes(tag);
    if (nSize == 0) break;
    head.nTagBytes += nSize;
  }
  if (head.nTagBytes == 0) {
    head.body.assign(head.start.begin(), head.start.end());
    if (head.start.size() < kSniffStartBytes) return head;
  }
  head.body.resize(kSniffBodyBytes);
  head.body.resize(
      head.nTagBytes < nFileSize ? read(head.nTagBytes, head.body.data(), kSniffBodyBytes) : 0);
  return head;
}

// --- frame chains (MPEG audio, ADTS) ------------------------------------------------------------

// What a frame header says: its length, and what every frame of one stream shares.
struct SFrame {
  size_t nLength = 0;
  uint32_t nStreamBits = 0;
};
using ParseFrame = bool (*)(const uint8_t* p, SFrame& frame);

// An MPEG audio frame header (4 bytes). Free-format frames (bit-rate index 0) are not taken: their
// length cannot be told from the header.
bool ParseMpegFrame(const uint8_t* p, SFrame& frame) {
  const uint32_t h = MpegHeaderAt(p);
  if (!IsMpegHeader(h)) return false;
  frame.nLength = static_cast<size_t>(MpegFrameBytes(h));
  frame.nStreamBits = MpegStreamBits(h);
  return true;
}

// An ADTS header (7 bytes, 9 with a CRC): sync 0xFFF, layer 0, a frame length that covers it.
bool ParseAdtsFrame(const uint8_t* p, SFrame& frame) {
  const uint32_t h = LoadBe32(p);
  if ((h & 0xFFF60000u) != 0xFFF00000u) return false;
  const uint32_t nRateIndex = h >> 10 & 15;
  if (nRateIndex > 12) return false;
  frame.nLength = static_cast<size_t>((p[3] & 3) << 11 | p[4] << 3 | p[5] >> 5);
  const size_t nHeader = (p[1] & 1) ? 7 : 9;
  if (frame.nLength < nHeader) return false;
  // sync, MPEG version, layer, profile, sampling rate, channel configuration
  frame.nStreamBits = h & 0xFFFFFDC0u;
  return true;
}

// Whether nFrames frames follow one another from nOffset on, each of the stream the first one
// starts. A stream may end early: after its last frame come the end of the file or an ID3v1 tag.
bool IsFrameChain(const SSniffHead& head, size_t nOffset, ParseFrame parse, int nFrames) {
  const Bytes body(head.body);
  uint32_t nStreamBits = 0;
  for (int i = 0; i < nFrames; ++i) {
    if (nOffset + 9 > body.size()) {
      // A frame that claims to run past the end of the file ends no stream.
      const bool bEnd = head.BodyIsAll() && nOffset <= body.size() &&
                        (nOffset == body.size() || StartsWith(body.subspan(nOffset), "TAG"));
      return i > 0 && bEnd;
    }
    SFrame frame;
    if (!parse(body.data() + nOffset, frame)) return false;
    if (i > 0 && frame.nStreamBits != nStreamBits) return false;
    nStreamBits = frame.nStreamBits;
    nOffset += frame.nLength;
  }
  return true;
}

// Frames right at the start of the audio (after any ID3v2 tag) prove the stream; frames found
// further on (after junk) are a weaker sign and must run longer.
ESniffMatch SniffFrames(const SSniffHead& head, ParseFrame parse) {
  if (IsFrameChain(head, 0, parse, 2)) return ESniffMatch::kSure;
  for (size_t n = 1; n + 4 <= head.body.size(); ++n)
    if (head.body[n] == 0xFF && IsFrameChain(head, n, parse, 3)) return ESniffMatch::kWeak;
  return ESniffMatch::kNo;
}

// --- WAVE ------------------------------------------------------------------------------------

constexpr int32_t kNotWave = -2;
constexpr int32_t kTagUnseen = -1;

// The format tag of a RIFF or RF64 WAVE file's "fmt " chunk; kTagUnseen when the chunk is not
// within the head, kNotWave for anything but WAVE.
int32_t WaveFormatTag(const SSniffHead& head) {
  const Bytes start(head.start);
  if (start.size() < 12 || !(StartsWith(start, "RIFF") || StartsWith(start, "RF64")) ||
      !StartsWith(start.subspan(8), "WAVE"))
    return kNotWave;
  for (size_t nAt = 12; nAt + 8 <= start.size();) {
    const uint32_t nSize = LoadLe32(start.data() + nAt + 4);
    if (StartsWith(start.subspan(nAt), "fmt ")) {
      return nSize >= 2 && nAt + 10 <= start.size() ? LoadLe16(start.data() + nAt + 8) : kTagUnseen;
    }
    // Chunks are padded to an even size.
    nAt += 8 + static_cast<size_t>(nSize) + (nSize & 1);
  }
  return kTagUnseen;
}

// --- describing what is not audio ---------------------------------------------------------------

// Whether the bytes read as text (UTF-8, which includes ASCII); a character cut off at the end
// of the bytes counts.
bool IsText(Bytes bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t c = bytes[i];
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) return false;
      ++i;
      continue;
    }
    const size_t nMore = (c & 0xE0) == 0xC0   ? 1
                         : (c & 0xF0) == 0xE0 ? 2
                         : (c & 0xF8) == 0xF0 ? 3
                                              : 0;
    if (nMore == 0 || c == 0xC0 || c == 0xC1) return false;
    for (size_t k = 1; k <= nMore && i + k < bytes.size(); ++k)
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    i += nMore + 1;
  }
  return true;
}

struct SSignature {
  std::string_view magic;  // at the file's start
  std::string_view form;   // at byte 8, when the start names only a family of formats
  const char* pszWhat;
  bool bWrittenHere = false;  // an output format of this library that it cannot read back
};

// Files people mistake for audio this library reads, or audio it does not read.
constexpr SSignature kKnownSignatures[] = {
    {"\x89PNG\r\n\x1a\n", {}, "a PNG image"},
    {"\xFF\xD8\xFF", {}, "a JPEG image"},
    {"GIF8", {}, "a GIF image"},
    {"%PDF", {}, "a PDF document"},
    {"PK\x03\x04", {}, "a ZIP archive"},
    {"\x1F\x8B", {}, "gzip data"},
    {"\177ELF", {}, "a program"},
    {"#!AMR-WB\n", {}, "AMR-WB audio"},
    {"MThd", {}, "MIDI data"},
    {"MMMD", {}, "SMAF audio", true},
    {"\x1A\x45\xDF\xA3", {}, "a Matroska or WebM file"},
    {"FORM", "AIFF", "AIFF audio"},
    {"FORM", "AIFC", "AIFF audio"},
    {"RIFF", "AVI ", "an AVI video"},
    {"RIFF", {}, "a RIFF file other than WAVE"},
};

}  // namespace

bool StartsWith(Bytes bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

bool ReadSniffHead(FILE* pFile, SSniffHead& head) {
  if (!pFile || fseeko(pFile, 0, SEEK_END) != 0) return false;
  const off_t nSize = ftello(pFile);
  if (nSize < 0) return false;
  const ReadAt read = [pFile](int64_t nOffset, uint8_t* pDst, size_t nBytes) -> size_t {
    if (fseeko(pFile, static_cast<off_t>(nOffset), SEEK_SET) != 0) return 0;
    return std::fread(pDst, 1, nBytes, pFile);
  };
  head = ReadHead(read, nSize);
  // A file that claims a size but gives no byte (a folder, a broken disk) cannot be read.
  return !(nSize > 0 && head.start.empty()) && !std::ferror(pFile);
}

SSniffHead SniffHeadOfBytes(Bytes bytes) {
  const ReadAt read = [bytes](int64_t nOffset, uint8_t* pDst, size_t nBytes) -> size_t {
    if (nOffset < 0 || static_cast<uint64_t>(nOffset) >= bytes.size()) return 0;
    const size_t n = std::min(nBytes, bytes.size() - static_cast<size_t>(nOffset));
    std::memcpy(pDst, bytes.data() + nOffset, n);
    return n;
  };
  return ReadHead(read, static_cast<int64_t>(bytes.size()));
}

ESniffMatch SniffWave(const SSniffHead& head) {
  const int32_t nTag = WaveFormatTag(head);
  if (nTag == kNotWave) return ESniffMatch::kNo;
  // WAVE also wraps compressed audio (MPEG frames, ADPCM) that only a codec's own reader takes.
  const bool bPcm = nTag == kTagUnseen || nTag == WAVE_FORMAT_PCM ||
                    nTag == WAVE_FORMAT_IEEE_FLOAT || nTag == WAVE_FORMAT_EXTENSIBLE;
  return bPcm ? ESniffMatch::kSure : ESniffMatch::kNo;
}

ESniffMatch SniffMpegAudio(const SSniffHead& head) {
  const ESniffMatch frames = SniffFrames(head, &ParseMpegFrame);
  // An ID3v2 tag is written almost only in front of MPEG audio, but it proves nothing of what
  // follows; any other format's proof wins over it.
  if (frames == ESniffMatch::kNo && head.nTagBytes > 0) return ESniffMatch::kWeak;
  return frames;
}

std::span<const uint8_t> OggFirstPacket(const SSniffHead& head) {
  const Bytes start(head.start);
  // "OggS", stream structure version 0, and the flag of a stream's first page
  if (start.size() < 27 || !StartsWith(start, "OggS") || start[4] != 0 || !(start[5] & 0x02))
    return {};
  const size_t nSegments = start[26];
  if (start.size() < 27 + nSegments) return {};
  // The lacing values of one packet: 255 each until a smaller one ends it.
  size_t nLength = 0;
  for (size_t i = 0; i < nSegments; ++i) {
    nLength += start[27 + i];
    if (start[27 + i] < 255) break;
  }
  const Bytes data = start.subspan(27 + nSegments);
  return data.first(std::min(nLength, data.size()));
}

ESniffMatch SniffOggVorbis(const SSniffHead& head) {
  return StartsWith(OggFirstPacket(head), "\x01vorbis") ? ESniffMatch::kSure : ESniffMatch::kNo;
}

ESniffMatch SniffFlac(const SSniffHead& head) {
  // Tagging programs sometimes put ID3v2 before "fLaC"; the body starts after such tags.
  if (StartsWith(head.body, "fLaC")) return ESniffMatch::kSure;
  return StartsWith(OggFirstPacket(head), "\177FLAC") ? ESniffMatch::kSure : ESniffMatch::kNo;
}

ESniffMatch SniffOggOpus(const SSniffHead& head) {
  return StartsWith(OggFirstPacket(head), "OpusHead") ? ESniffMatch::kSure : ESniffMatch::kNo;
}

ESniffMatch SniffMp4(const SSniffHead& head) {
  const Bytes start(head.start);
  if (start.size() < 8) return ESniffMatch::kNo;
  const Bytes type = start.subspan(4, 4);
  const uint64_t nBoxSize = LoadBe32(start.data());
  // 0: up to the end of the file; 1: a 64-bit size follows.
  const bool bSizeFits =
      nBoxSize <= 1 || (nBoxSize >= 8 && nBoxSize <= static_cast<uint64_t>(head.nFileSize));
  if (!bSizeFits) return ESniffMatch::kNo;
  if (StartsWith(type, "ftyp")) return ESniffMatch::kSure;
  // Older files open with the movie, the media data or padding instead of a file-type box.
  for (const std::string_view box : {"moov", "mdat", "free", "skip", "wide"})
    if (StartsWith(type, box)) return ESniffMatch::kSure;
  return ESniffMatch::kNo;
}

ESniffMatch SniffAacStream(const SSniffHead& head) {
  if (StartsWith(head.body, "ADIF")) return ESniffMatch::kSure;
  return SniffFrames(head, &ParseAdtsFrame);
}

ESniffMatch SniffAmr(const SSniffHead& head) {
  return StartsWith(head.start, "#!AMR\n") ? ESniffMatch::kSure : ESniffMatch::kNo;
}

ESniffMatch SniffAsf(const SSniffHead& head) {
  static constexpr uint8_t kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  return head.start.size() >= sizeof kHeaderObject &&
                 std::memcmp(head.start.data(), kHeaderObject, sizeof kHeaderObject) == 0
             ? ESniffMatch::kSure
             : ESniffMatch::kNo;
}

const char* WrittenOnlyKind(const SSniffHead& head) {
  const Bytes start(head.start);
  for (const SSignature& signature : kKnownSignatures)
    if (signature.bWrittenHere && StartsWith(start, signature.magic)) return signature.pszWhat;
  return nullptr;
}

std::string DescribeHead(const SSniffHead& head) {
  const Bytes start(head.start);
  if (head.nFileSize == 0) return "an empty file";
  const int32_t nWaveTag = WaveFormatTag(head);
  if (nWaveTag >= 0) {
    char tag[64];
    std::snprintf(tag, sizeof tag, "WAVE audio of format 0x%04X, which is not PCM",
                  static_cast<unsigned>(nWaveTag));
    return std::string("it starts with ") + tag;
  }
  for (const SSignature& signature : kKnownSignatures)
    if (StartsWith(start, signature.magic) &&
        (signature.form.empty() ||
         (start.size() >= 8 && StartsWith(start.subspan(8), signature.form))))
      return std::string("it starts with ") + signature.pszWhat;
  const Bytes packet = OggFirstPacket(head);
  if (!packet.empty() || StartsWith(start, "OggS"))
    return "it starts with an Ogg stream of another codec";
  if (IsText(start.first(std::min(start.size(), kTextProbeBytes)))) return "text";
  std::string strBytes = "bytes";
  for (size_t i = 0; i < std::min(start.size(), kShownBytes); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", start[i]);
    strBytes += hex;
  }
  return strBytes;
}

}  // namespace zdx
