#include "formats/mp4_edit_list.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace zdx {
namespace {

// No movie box of a plain audio file comes near this; a larger one is damage.
constexpr int64_t kMaxMovieBytes = 64 << 20;
// Durations and times beyond this are damage (and would overflow the arithmetic below).
constexpr uint64_t kMaxTime = uint64_t{1} << 62;

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint64_t Be64(const uint8_t* p) {
  return static_cast<uint64_t>(Be32(p)) << 32 | Be32(p + 4);
}

// One box inside a parent's bytes: its type and body.
struct Box {
  const uint8_t* pBody = nullptr;
  size_t nBody = 0;
};

// The first child box of the given type among the boxes filling [p, p + n); a box whose size
// runs past the parent ends the search.
bool FindBox(const uint8_t* p, size_t n, const char* pszType, Box* pBox) {
  size_t nAt = 0;
  while (n - nAt >= 8) {
    const uint8_t* pHead = p + nAt;
    uint64_t nSize = Be32(pHead);
    size_t nHeader = 8;
    if (nSize == 1) {
      if (n - nAt < 16) return false;
      nSize = Be64(pHead + 8);
      nHeader = 16;
    } else if (nSize == 0) {
      nSize = n - nAt;  // to the end of the parent
    }
    if (nSize < nHeader || nSize > n - nAt) return false;
    if (std::memcmp(pHead + 4, pszType, 4) == 0) {
      pBox->pBody = pHead + nHeader;
      pBox->nBody = static_cast<size_t>(nSize) - nHeader;
      return true;
    }
    nAt += static_cast<size_t>(nSize);
  }
  return false;
}

// A full box's version byte and the offsets of its fields by version.
bool FieldAt(const Box& box, size_t nAt, size_t nBytes) {
  return box.nBody >= nAt && box.nBody - nAt >= nBytes;
}

// Time scale (and duration, when pDuration is given) of a movie or media header.
bool ReadHeader(const Box& box, uint32_t* pScale, uint64_t* pDuration) {
  if (!FieldAt(box, 0, 1)) return false;
  const bool bLong = box.pBody[0] == 1;
  const size_t nScaleAt = bLong ? 20 : 12;
  if (!FieldAt(box, nScaleAt, bLong ? 12 : 8)) return false;
  *pScale = Be32(box.pBody + nScaleAt);
  if (pDuration)
    *pDuration = bLong ? Be64(box.pBody + nScaleAt + 4) : Be32(box.pBody + nScaleAt + 4);
  return *pScale > 0;
}

bool TrackId(const Box& tkhd, uint32_t* pId) {
  if (!FieldAt(tkhd, 0, 1)) return false;
  const size_t nAt = tkhd.pBody[0] == 1 ? 20 : 12;
  if (!FieldAt(tkhd, nAt, 4)) return false;
  *pId = Be32(tkhd.pBody + nAt);
  return true;
}

// a * b / c rounded to nearest, without overflow for a < 2^62 and 32-bit b and c; -1 when the
// result does not fit.
int64_t Rescale(uint64_t a, uint64_t b, uint64_t c) {
  if (c == 0) return -1;
  const uint64_t q = a / c, r = a % c;
  if (b != 0 && q > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / b / 2) return -1;
  return static_cast<int64_t>(q * b + (r * b + c / 2) / c);
}

// The single edit the track's list comes down to: media time and duration (movie units).
bool SingleEdit(const Box& elst, int64_t* pMediaTime, uint64_t* pDuration) {
  if (!FieldAt(elst, 0, 8)) return false;
  const bool bLong = elst.pBody[0] == 1;
  const size_t nEntryBytes = bLong ? 20 : 12;
  const uint32_t nEntries = Be32(elst.pBody + 4);
  if (nEntries > (elst.nBody - 8) / nEntryBytes) return false;
  bool bFound = false;
  for (uint32_t i = 0; i < nEntries; ++i) {
    const uint8_t* p = elst.pBody + 8 + static_cast<size_t>(i) * nEntryBytes;
    const uint64_t nDuration = bLong ? Be64(p) : Be32(p);
    const int64_t nTime = bLong ? static_cast<int64_t>(Be64(p + 8))
                                : static_cast<int64_t>(static_cast<int32_t>(Be32(p + 4)));
    const uint32_t nRate = Be32(p + (bLong ? 16 : 8));
    if (nTime == -1 && !bFound) continue;  // an empty edit before the media: a pause, not cut
    // A second piece of media, a pause after it or another speed is more than a gap: left alone.
    if (bFound || nTime < 0 || nRate != 0x00010000u || nDuration >= kMaxTime ||
        static_cast<uint64_t>(nTime) >= kMaxTime)
      return false;
    *pMediaTime = nTime;
    *pDuration = nDuration;
    bFound = true;
  }
  return bFound;
}

}  // namespace

bool Mp4EditTiming::AtRate(int64_t nRate, int64_t* pStart, int64_t* pLength) const {
  if (nRate <= 0 || nRate > UINT32_MAX || nMediaScale <= 0 || nMediaStart < 0 || nLength < -1 ||
      !pStart || !pLength)
    return false;
  const auto rescaled = [&](int64_t nTime) {
    if (nMediaScale == nRate) return nTime;
    return Rescale(static_cast<uint64_t>(nTime), static_cast<uint64_t>(nRate),
                   static_cast<uint64_t>(nMediaScale));
  };
  const int64_t nStart = rescaled(nMediaStart);
  const int64_t nSamples = nLength < 0 ? -1 : rescaled(nLength);
  if (nStart < 0 || nStart >= static_cast<int64_t>(kMaxTime) || (nLength >= 0 && nSamples < 0) ||
      nSamples >= static_cast<int64_t>(kMaxTime))
    return false;
  *pStart = nStart;
  *pLength = nSamples;
  return true;
}

bool ReadMp4MovieBox(FILE* pFile, std::vector<uint8_t>* pMoov) {
  if (!pFile || !pMoov || fseeko(pFile, 0, SEEK_END) != 0) return false;
  const int64_t nFileSize = ftello(pFile);
  int64_t nAt = 0;
  while (nFileSize - nAt >= 8) {
    uint8_t head[16];
    if (fseeko(pFile, static_cast<off_t>(nAt), SEEK_SET) != 0 || std::fread(head, 1, 8, pFile) != 8)
      return false;
    uint64_t nSize = Be32(head);
    int64_t nHeader = 8;
    if (nSize == 1) {
      if (std::fread(head + 8, 1, 8, pFile) != 8) return false;
      nSize = Be64(head + 8);
      nHeader = 16;
    } else if (nSize == 0) {
      nSize = static_cast<uint64_t>(nFileSize - nAt);
    }
    if (nSize < static_cast<uint64_t>(nHeader) || nSize > static_cast<uint64_t>(nFileSize - nAt))
      return false;
    if (std::memcmp(head + 4, "moov", 4) == 0) {
      const int64_t nBody = static_cast<int64_t>(nSize) - nHeader;
      if (nBody > kMaxMovieBytes) return false;
      pMoov->assign(static_cast<size_t>(nBody), 0);
      return std::fread(pMoov->data(), 1, pMoov->size(), pFile) == pMoov->size();
    }
    nAt += static_cast<int64_t>(nSize);
  }
  return false;
}

bool ParseMp4EditTiming(const uint8_t* pMoov, size_t nBytes, uint32_t nTrackId,
                        Mp4EditTiming* pTiming) {
  if (!pMoov || !pTiming) return false;
  Box mvhd;
  uint32_t nMovieScale = 0;
  if (!FindBox(pMoov, nBytes, "mvhd", &mvhd) || !ReadHeader(mvhd, &nMovieScale, nullptr))
    return false;
  // The tracks one after the other: the search goes on behind each one that is not wanted.
  const uint8_t* p = pMoov;
  size_t n = nBytes;
  Box trak;
  while (FindBox(p, n, "trak", &trak)) {
    const size_t nPassed = static_cast<size_t>(trak.pBody + trak.nBody - p);
    p += nPassed;
    n -= nPassed;
    Box tkhd, mdia, mdhd, edts, elst;
    uint32_t nId = 0;
    if (!FindBox(trak.pBody, trak.nBody, "tkhd", &tkhd) || !TrackId(tkhd, &nId) || nId != nTrackId)
      continue;
    uint32_t nMediaScale = 0;
    uint64_t nMediaDuration = 0;
    int64_t nMediaTime = 0;
    uint64_t nEditDuration = 0;
    if (!FindBox(trak.pBody, trak.nBody, "mdia", &mdia) ||
        !FindBox(mdia.pBody, mdia.nBody, "mdhd", &mdhd) ||
        !ReadHeader(mdhd, &nMediaScale, &nMediaDuration) ||
        !FindBox(trak.pBody, trak.nBody, "edts", &edts) ||
        !FindBox(edts.pBody, edts.nBody, "elst", &elst) ||
        !SingleEdit(elst, &nMediaTime, &nEditDuration))
      return false;
    // Presenting from beyond the media's end would cut all of it: damage, not an encoder's gap.
    if (nMediaDuration > 0 && static_cast<uint64_t>(nMediaTime) > nMediaDuration) return false;
    Mp4EditTiming timing;
    timing.nMediaScale = nMediaScale;
    timing.nMediaStart = nMediaTime;
    if (nEditDuration > 0) {
      timing.nLength = Rescale(nEditDuration, nMediaScale, nMovieScale);
      // The edit's length is in the movie's coarser units (often milliseconds). When the media
      // ends within one of those units of it, the media's own end is the exact one.
      const int64_t nTick = (static_cast<int64_t>(nMediaScale) + nMovieScale - 1) / nMovieScale;
      const int64_t nRest =
          nMediaDuration < kMaxTime ? static_cast<int64_t>(nMediaDuration) - nMediaTime : -1;
      if (timing.nLength >= 0 && nRest > 0 && nRest - timing.nLength <= nTick &&
          timing.nLength - nRest <= nTick)
        timing.nLength = nRest;
    }
    *pTiming = timing;
    return true;
  }
  return false;
}

bool FindITunSmpb(const uint8_t* pMoov, size_t nBytes, std::string* pValue) {
  if (!pMoov || !pValue) return false;
  Box udta, meta, ilst, item;
  if (!FindBox(pMoov, nBytes, "udta", &udta) || !FindBox(udta.pBody, udta.nBody, "meta", &meta) ||
      meta.nBody < 4 || !FindBox(meta.pBody + 4, meta.nBody - 4, "ilst", &ilst))
    return false;
  // Free-form items one after the other; the one named iTunSMPB holds the text.
  const uint8_t* p = ilst.pBody;
  size_t n = ilst.nBody;
  while (FindBox(p, n, "----", &item)) {
    const size_t nPassed = static_cast<size_t>(item.pBody + item.nBody - p);
    p += nPassed;
    n -= nPassed;
    Box name, data;
    constexpr char kName[] = "iTunSMPB";
    if (!FindBox(item.pBody, item.nBody, "name", &name) || name.nBody != 4 + sizeof kName - 1 ||
        std::memcmp(name.pBody + 4, kName, sizeof kName - 1) != 0)
      continue;
    // The data box: type and locale (8 bytes), then the text.
    if (!FindBox(item.pBody, item.nBody, "data", &data) || data.nBody < 8) return false;
    pValue->assign(reinterpret_cast<const char*>(data.pBody + 8), data.nBody - 8);
    return true;
  }
  return false;
}

bool ParseITunSmpb(const char* pszValue, int64_t* pPriming, int64_t* pPadding, int64_t* pSamples) {
  if (!pszValue) return false;
  uint64_t fields[4] = {};
  const char* p = pszValue;
  for (uint64_t& field : fields) {
    while (*p == ' ') ++p;
    char* pEnd = nullptr;
    field = std::strtoull(p, &pEnd, 16);
    if (pEnd == p || (*pEnd != ' ' && *pEnd != '\0')) return false;
    p = pEnd;
  }
  // Priming and padding are less than a few frames; a count beyond kMaxTime is damage.
  if (fields[1] >= 65536 || fields[2] >= 65536 || fields[3] == 0 || fields[3] >= kMaxTime)
    return false;
  *pPriming = static_cast<int64_t>(fields[1]);
  *pPadding = static_cast<int64_t>(fields[2]);
  *pSamples = static_cast<int64_t>(fields[3]);
  return true;
}

}  // namespace zdx
