// The track list of an album image: a CUE sheet's text (through libcue) or the CUESHEET metadata
// block a FLAC file carries, read into one neutral record. Where a track starts is kept in the unit
// its source counts in (CD frames of 1/75 s in a text sheet, samples in a FLAC block); turning that
// into the decoder's frames is the caller's, which knows the rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdx {

struct SSheetTrack {
  int32_t nNumber = 0;
  // Where the track's audio starts: its INDEX 01. A pregap (INDEX 00) belongs to the track before.
  int64_t nStart = 0;
  std::string strFile;  // the FILE line the track stands under (text sheets)
  std::string strTitle;
  std::string strPerformer;
  std::string strSongwriter;
  std::string strIsrc;
};

struct SCueSheet {
  bool bCdFrames = true;  // nStart counts 1/75 s; false: samples
  std::string strTitle;   // the album
  std::string strPerformer;
  std::string strSongwriter;
  std::string strDate;
  std::string strGenre;
  std::string strCatalog;
  std::vector<SSheetTrack> tracks;  // in the order of the sheet, audio tracks only
};

// A text sheet. Text that is not UTF-8 is read as Latin-1 (many rippers write their code page); a
// byte-order mark is skipped. False with strError set for text libcue cannot parse, a sheet with no
// track, or tracks whose starts go backwards within one file.
bool ParseCueSheet(const std::string& strText, SCueSheet& sheet, std::string& strError);

// The body of a FLAC CUESHEET metadata block (after its 4-byte block header). False with strError
// set when the block is cut short or says nonsense.
bool ParseFlacCueSheetBlock(const uint8_t* pData, size_t nBytes, SCueSheet& sheet,
                            std::string& strError);

// The CUESHEET block of the FLAC file open on fd (an ID3v2 tag before it is passed over). False
// when the file holds none or it cannot be read; strError is set only for a block that is damaged.
bool ReadFlacCueSheet(int fd, SCueSheet& sheet, std::string& strError);

}  // namespace zdx
