#include "encoders/enc_wav.h"

#include <algorithm>

#include "engine/last_error.h"
#include "engine/pcm.h"

namespace zdx {
namespace {

void PutLe(uint8_t* p, uint32_t v, int nBytes) {
  for (int i = 0; i < nBytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Converts n values to the output depth at p; returns the bytes produced.
size_t Pack(uint8_t* p, const float* pValues, size_t n, int nBits) {
  switch (nBits) {
    case 8:
      for (size_t i = 0; i < n; ++i) p[i] = FloatToPcm8(pValues[i]);
      return n;
    case 16:
      for (size_t i = 0; i < n; ++i)
        PutLe(p + 2 * i, static_cast<uint16_t>(FloatToPcm16(pValues[i])), 2);
      return 2 * n;
    case 24:
      for (size_t i = 0; i < n; ++i)
        PutLe(p + 3 * i, static_cast<uint32_t>(FloatToPcm24(pValues[i])), 3);
      return 3 * n;
    default:
      for (size_t i = 0; i < n; ++i)
        PutLe(p + 4 * i, static_cast<uint32_t>(FloatToPcm32(pValues[i])), 4);
      return 4 * n;
  }
}

}  // namespace

bool CEncWav::Open(const void* pSettings) {
  const auto* pWav = static_cast<const WavSettings*>(pSettings);
  const int nBits = pWav ? pWav->wBitsPerSample : 0;
  // Any other depth would need a header that lies about its samples.
  if (nBits != 8 && nBits != 16 && nBits != 24 && nBits != 32) {
    SetLastErrorCode(10);
    return false;
  }
  if (!CEncoder::Open(pSettings)) return false;

  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = static_cast<uint16_t>(pWav->nChannels);
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(pWav->nSamplesPerSec);
  m_wfx.wBitsPerSample = static_cast<uint16_t>(nBits);
  m_wfx.nBlockAlign = static_cast<uint16_t>(m_wfx.nChannels * nBits / 8);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;

  uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  PutLe(header + 16, 16, 4);
  PutLe(header + 20, m_wfx.wFormatTag, 2);
  PutLe(header + 22, m_wfx.nChannels, 2);
  PutLe(header + 24, m_wfx.nSamplesPerSec, 4);
  PutLe(header + 28, m_wfx.nAvgBytesPerSec, 4);
  PutLe(header + 32, m_wfx.nBlockAlign, 2);
  PutLe(header + 34, m_wfx.wBitsPerSample, 2);
  header[36] = 'd';
  header[37] = 'a';
  header[38] = 't';
  header[39] = 'a';
  WriteBytes(header, sizeof header);
  SetLastErrorCode(0);
  return true;
}

void CEncWav::Run() {
  const int32_t nAvail = PendingFrames();
  if (nAvail <= 0) {
    if (InputEnded()) m_nState = STATE_FINISHED;
    return;
  }
  const int32_t n = std::min(nAvail, kBufferSamples);
  ReadFrames(m_left, m_right, n);
  const int nBits = m_wfx.wBitsPerSample;
  size_t nBytes = 0;
  if (!m_pIn1) {
    nBytes = Pack(m_out, m_left, static_cast<size_t>(n), nBits);
  } else {
    for (int32_t i = 0; i < n; ++i) {
      m_interleaved[2 * i] = m_left[i];
      m_interleaved[2 * i + 1] = m_right[i];
    }
    nBytes = Pack(m_out, m_interleaved, 2 * static_cast<size_t>(n), nBits);
  }
  m_nDataBytes += static_cast<int64_t>(WriteBytes(m_out, nBytes));
}

void CEncWav::Stop() {
  FlushFile();
  if (m_nDataBytes <= 0 || !m_pFile) return;
  // The RIFF sizes are 32-bit; a longer stream keeps the largest size that fits.
  const off_t nHere = ftello(m_pFile);
  fseeko(m_pFile, 0, SEEK_END);
  const int64_t nLength = ftello(m_pFile);
  uint8_t field[4];
  PutLe(field, static_cast<uint32_t>(std::min<int64_t>(nLength - 8, UINT32_MAX)), 4);
  fseeko(m_pFile, 4, SEEK_SET);
  WriteBytes(field, 4);
  PutLe(field, static_cast<uint32_t>(std::min<int64_t>(m_nDataBytes, UINT32_MAX)), 4);
  fseeko(m_pFile, 40, SEEK_SET);
  WriteBytes(field, 4);
  fseeko(m_pFile, nHere, SEEK_SET);
  FlushFile();
}

}  // namespace zdx
