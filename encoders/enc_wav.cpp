#include "encoders/enc_wav.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/byte_order.h"
#include "core/last_error.h"
#include "core/pcm.h"
#include "formats/wav_header.h"

namespace zdx {
namespace {

constexpr size_t kWriteBufferBytes = size_t{1} << 18;
constexpr size_t kGroup = 512;  // values converted at once before their bytes are laid out

// Converts n values to the output depth at p; returns the bytes produced.
size_t Pack(uint8_t* p, const float* pValues, size_t n, int nBits) {
  switch (nBits) {
    case 8:
      for (size_t i = 0; i < n; ++i) p[i] = FloatToPcm8(pValues[i]);
      return n;
    case 16:
      for (size_t i = 0; i < n; i += kGroup) {
        int16_t values[kGroup];
        const size_t m = std::min(kGroup, n - i);
        FloatsToPcm16(pValues + i, values, m);
        if constexpr (std::endian::native == std::endian::little) {
          std::memcpy(p + 2 * i, values, 2 * m);  // already the file's byte order
        } else {
          for (size_t k = 0; k < m; ++k)
            StoreLe16(p + 2 * (i + k), static_cast<uint16_t>(values[k]));
        }
      }
      return 2 * n;
    case 24:
      for (size_t i = 0; i < n; i += kGroup) {
        int32_t values[kGroup];
        const size_t m = std::min(kGroup, n - i);
        FloatsToPcm24(pValues + i, values, m);
        for (size_t k = 0; k < m; ++k)
          StoreLe(p + 3 * (i + k), static_cast<uint32_t>(values[k]), 3);
      }
      return 3 * n;
    default:
      for (size_t i = 0; i < n; ++i)
        StoreLe32(p + 4 * i, static_cast<uint32_t>(FloatToPcm32(pValues[i])));
      return 4 * n;
  }
}

}  // namespace

bool CEncWav::Open(const WavSettings& settings) {
  const int nBits = settings.wBitsPerSample;
  // Any other depth would need a header that lies about its samples.
  if (!std::count(std::begin(kWavSampleSizes), std::end(kWavSampleSizes) - 1, nBits)) {
    SetLastErrorCode(EError::kEncodingParameters);
    return false;
  }
  if (!OpenOutput()) return false;
  // A conversion to WAV is mostly writing: big writes keep the system calls few. Set before the
  // first byte goes out, as stdio requires.
  std::setvbuf(m_pFile, nullptr, _IOFBF, kWriteBufferBytes);

  m_wfx = PcmFormat(settings.nChannels, settings.nSamplesPerSec, nBits);

  // A pipe or a device cannot take the sizes back at the end: its header leaves them open (all
  // ones), as other programs stream WAV, and readers take the data to the end of the stream.
  struct stat st {};
  m_bPatchSizes = fstat(fileno(m_pFile), &st) == 0 && S_ISREG(st.st_mode);
  uint8_t header[kWavHeaderBytes];
  WriteWavHeader(header, m_wfx, m_bPatchSizes ? 0 : UINT32_MAX);
  WriteBytes(header, sizeof header);
  SetLastErrorCode(EError::kOk);
  return true;
}

void CEncWav::Run() {
  const int32_t n = FramesToEncode();
  if (n == 0) return;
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
  if (m_nDataBytes <= 0 || !m_pFile || !m_bPatchSizes) return;
  const off_t nHere = ftello(m_pFile);
  uint8_t header[kWavHeaderBytes];
  WriteWavHeader(header, m_wfx, static_cast<uint64_t>(m_nDataBytes));
  fseeko(m_pFile, 0, SEEK_SET);
  WriteBytes(header, sizeof header);
  fseeko(m_pFile, nHere, SEEK_SET);
  FlushFile();
}

}  // namespace zdx
