#include "decoders/dec_ogg.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/last_error.h"

namespace zdx {
namespace {

size_t ReadSource(void* pDst, size_t nSize, size_t nCount, void* pSource) {
  auto* pFile = static_cast<FILE*>(pSource);
  const size_t nRead = std::fread(pDst, nSize, nCount, pFile);
  // vorbisfile tells a read error from the end of the file only by errno.
  if (nRead == 0 && std::ferror(pFile) && errno == 0) errno = EIO;
  return nRead;
}

// vorbisfile expects fseek's answer: 0, or -1 when the source cannot seek.
int SeekSource(void* pSource, ogg_int64_t nOffset, int nOrigin) {
  return fseeko(static_cast<FILE*>(pSource), static_cast<off_t>(nOffset), nOrigin) == 0 ? 0 : -1;
}

// The file belongs to CDecoder, which closes it after ov_clear.
int CloseSource(void* /*pSource*/) {
  return 0;
}

long TellSource(void* pSource) {
  return static_cast<long>(ftello(static_cast<FILE*>(pSource)));
}

constexpr ov_callbacks kCallbacks = {ReadSource, SeekSource, CloseSource, TellSource};

// Index of the right front channel in Vorbis's channel order (L C R for 3, 5 and more channels).
int RightChannel(int nChannels) {
  return nChannels == 3 || nChannels >= 5 ? 2 : 1;
}

}  // namespace

CDecOgg::~CDecOgg() {
  if (m_bOpened) ov_clear(&m_vf);
}

bool CDecOgg::Open() {
  bool bAnswer = false;
  if (!BeginOpen(EError::kInvalidHeader, bAnswer)) return bAnswer;
  // On failure vorbisfile releases what it set up itself.
  if (ov_open_callbacks(m_pFile, &m_vf, nullptr, 0, kCallbacks) < 0) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  // vorbisfile leaves a chained file positioned after its first stream; decoding must start at
  // the first sample.
  if (ov_seekable(&m_vf) && ov_streams(&m_vf) > 1 && ov_raw_seek(&m_vf, 0) != 0) {
    ov_clear(&m_vf);
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  const vorbis_info* pInfo = ov_info(&m_vf, 0);
  if (!pInfo || pInfo->channels < 1 || pInfo->rate < 1) {
    ov_clear(&m_vf);
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = static_cast<uint16_t>(pInfo->channels);
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(pInfo->rate);
  m_wfx.wBitsPerSample = 16;
  m_wfx.nBlockAlign = static_cast<uint16_t>(m_wfx.nChannels * 16 / 8);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  m_wfx.cbSize = 0;
  // An unseekable source has no total; it then counts as unknown (0).
  m_dTotalSeconds = std::max(0.0, ov_time_total(&m_vf, -1));
  m_bOpened = true;
  SetLastErrorCode(EError::kOk);
  return true;
}

void CDecOgg::Run() {
  if (!m_bOpened) {
    Finish();
    return;
  }
  const int32_t nSpace = std::min(FreeFrames(), kBufferSamples);
  if (nSpace <= 0) return;

  float** ppPcm = nullptr;
  int nLink = 0;
  const long r = ov_read_float(&m_vf, &ppPcm, nSpace, &nLink);
  if (r == 0) {
    Finish();
    return;
  }
  if (r < 0) {
    // A hole or a damaged page: the next pass reads on, unless nothing but errors come.
    if (++m_nErrorRun >= kMaxConsecutiveErrors) Finish();
    return;
  }
  m_nErrorRun = 0;
  const int32_t n = std::min(nSpace, static_cast<int32_t>(r));

  // The samples belong to the stream being read now, which in a chained file may have another
  // channel count than the first one.
  const vorbis_info* pInfo = ov_info(&m_vf, -1);
  const int nStream = pInfo ? pInfo->channels : 0;
  if (nStream < 1) return;
  if (!m_pOut1) {
    if (nStream == 1) {
      WriteFrames(ppPcm[0], nullptr, n);
      return;
    }
    const float fScale = 1.0f / static_cast<float>(nStream);
    for (int32_t i = 0; i < n; ++i) {
      float fSum = 0.0f;
      for (int c = 0; c < nStream; ++c) fSum += ppPcm[c][i];
      m_mix[i] = fSum * fScale;
    }
    WriteFrames(m_mix, nullptr, n);
    return;
  }
  if (nStream == 1) {
    WriteFrames(ppPcm[0], ppPcm[0], n);
    return;
  }
  WriteFrames(ppPcm[0], ppPcm[RightChannel(nStream)], n);
}

int32_t CDecOgg::GetProgress() {
  if (!m_bOpened || m_dTotalSeconds <= 0.0) return 0;
  const double f = ov_time_tell(&m_vf) / m_dTotalSeconds * 100.0;
  return static_cast<int32_t>(std::clamp(f, 0.0, 100.0));
}

int32_t CDecOgg::GetDuration() {
  Open();
  if (!m_bOpened) return 0;
  return static_cast<int32_t>(std::min(m_dTotalSeconds * 1000.0, 2147483647.0));
}

}  // namespace zdx
