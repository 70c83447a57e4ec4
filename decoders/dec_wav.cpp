#include "decoders/dec_wav.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"
#include "core/last_error.h"

namespace zdx {
namespace {

bool ReadExact(FILE* pFile, uint8_t* pDst, size_t n) {
  return std::fread(pDst, 1, n, pFile) == n;
}

// Skips a chunk's body by its unsigned size (2 GiB and more included) and, after an odd size, the
// pad byte RIFF puts there. A writer that left the pad out has the next chunk's id in its place,
// and an id never starts with a zero byte.
bool SkipForward(FILE* pFile, uint32_t nBytes) {
  if (fseeko(pFile, static_cast<off_t>(nBytes), SEEK_CUR) != 0) return false;
  if (nBytes % 2 == 0) return true;
  const int c = std::fgetc(pFile);
  return c == 0 || c == EOF || std::ungetc(c, pFile) != EOF;
}

// GUID tail shared by the KSDATAFORMAT sub-formats: the first two bytes carry the format tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

bool CDecWav::Open() {
  bool bAnswer = false;
  if (!BeginOpen(EError::kInvalidHeader, bAnswer)) return bAnswer;
  m_nReadSamples = m_nTotalSamples = 0;
  if (!ParseHeader()) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  m_bOpened = true;
  SetLastErrorCode(EError::kOk);
  return true;
}

bool CDecWav::ParseHeader() {
  uint8_t head[12];
  if (!ReadExact(m_pFile, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return false;

  bool bFormat = false, bData = false;
  off_t nDataPos = 0;
  uint32_t nDataSize = 0;
  for (;;) {
    uint8_t chunk[8];
    if (!ReadExact(m_pFile, chunk, 8)) return false;
    const uint32_t nSize = LoadLe32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // 16 and 18 are the classic sizes; 40 is WAVE_FORMAT_EXTENSIBLE.
      if (nSize != 16 && nSize != 18 && nSize != 40) return false;
      uint8_t fmt[40] = {};
      if (!ReadExact(m_pFile, fmt, nSize)) return false;
      m_wfx.wFormatTag = LoadLe16(fmt);
      m_wfx.nChannels = LoadLe16(fmt + 2);
      m_wfx.nSamplesPerSec = LoadLe32(fmt + 4);
      m_wfx.nAvgBytesPerSec = LoadLe32(fmt + 8);
      m_wfx.nBlockAlign = LoadLe16(fmt + 12);
      m_wfx.wBitsPerSample = LoadLe16(fmt + 14);
      m_wfx.cbSize = nSize >= 18 ? LoadLe16(fmt + 16) : 0;
      uint16_t nTag = m_wfx.wFormatTag;
      if (nTag == WAVE_FORMAT_EXTENSIBLE) {
        if (nSize != 40 || std::memcmp(fmt + 26, kSubFormatTail, sizeof kSubFormatTail) != 0)
          return false;
        nTag = LoadLe16(fmt + 24);
      }
      // The container's depth decides the bytes per value; 0 bytes per value cannot be decoded.
      m_nBytesPerSample = m_wfx.wBitsPerSample / 8;
      if (nTag == WAVE_FORMAT_PCM) {
        if (m_nBytesPerSample < 1 || m_nBytesPerSample > 4) return false;
        m_bFloat = false;
      } else if (nTag == WAVE_FORMAT_IEEE_FLOAT) {
        if (m_nBytesPerSample != 4) return false;
        m_bFloat = true;
      } else {
        return false;
      }
      bFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // An empty data chunk is a valid, empty recording (our own encoder writes one for an empty
      // selection); a negative size is damage.
      if (static_cast<int32_t>(nSize) < 0) return false;
      nDataPos = ftello(m_pFile);
      nDataSize = nSize;
      bData = true;
      if (!bFormat && !SkipForward(m_pFile, nSize)) return false;
    } else if (!SkipForward(m_pFile, nSize)) {
      return false;
    }
    if (bFormat && bData) break;
  }
  const uint32_t nFrameBytes = static_cast<uint32_t>(m_nBytesPerSample) * m_wfx.nChannels;
  m_nPromisedFrames = nFrameBytes ? nDataSize / nFrameBytes : 0;
  // A file cut short holds less than its header declares: the length is what is really there.
  if (fseeko(m_pFile, 0, SEEK_END) == 0) {
    const off_t nPresent = std::max<off_t>(ftello(m_pFile) - nDataPos, 0);
    if (nPresent < static_cast<off_t>(nDataSize)) nDataSize = static_cast<uint32_t>(nPresent);
  }
  if (fseeko(m_pFile, nDataPos, SEEK_SET) != 0) return false;
  m_nTotalSamples = static_cast<int32_t>(nDataSize / static_cast<uint32_t>(m_nBytesPerSample));
  return true;
}

void CDecWav::Convert(int32_t c) {
  const uint8_t* p = m_raw;
  switch (m_nBytesPerSample) {
    case 1:
      for (int32_t i = 0; i < c; ++i)
        m_values[i] = (static_cast<float>(p[i]) - 128.0f) * 0.0078125f;
      break;
    case 2:
      for (int32_t i = 0; i < c; ++i)
        m_values[i] =
            static_cast<float>(static_cast<int16_t>(LoadLe16(p + 2 * i))) * 0.000030517578125f;
      break;
    case 3:
      for (int32_t i = 0; i < c; ++i) {
        const uint8_t* q = p + 3 * i;
        const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(q[0]) << 8 |
                                               static_cast<uint32_t>(q[1]) << 16 |
                                               static_cast<uint32_t>(q[2]) << 24) >>
                          8;
        m_values[i] = static_cast<float>(s) * (1.0f / 8388608.0f);
      }
      break;
    default:
      if (m_bFloat) {
        std::memcpy(m_values, p, 4 * static_cast<size_t>(c));
      } else {
        for (int32_t i = 0; i < c; ++i)
          m_values[i] =
              static_cast<float>(static_cast<double>(static_cast<int32_t>(LoadLe32(p + 4 * i))) *
                                 (1.0 / 2147483648.0));
      }
  }
}

void CDecWav::EndOfData() {
  const int64_t nFramesRead = m_wfx.nChannels ? m_nReadSamples / m_wfx.nChannels : 0;
  if (m_bOpened && nFramesRead < m_nPromisedFrames) NoteEndedEarly(nFramesRead, m_nPromisedFrames);
  Finish();
}

void CDecWav::Run() {
  if (m_nReadSamples >= m_nTotalSamples) {
    EndOfData();
    return;
  }
  const int32_t nChannels = m_pOut1 ? 2 : 1;
  const int32_t nLeft = m_nTotalSamples - m_nReadSamples;
  if (nLeft < nChannels) {
    EndOfData();
    return;
  }
  const int32_t nFrames = std::min({nLeft / nChannels, FreeFrames(), kBufferSamples});
  if (nFrames <= 0) return;

  const size_t nWanted = static_cast<size_t>(nFrames * nChannels);
  const size_t nBytes =
      std::fread(m_raw, 1, nWanted * static_cast<size_t>(m_nBytesPerSample), m_pFile);
  const int32_t c = static_cast<int32_t>(nBytes / static_cast<size_t>(m_nBytesPerSample));
  if (c == 0) {
    EndOfData();
    return;
  }
  m_nReadSamples += c;
  Convert(c);
  if (nChannels == 1) {
    WriteFrames(m_values, nullptr, c);
    return;
  }
  // A last value without its partner is dropped.
  const int32_t n = c / 2;
  for (int32_t i = 0; i < n; ++i) {
    m_left[i] = m_values[2 * i];
    m_right[i] = m_values[2 * i + 1];
  }
  WriteFrames(m_left, m_right, n);
}

int32_t CDecWav::GetProgress() {
  if (m_nTotalSamples <= 0) return 0;
  const double f = static_cast<float>(m_nReadSamples) / static_cast<float>(m_nTotalSamples) * 100.0;
  return std::min(100, static_cast<int32_t>(f));
}

int32_t CDecWav::GetDuration() {
  Open();
  if (!m_bOpened || m_wfx.nChannels == 0 || m_wfx.nSamplesPerSec == 0) return 0;
  // A tiny rate in a damaged header can give a length beyond what milliseconds in 32 bits hold.
  const double fMs = static_cast<double>(m_nTotalSamples) * 1000.0 /
                     (static_cast<double>(m_wfx.nChannels) * m_wfx.nSamplesPerSec);
  return fMs >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(fMs);
}

int64_t CDecWav::AudioBytes() {
  Open();
  return m_bOpened ? int64_t{m_nTotalSamples} * m_nBytesPerSample : 0;
}

}  // namespace zdx
