/*
 * Finds the playing time of an AAC file by reading its stream. ScanAacStream steps over a leading
 * ID3v2 tag and picks the method from the first bytes: an ADIF length is derived from the header's
 * bit rate, an ADTS length from counting frames. CAdtsFrameReader does the counting walk: Begin
 * takes the first frame as the pattern, and Next returns the frames that match it, searching for
 * the stream again after damage. The calls share the file position, so each step seeks or
 * continues where the last one stopped.
 */
#include "formats/aac_stream_scan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

#include "formats/mpeg_audio.h"

namespace zdx {
namespace {

// Frames that have to chain up before a place after damage is taken for the stream again.
constexpr size_t kChainFrames = 3;

// The mask leaves out the MPEG version bit and the protection bit, so FF F1 and FF F9 both pass.
// The layer bits must be 0, which rejects an MP3 header such as FF FB. Reads two bytes.
bool IsAdtsSync(const uint8_t* p) {
  return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0;
}

int32_t ClampMs(double fMs) {
  // Written as a negation so that NaN gives 0 as well, not only zero and negative lengths.
  if (!(fMs > 0.0)) return 0;
  return fMs >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(fMs);
}

// Expects the file just behind the ADIF mark. The 23-bit rate starts after four single flag bits;
// a header that is cut short or a rate of 0 gives length 0. For example, 1000000 bytes at 128000
// bit/s give 62500 ms.
int32_t AdifLength(FILE* pFile, int64_t nFileSize, SAacStreamScan* pScan) {
  pScan->nAudioBytes = nFileSize;
  uint8_t header[30] = {};
  const size_t nRead = std::fread(header, 1, sizeof header, pFile);
  uint32_t nBitRate = 0;
  if (nRead == sizeof header) {
    // A set copyright bit means a 72-bit copyright id comes before the fields.
    const uint8_t* b = (header[0] & 0x80) ? header + 9 : header;
    nBitRate = static_cast<uint32_t>(b[0] & 0x0F) << 19 | static_cast<uint32_t>(b[1]) << 11 |
               static_cast<uint32_t>(b[2]) << 3 | static_cast<uint32_t>(b[3]) >> 5;
  }
  if (nBitRate == 0) return 0;
  return ClampMs(std::trunc(static_cast<double>(nFileSize) * 8000.0 / nBitRate));
}

int32_t AdtsLength(FILE* pFile, int64_t nStart, SAacStreamScan* pScan) {
  CAdtsFrameReader reader;
  if (!reader.Begin(pFile, nStart)) return 0;
  const uint32_t nRate = AacSampleRateOfIndex(reader.Format().nRateIndex);
  // Lost stretches count where a later frame shows the stream went on; a damaged end does not.
  int64_t nFrames = 0;
  uint32_t nBytes = 0;
  int32_t nLost = 0;
  int64_t nHeaderBytes = 0;
  const uint8_t* pFrame = nullptr;
  while ((pFrame = reader.Next(&nBytes, &nLost)) != nullptr) {
    // A frame found after a gap brings the lost ones with it: with nLost 2 the count rises by 3.
    nFrames += 1 + nLost;
    // Without protection absent, a check word follows the header.
    nHeaderBytes += kAdtsHeaderSize + ((pFrame[1] & 1) == 0 ? 2 : 0);
    pScan->nAudioBytes += nBytes;
  }
  // What remains is the payload of the frames actually read. Lost frames lengthen the time but add
  // no bytes here.
  pScan->nAudioBytes -= nHeaderBytes;
  pScan->nFrames = nFrames;
  pScan->nRate = static_cast<int32_t>(nRate);
  if (nFrames == 0 || nRate == 0) return 0;
  return ClampMs(std::floor(static_cast<double>(nFrames) * kAacFrameSamples * 1000.0 / nRate));
}

}  // namespace

// The caller provides at least kAdtsHeaderSize bytes; the result is written only on success.
bool ParseAdtsHeader(const uint8_t* p, AdtsHeader* pHeader) {
  if (!IsAdtsSync(p)) return false;
  AdtsHeader h;
  h.nProfile = p[2] >> 6;
  h.nRateIndex = (p[2] >> 2) & 15;
  h.nChannelConfig = (p[2] & 1u) << 2 | p[3] >> 6;
  // The 13-bit length spans three bytes: 80 2E 7F gives 0 + 46 * 8 + 3 = 371. It includes the
  // header, so a smaller value is refused below, and a walk along these lengths always moves
  // forward.
  h.nFrameBytes = (static_cast<uint32_t>(p[3]) & 3) << 11 | static_cast<uint32_t>(p[4]) << 3 |
                  static_cast<uint32_t>(p[5]) >> 5;
  const bool bCrc = (p[1] & 1) == 0;
  if (AacSampleRateOfIndex(h.nRateIndex) == 0 || h.nFrameBytes < kAdtsHeaderSize + (bCrc ? 2 : 0))
    return false;
  *pHeader = h;
  return true;
}

bool CAdtsFrameReader::Begin(FILE* pFile, int64_t nOffset) {
  m_nFrames = m_nFrameBytes = m_nSkipped = 0;
  m_bCutShort = false;
  if (!m_window.Attach(pFile, nOffset)) return false;
  const size_t nHave = m_window.Want(kAdtsMaxFrameSize);
  // The first frame must lie whole in the file. It is not skipped here, so the first Next returns
  // it.
  return nHave >= kAdtsHeaderSize && ParseAdtsHeader(m_window.Data(), &m_format) &&
         m_format.nFrameBytes <= nHave;
}

// Profile, rate and channels must stay as in the first frame; the frame length may vary and is not
// compared.
bool CAdtsFrameReader::FitsStream(const uint8_t* p, AdtsHeader* pHeader) const {
  return ParseAdtsHeader(p, pHeader) && pHeader->nProfile == m_format.nProfile &&
         pHeader->nRateIndex == m_format.nRateIndex &&
         pHeader->nChannelConfig == m_format.nChannelConfig;
}

// Sync bytes can also turn up inside audio data, so one header proves little. With lengths 300,
// 310 and 290, headers must fit at i, i + 300 and i + 610, and the window must reach i + 900.
// Fewer frames do only where the last one ends exactly at the end of the file.
bool CAdtsFrameReader::ChainsAt(size_t i) const {
  const size_t nHave = m_window.Available();
  const uint8_t* p = m_window.Data();
  for (size_t k = 0; k < kChainFrames; ++k) {
    AdtsHeader h;
    if (i + kAdtsHeaderSize > nHave || !FitsStream(p + i, &h)) return false;
    i += h.nFrameBytes;
    if (i > nHave) return false;
    if (i == nHave && m_window.AtEnd()) return true;  // the file ends with this frame
  }
  return true;
}

bool CAdtsFrameReader::Resync() {
  // The search asks for three frames of the largest size, as many as ChainsAt follows, and the
  // cheap 0xFF test spares most positions that check.
  return m_window.SkipToFirst(
      kChainFrames * kAdtsMaxFrameSize, kAdtsHeaderSize,
      [this](size_t i) { return m_window.Data()[i] == 0xFF && ChainsAt(i); }, m_nSkipped);
}

const uint8_t* CAdtsFrameReader::Next(uint32_t* pBytes, int32_t* pLost) {
  *pBytes = 0;
  *pLost = 0;
  for (;;) {
    size_t nHave = m_window.Want(kAdtsHeaderSize);
    if (nHave < kAdtsHeaderSize) {
      m_bCutShort = nHave > 0 && IsAdtsSync(m_window.Data());  // the end cut a header
      return nullptr;
    }
    AdtsHeader h;
    if (FitsStream(m_window.Data(), &h)) {
      nHave = m_window.Want(h.nFrameBytes);
      if (nHave < h.nFrameBytes) {
        m_bCutShort = true;  // the file ends inside this frame
        return nullptr;
      }
      break;
    }
    // Lost sync: the frame that should start here is damaged.
    m_window.Skip(1);
    ++m_nSkipped;
    // Damage that runs to the end returns nothing and leaves pLost at 0, so it adds no length.
    if (!Resync()) return nullptr;
  }
  const uint8_t* pFrame = m_window.Data();
  AdtsHeader h;
  FitsStream(pFrame, &h);
  if (m_nSkipped > 0) {
    // Damage replaces bytes without adding any, so the skipped stretch held at least one frame;
    // the stream's average frame size tells roughly how many.
    const double fAverage =
        m_nFrames > 0 ? static_cast<double>(m_nFrameBytes) / static_cast<double>(m_nFrames)
                      : static_cast<double>(h.nFrameBytes);
    // With an average of 400 bytes, 1500 skipped bytes give 3.75, rounded to 4 lost frames; 100
    // bytes give 0, raised to 1.
    const double fLost = std::round(static_cast<double>(m_nSkipped) / fAverage);
    *pLost = static_cast<int32_t>(std::clamp(fLost, 1.0, static_cast<double>(INT32_MAX)));
    m_nSkipped = 0;
  }
  ++m_nFrames;
  m_nFrameBytes += h.nFrameBytes;
  *pBytes = h.nFrameBytes;
  // The frame stays where it is in the window until the next call moves on.
  m_window.Skip(h.nFrameBytes);
  return pFrame;
}

uint32_t AacSampleRateOfIndex(uint32_t nIndex) {
  // The table's last entry is left out. Indices from there on give 0, which ParseAdtsHeader takes
  // as an invalid header.
  constexpr uint32_t kIndices = std::size(kAacRates) - 1;
  return nIndex < kIndices ? static_cast<uint32_t>(kAacRates[nIndex]) : 0;
}

// A file too short for a tag header counts as having no tag. The file position is moved, so
// callers seek again.
int64_t AacId3TagSize(FILE* pFile) {
  uint8_t head[kId3v2HeaderBytes] = {};
  if (fseeko(pFile, 0, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, pFile) != sizeof head)
    return 0;
  return Id3v2TagBytes(head);
}

bool ScanAacStream(FILE* pFile, int32_t* pLengthMs) {
  SAacStreamScan scan;
  const bool bOk = ScanAacStream(pFile, &scan);
  *pLengthMs = scan.nLengthMs;
  return bOk;
}

// True says that the start was recognised, not that a length was found: an ADIF header without a
// bit rate still returns true with length 0.
bool ScanAacStream(FILE* pFile, SAacStreamScan* pScan) {
  *pScan = SAacStreamScan{};
  int32_t* pLengthMs = &pScan->nLengthMs;
  if (fseeko(pFile, 0, SEEK_END) != 0) return false;
  int64_t nFileSize = ftello(pFile);
  if (nFileSize < 0 || fseeko(pFile, 0, SEEK_SET) != 0) return false;

  const int64_t nTagSize = AacId3TagSize(pFile);
  if (fseeko(pFile, static_cast<off_t>(nTagSize), SEEK_SET) != 0) return false;
  // Tag bytes must not count as audio, since the ADIF length is derived from this size; a tag
  // claiming more than the file holds leaves 0.
  if (nFileSize != 0) nFileSize = nFileSize > nTagSize ? nFileSize - nTagSize : 0;

  uint8_t sync[4] = {};
  if (std::fread(sync, 1, 2, pFile) != 2) return false;
  if (sync[0] == 'A' && sync[1] == 'D') {
    if (std::fread(sync + 2, 1, 2, pFile) != 2 || std::memcmp(sync, "ADIF", 4) != 0) return true;
    *pLengthMs = AdifLength(pFile, nFileSize, pScan);
    return true;
  }
  if (IsAdtsSync(sync)) {
    *pLengthMs = AdtsLength(pFile, nTagSize, pScan);
    return true;
  }
  return false;
}

}  // namespace zdx
