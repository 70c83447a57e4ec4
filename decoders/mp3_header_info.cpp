#include "decoders/mp3_header_info.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace zdx {
namespace {

// Version bits (h >> 19 & 3): 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1.
constexpr uint32_t kVersion1 = 3;
// Layer bits (h >> 17 & 3): 1 Layer III, 2 Layer II, 3 Layer I.
constexpr uint32_t kLayer1 = 3;

constexpr int16_t kBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // MPEG-1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // MPEG-1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG-1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},  // MPEG-2/2.5 Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // MPEG-2/2.5 II, III
};

constexpr int32_t kSampleRates[4][3] = {
    {11025, 12000, 8000},   // MPEG-2.5
    {0, 0, 0},              // reserved
    {22050, 24000, 16000},  // MPEG-2
    {44100, 48000, 32000},  // MPEG-1
};

// The frame search reads this much at a time instead of seeking for every byte.
constexpr size_t kScanBlockBytes = 65536;

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

size_t ReadAt(FILE* pFile, int64_t nOffset, uint8_t* pDst, size_t nBytes) {
  if (fseeko(pFile, static_cast<off_t>(nOffset), SEEK_SET) != 0) return 0;
  return std::fread(pDst, 1, nBytes, pFile);
}

}  // namespace

bool CMp3HeaderInfo::IsValidHeader(uint32_t h) {
  return (h & 0xFFE00000u) == 0xFFE00000u && (h >> 19 & 3) != 1 && (h >> 17 & 3) != 0 &&
         (h >> 12 & 15) != 0 && (h >> 12 & 15) != 15 && (h >> 10 & 3) != 3 && (h & 3) != 2;
}

int32_t CMp3HeaderInfo::BitrateKbps(uint32_t h) {
  const uint32_t nVersion = h >> 19 & 3, nLayer = h >> 17 & 3;
  size_t nRow = 0;
  if (nVersion == kVersion1)
    nRow = 3 - nLayer;  // Layer I, II, III -> rows 0, 1, 2
  else
    nRow = nLayer == kLayer1 ? 3 : 4;
  return kBitrates[nRow][h >> 12 & 15];
}

int32_t CMp3HeaderInfo::SampleRate(uint32_t h) {
  const uint32_t nIndex = h >> 10 & 3;
  return nIndex < 3 ? kSampleRates[h >> 19 & 3][nIndex] : 0;
}

int32_t CMp3HeaderInfo::FrameBytes(uint32_t h) {
  const int32_t nRate = SampleRate(h);
  if (nRate == 0) return 0;
  const int32_t nPadding = static_cast<int32_t>(h >> 9 & 1);
  const uint32_t nLayer = h >> 17 & 3;
  if (nLayer == kLayer1) return (12000 * BitrateKbps(h) / nRate + nPadding) * 4;
  // Layer III of MPEG-2 and 2.5 has half the slots of the others.
  const int32_t nSlots = nLayer == 1 && (h >> 19 & 3) != kVersion1 ? 72000 : 144000;
  return nSlots * BitrateKbps(h) / nRate + nPadding;
}

bool CMp3HeaderInfo::Scan() {
  if (!m_pFile || fseeko(m_pFile, 0, SEEK_END) != 0) return false;
  m_nFileSize = ftello(m_pFile);
  if (m_nFileSize < 0 || fseeko(m_pFile, 0, SEEK_SET) != 0) return false;

  m_nAudioOffset = 0;
  if (!SkipId3v2Tags() || !FindFirstHeader()) return false;

  const uint32_t h = m_nHeader;
  const bool bMono = (h >> 6 & 3) == 3;
  const int32_t nChannels = bMono ? 1 : 2;

  // The side information is skipped without allowing for a CRC word.
  const int64_t nSideInfo = (h >> 19 & 3) == kVersion1 ? (bMono ? 17 : 32) : (bMono ? 9 : 17);
  uint8_t tag[12];
  if (ReadAt(m_pFile, m_nHeaderOffset + 4 + nSideInfo, tag, sizeof tag) != sizeof tag) return false;
  m_bXing = std::memcmp(tag, "Xing", 4) == 0;
  m_nXingFrames = m_bXing && (tag[7] & 1) ? static_cast<int32_t>(Be32(tag + 8)) : -1;

  m_wfx = WAVEFORMATEX{};
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = static_cast<uint16_t>(nChannels);
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(SampleRate(h));
  m_wfx.wBitsPerSample = 16;
  m_wfx.nBlockAlign = static_cast<uint16_t>(nChannels * 2);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  m_wfx.cbSize = 0;

  ReadInfoTag();
  ComputeDuration();
  return fseeko(m_pFile, static_cast<off_t>(m_nAudioOffset), SEEK_SET) == 0;
}

// Cover art inside a tag can hold four bytes that pass the header test; the tag's declared size
// says where the audio starts. Several tags in a row are stepped over one after the other.
bool CMp3HeaderInfo::SkipId3v2Tags() {
  for (;;) {
    uint8_t head[10];
    if (ReadAt(m_pFile, m_nAudioOffset, head, sizeof head) != sizeof head) return true;
    const bool bTag = std::memcmp(head, "ID3", 3) == 0 && head[3] != 0xFF && head[4] != 0xFF &&
                      (head[6] | head[7] | head[8] | head[9]) < 0x80;
    if (!bTag) return true;
    const int64_t nBody = static_cast<int64_t>(head[6]) << 21 |
                          static_cast<int64_t>(head[7]) << 14 | static_cast<int64_t>(head[8]) << 7 |
                          head[9];
    const int64_t nFooter = (head[5] & 0x10) ? 10 : 0;
    m_nAudioOffset = std::min(m_nFileSize, m_nAudioOffset + 10 + nBody + nFooter);
  }
}

bool CMp3HeaderInfo::FindFirstHeader() {
  const auto pBlock = std::make_unique<uint8_t[]>(kScanBlockBytes);
  if (fseeko(m_pFile, static_cast<off_t>(m_nAudioOffset), SEEK_SET) != 0) return false;
  int64_t nBase = m_nAudioOffset;  // file offset of pBlock[0]
  size_t nHeld = 0;
  for (;;) {
    const size_t nRead = std::fread(pBlock.get() + nHeld, 1, kScanBlockBytes - nHeld, m_pFile);
    nHeld += nRead;
    if (nHeld < 4) return false;
    const uint8_t* p = pBlock.get();
    const uint8_t* const pLast = p + nHeld - 4;  // the last position with four bytes behind it
    while (p <= pLast) {
      p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(pLast - p) + 1));
      if (!p) break;
      const uint32_t h = Be32(p);
      if (IsValidHeader(h)) {
        m_nHeader = h;
        m_nHeaderOffset = nBase + (p - pBlock.get());
        return true;
      }
      ++p;
    }
    if (nRead == 0) return false;
    // The last three bytes may begin a header that the next block completes.
    std::memmove(pBlock.get(), pBlock.get() + nHeld - 3, 3);
    nBase += static_cast<int64_t>(nHeld - 3);
    nHeld = 3;
  }
}

void CMp3HeaderInfo::ReadInfoTag() {
  const uint32_t h = m_nHeader;
  m_bInfoTag = false;
  if ((h >> 17 & 3) != 1) return;  // only Layer III streams carry one
  std::vector<uint8_t> frame(static_cast<size_t>(FrameBytes(h)));
  const size_t nRead = ReadAt(m_pFile, m_nHeaderOffset, frame.data(), frame.size());
  m_bInfoTag = ParseMp3InfoTag(frame.data(), nRead, &m_infoTag);
}

void CMp3HeaderInfo::ComputeDuration() {
  const uint32_t h = m_nHeader;
  // What the encoder was given, when its tag says so exactly.
  const int64_t nSamples = m_bInfoTag ? m_infoTag.EncodedSamples() : -1;
  if (nSamples >= 0 && m_wfx.nSamplesPerSec > 0) {
    m_nDurationMs = static_cast<int32_t>(std::min<int64_t>(nSamples * 1000 / m_wfx.nSamplesPerSec,
                                                           std::numeric_limits<int32_t>::max()));
    return;
  }
  const int64_t nAudioBytes = m_nFileSize - m_nAudioOffset;
  int32_t nKbps = 0;
  if (m_nXingFrames > 0) {
    const double k = (h >> 17 & 3) == kLayer1 ? 12.0 : 144.0;
    const double fKbps = static_cast<double>(m_wfx.nSamplesPerSec) *
                         (static_cast<double>(nAudioBytes) / m_nXingFrames) / (k * 1000.0);
    if (fKbps < std::numeric_limits<int32_t>::max()) nKbps = static_cast<int32_t>(fKbps);
  }
  // A tag without a usable count, or one whose rate truncates to nothing, falls back to the bit
  // rate of the first header.
  if (nKbps <= 0) nKbps = BitrateKbps(h);
  const float fMs = static_cast<float>(nAudioBytes * 8) / static_cast<float>(nKbps);
  m_nDurationMs = fMs >= static_cast<float>(std::numeric_limits<int32_t>::max())
                      ? std::numeric_limits<int32_t>::max()
                      : static_cast<int32_t>(fMs);
}

}  // namespace zdx
