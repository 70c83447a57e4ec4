#include "formats/mp3_header_info.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/byte_order.h"
#include "formats/mpeg_audio.h"

namespace zdx {
namespace {

// The frame search reads this much at a time instead of seeking for every byte.
constexpr size_t kScanBlockBytes = 65536;

size_t ReadAt(FILE* pFile, int64_t nOffset, uint8_t* pDst, size_t nBytes) {
  if (fseeko(pFile, static_cast<off_t>(nOffset), SEEK_SET) != 0) return 0;
  return std::fread(pDst, 1, nBytes, pFile);
}

}  // namespace

bool CMp3HeaderInfo::Scan() {
  if (!m_pFile || fseeko(m_pFile, 0, SEEK_END) != 0) return false;
  m_nFileSize = ftello(m_pFile);
  if (m_nFileSize < 0 || fseeko(m_pFile, 0, SEEK_SET) != 0) return false;

  m_nAudioOffset = 0;
  if (!SkipId3v2Tags() || !FindFirstHeader()) return false;

  const uint32_t h = m_nHeader;
  const bool bMono = IsMpegMono(h);
  const int32_t nChannels = bMono ? 1 : 2;

  // The side information is skipped without allowing for a CRC word.
  const int64_t nSideInfo = IsMpeg1(h) ? (bMono ? 17 : 32) : (bMono ? 9 : 17);
  uint8_t tag[12];
  if (ReadAt(m_pFile, m_nHeaderOffset + 4 + nSideInfo, tag, sizeof tag) != sizeof tag) return false;
  m_bXing = std::memcmp(tag, "Xing", 4) == 0;
  m_nXingFrames = m_bXing && (tag[7] & 1) ? static_cast<int32_t>(LoadBe32(tag + 8)) : -1;

  m_wfx = WAVEFORMATEX{};
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = static_cast<uint16_t>(nChannels);
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(MpegSampleRate(h));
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
    uint8_t head[kId3v2HeaderBytes];
    if (ReadAt(m_pFile, m_nAudioOffset, head, sizeof head) != sizeof head) return true;
    const int64_t nTag = Id3v2TagBytes(head);
    if (nTag == 0) return true;
    m_nAudioOffset = std::min(m_nFileSize, m_nAudioOffset + nTag);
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
      const uint32_t h = MpegHeaderAt(p);
      if (IsMpegHeader(h)) {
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
  if (MpegLayer(h) != 3) return;  // only Layer III streams carry one
  std::vector<uint8_t> frame(static_cast<size_t>(MpegFrameBytes(h)));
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
    const double k = MpegLayer(h) == 1 ? 12.0 : 144.0;
    const double fKbps = static_cast<double>(m_wfx.nSamplesPerSec) *
                         (static_cast<double>(nAudioBytes) / m_nXingFrames) / (k * 1000.0);
    if (fKbps < std::numeric_limits<int32_t>::max()) nKbps = static_cast<int32_t>(fKbps);
  }
  // A tag without a usable count, or one whose rate truncates to nothing, falls back to the bit
  // rate of the first header.
  if (nKbps <= 0) nKbps = MpegBitrateKbps(h);
  const float fMs = static_cast<float>(nAudioBytes * 8) / static_cast<float>(nKbps);
  m_nDurationMs = fMs >= static_cast<float>(std::numeric_limits<int32_t>::max())
                      ? std::numeric_limits<int32_t>::max()
                      : static_cast<int32_t>(fMs);
}

}  // namespace zdx
