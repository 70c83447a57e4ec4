/*
 * Turns two kinds of cue sheet into the same record. Text is normalised to UTF-8, parsed by libcue
 * and copied out track by track, while a FLAC file is walked block by block until its cue sheet
 * body can be decoded by hand. Both parsers reset the sheet first, drop tracks that are not audio
 * and insist on at least one that is. After a failure the sheet may be partly filled, so its
 * contents count only when the result is true.
 */
#include "formats/cue_sheet.h"

#include <libcue.h>

#include <memory>
#include <mutex>

#include "core/read_at.h"
#include "formats/mpeg_audio.h"

namespace zdx {
namespace {

// libcue's parser keeps its state in globals.
std::mutex g_parseLock;

// Checks the pattern of lead and continuation bytes, not the code points they encode. A Latin-1 E9
// followed by a space fails: E9 announces two continuation bytes and 20 is not one.
bool IsUtf8(const std::string& strText) {
  size_t i = 0;
  while (i < strText.size()) {
    const auto c = static_cast<unsigned char>(strText[i]);
    size_t nMore = 0;
    if ((c & 0xE0) == 0xC0)
      nMore = 1;
    else if ((c & 0xF0) == 0xE0)
      nMore = 2;
    else if ((c & 0xF8) == 0xF0)
      nMore = 3;
    else if (c >= 0x80)
      return false;
    for (size_t k = 1; k <= nMore; ++k)
      if (i + k >= strText.size() || (static_cast<unsigned char>(strText[i + k]) & 0xC0) != 0x80)
        return false;
    i += nMore + 1;
  }
  return true;
}

std::string Latin1ToUtf8(const std::string& strText) {
  std::string strOut;
  for (const char ch : strText) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative and pass the ASCII
    // test below.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      strOut += ch;
    } else {
      // The top two bits go into the lead byte and the low six into the continuation byte: E9
      // becomes C3 A9.
      strOut += static_cast<char>(0xC0 | (c >> 6));
      strOut += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return strOut;
}

// Building a std::string from a null pointer is undefined, so a missing field becomes an empty
// string.
std::string Text(const char* psz) {
  return psz ? std::string(psz) : std::string();
}

struct SCdDeleter {
  void operator()(Cd* pCd) const { cd_delete(pCd); }
};

// Eight bytes at most fit the result; callers here read 3 for a block length and 8 for sample
// offsets.
uint64_t BigEndian(const uint8_t* p, int nBytes) {
  uint64_t n = 0;
  for (int i = 0; i < nBytes; ++i) n = (n << 8) | p[i];
  return n;
}

// The printable start of a fixed-size, NUL-padded field.
std::string FixedText(const uint8_t* p, size_t nBytes) {
  std::string strText;
  for (size_t i = 0; i < nBytes && p[i] >= 0x20 && p[i] < 0x7F; ++i)
    strText += static_cast<char>(p[i]);
  return strText;
}

constexpr uint8_t kFlacCueSheetType = 5;
// 396 bytes: catalog number, lead-in length, flags with reserved space, and the track count in the
// last byte.
constexpr size_t kFlacCueHeadBytes = 128 + 8 + 259 + 1;
// 36 bytes: offset, track number, ISRC, flags with reserved space, and the index count in the last
// byte.
constexpr size_t kFlacTrackBytes = 8 + 1 + 12 + 14 + 1;
constexpr size_t kFlacIndexBytes = 12;
// Samples: about 290 days at 44.1 kHz, far past any image.
constexpr uint64_t kMaxFlacOffset = uint64_t{1} << 40;
// No real disc image needs more; a larger block is read as damage.
constexpr uint32_t kMaxFlacCueBlockBytes = 1 << 20;

}  // namespace

bool ParseCueSheet(const std::string& strInput, SCueSheet& sheet, std::string& strError) {
  sheet = SCueSheet{};
  std::string strText = strInput;
  if (strText.rfind("\xEF\xBB\xBF", 0) == 0) strText.erase(0, 3);
  // The parser gets a C string, which would end at the first NUL and silently drop the rest of the
  // sheet.
  if (strText.find('\0') != std::string::npos) {
    strError = "the cue sheet holds NUL bytes (UTF-16 text is not read)";
    return false;
  }
  if (strText.find_first_not_of(" \t\r\n") == std::string::npos) {
    strError = "the cue sheet is empty";
    return false;
  }
  if (!IsUtf8(strText)) strText = Latin1ToUtf8(strText);
  // libcue wants the last line ended.
  if (!strText.empty() && strText.back() != '\n') strText += '\n';
  // libcue 2.2 loses the sheet it was building when the text does not parse (about a kilobyte a
  // time); nothing of it is reachable from here to free.
  std::unique_ptr<Cd, SCdDeleter> pCd;
  {
    const std::lock_guard<std::mutex> lock(g_parseLock);
    pCd.reset(cue_parse_string(strText.c_str()));
  }
  if (!pCd) {
    strError = "the cue sheet cannot be parsed";
    return false;
  }
  if (const Cdtext* pText = cd_get_cdtext(pCd.get())) {
    sheet.strTitle = Text(cdtext_get(PTI_TITLE, pText));
    sheet.strPerformer = Text(cdtext_get(PTI_PERFORMER, pText));
    sheet.strSongwriter = Text(cdtext_get(PTI_SONGWRITER, pText));
    sheet.strGenre = Text(cdtext_get(PTI_GENRE, pText));
    sheet.strCatalog = Text(cdtext_get(PTI_UPC_ISRC, pText));
  }
  if (Rem* pRem = cd_get_rem(pCd.get())) sheet.strDate = Text(rem_get(REM_DATE, pRem));
  const int nTracks = cd_get_ntrack(pCd.get());
  for (int i = 1; i <= nTracks; ++i) {
    const Track* pTrack = cd_get_track(pCd.get(), i);
    // Skipped data tracks still use up their number: with data in track 1, the first track stored
    // has nNumber 2.
    if (!pTrack || track_get_mode(pTrack) != MODE_AUDIO) continue;
    SSheetTrack track;
    track.nNumber = i;
    track.nStart = track_get_start(pTrack);
    track.strFile = Text(track_get_filename(pTrack));
    if (const Cdtext* pText = track_get_cdtext(pTrack)) {
      track.strTitle = Text(cdtext_get(PTI_TITLE, pText));
      track.strPerformer = Text(cdtext_get(PTI_PERFORMER, pText));
      track.strSongwriter = Text(cdtext_get(PTI_SONGWRITER, pText));
    }
    track.strIsrc = Text(track_get_isrc(pTrack));
    if (track.nStart < 0) {
      strError = "track " + std::to_string(i) + " of the cue sheet has no INDEX 01";
      return false;
    }
    // Starts count from the beginning of each FILE, so a track at 0 is fine after one at 9000 when
    // the file changes. Equal starts pass too.
    if (!sheet.tracks.empty() && sheet.tracks.back().strFile == track.strFile &&
        track.nStart < sheet.tracks.back().nStart) {
      strError = "track " + std::to_string(i) + " of the cue sheet starts before the one before it";
      return false;
    }
    sheet.tracks.push_back(std::move(track));
  }
  if (sheet.tracks.empty()) {
    strError = "the cue sheet names no audio track";
    return false;
  }
  return true;
}

bool ParseFlacCueSheetBlock(const uint8_t* pData, size_t nBytes, SCueSheet& sheet,
                            std::string& strError) {
  sheet = SCueSheet{};
  sheet.bCdFrames = false;
  if (nBytes < kFlacCueHeadBytes) {
    strError = "the FLAC cue sheet is cut short";
    return false;
  }
  sheet.strCatalog = FixedText(pData, 128);
  const size_t nTracks = pData[kFlacCueHeadBytes - 1];
  size_t nAt = kFlacCueHeadBytes;
  for (size_t t = 0; t < nTracks; ++t) {
    // Each table is checked against the block's size before it is read, as the counts come from
    // the file itself.
    if (nAt + kFlacTrackBytes > nBytes) {
      strError = "the FLAC cue sheet is cut short";
      return false;
    }
    const uint8_t* pTrack = pData + nAt;
    const uint64_t nOffset = BigEndian(pTrack, 8);
    const int32_t nNumber = pTrack[8];
    const bool bAudio = (pTrack[21] & 0x80) == 0;
    const size_t nIndexes = pTrack[kFlacTrackBytes - 1];
    nAt += kFlacTrackBytes;
    if (nAt + nIndexes * kFlacIndexBytes > nBytes) {
      strError = "the FLAC cue sheet is cut short";
      return false;
    }
    // INDEX 01, else the first index the track has.
    int64_t nStart = -1;
    // A negative nStart means no index taken yet. With index 0 at 0 and index 1 at 88200, nStart
    // is first 0, then 88200, and the loop ends. A track offset of 1000000 then gives a start of
    // 1088200.
    for (size_t k = 0; k < nIndexes; ++k) {
      const uint8_t* pIndex = pData + nAt + k * kFlacIndexBytes;
      // Above kMaxFlacOffset the sum with the track's offset could overflow; no file is that long.
      const uint64_t nIndexOffset = BigEndian(pIndex, 8);
      if (nIndexOffset > kMaxFlacOffset) {
        strError = "the FLAC cue sheet places an index past any end";
        return false;
      }
      if (pIndex[8] == 1 || nStart < 0) nStart = static_cast<int64_t>(nIndexOffset);
      if (pIndex[8] == 1) break;
    }
    // Must come before the continue below, or the next track would be read from the middle of a
    // skipped track's indexes.
    nAt += nIndexes * kFlacIndexBytes;
    // The lead-out (170 on a CD, 255 elsewhere) only marks the end of the last track.
    if (nNumber == 170 || nNumber == 255 || nIndexes == 0 || !bAudio) continue;
    if (nOffset > kMaxFlacOffset) {
      strError = "the FLAC cue sheet places track " + std::to_string(nNumber) + " past any end";
      return false;
    }
    SSheetTrack track;
    track.nNumber = nNumber;
    // Both parts are at most 2^40 by now, so the sum fits easily.
    track.nStart = static_cast<int64_t>(nOffset) + nStart;
    track.strIsrc = FixedText(pTrack + 9, 12);
    // No file names to compare here: all tracks of the block lie in the one FLAC stream.
    if (!sheet.tracks.empty() && track.nStart < sheet.tracks.back().nStart) {
      strError = "track " + std::to_string(nNumber) +
                 " of the FLAC cue sheet starts before the one before it";
      return false;
    }
    sheet.tracks.push_back(std::move(track));
  }
  if (sheet.tracks.empty()) {
    strError = "the FLAC cue sheet names no audio track";
    return false;
  }
  return true;
}

// Returns false with strError untouched when the file is not FLAC, cannot be read or ends its
// metadata without a cue sheet, so a caller that clears strError beforehand can tell this from
// damage.
bool ReadFlacCueSheet(int fd, SCueSheet& sheet, std::string& strError) {
  uint8_t head[kId3v2HeaderBytes] = {};
  int64_t nAt = 0;
  if (!ReadFullyAt(fd, 0, head, sizeof head)) return false;
  if (const int64_t nTag = Id3v2TagBytes(head); nTag > 0) nAt = nTag;
  uint8_t magic[4] = {};
  if (!ReadFullyAt(fd, nAt, magic, 4) || std::string(magic, magic + 4) != "fLaC") return false;
  nAt += 4;
  for (;;) {
    uint8_t header[4] = {};
    if (!ReadFullyAt(fd, nAt, header, 4)) return false;
    const auto nLength = static_cast<uint32_t>(BigEndian(header + 1, 3));
    nAt += 4;
    // Tested before the last-block flag, which shares this byte, so a cue sheet in the final
    // metadata block is still found.
    if ((header[0] & 0x7F) == kFlacCueSheetType) {
      // The 24-bit length can reach almost 16 MiB, so it is capped before memory is set aside for
      // it.
      if (nLength > kMaxFlacCueBlockBytes) {
        strError = "the FLAC cue sheet is too large to be one";
        return false;
      }
      std::vector<uint8_t> body(nLength);
      if (!ReadFullyAt(fd, nAt, body.data(), body.size())) {
        strError = "the FLAC cue sheet is cut short";
        return false;
      }
      return ParseFlacCueSheetBlock(body.data(), body.size(), sheet, strError);
    }
    if (header[0] & 0x80) return false;  // the last metadata block
    // Other blocks are stepped over unread. The walk ends at the block flagged last or when a
    // header cannot be read.
    nAt += nLength;
  }
}

}  // namespace zdx
