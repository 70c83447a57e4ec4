// Where an MP4 track's presentation starts and how long it is, from the track's edit list: an AAC
// encoder's priming samples lie before the edit's media time, its padding after the edit's end.
// Only the plain form encoders write is taken (empty edits first allowed, then one edit at normal
// rate); anything else counts as no edit list.
//
// Pure byte parsing of the movie box: every box and field is bounds-checked against the bytes
// given, so damaged or hostile files give "no edit list", never a read beyond them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zdx {

struct Mp4EditTiming {
  int64_t nMediaScale = 0;  // media time units per second (the track's mdhd)
  int64_t nMediaStart = 0;  // media time of the first presented sample
  int64_t nLength = -1;     // presented length in media units; -1 when the edit gives none

  // The start and length in samples at nRate, which an SBR stream's media need not count in
  // (*pLength -1 when the edit gives none). False when either does not fit in 62 bits: such an
  // edit is damage and is taken as no edit list.
  bool AtRate(int64_t nRate, int64_t* pStart, int64_t* pLength) const;
};

// The body of the movie box ('moov', without its 8- or 16-byte header) of the file; false when
// the file has none before its end or it is implausibly large.
bool ReadMp4MovieBox(FILE* pFile, std::vector<uint8_t>* pMoov);

// The edit timing of track nTrackId (its tkhd track ID) from a movie box body. False when the
// track has no usable edit list, an edit that starts beyond the media's end among them.
bool ParseMp4EditTiming(const uint8_t* pMoov, size_t nBytes, uint32_t nTrackId,
                        Mp4EditTiming* pTiming);

// The text of the iTunes item "----:com.apple.iTunes:iTunSMPB" in a movie box body (under
// udta/meta/ilst); false when there is none.
bool FindITunSmpb(const uint8_t* pMoov, size_t nBytes, std::string* pValue);

// The gapless numbers iTunes keeps in its "iTunSMPB" item (" 00000000 00000840 000001CA
// 00000000003F31F6 ..."): priming, padding and the sample count, in hexadecimal. False when the
// text is not of that form.
bool ParseITunSmpb(const char* pszValue, int64_t* pPriming, int64_t* pPadding, int64_t* pSamples);

}  // namespace zdx
