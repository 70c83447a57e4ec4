#include "decoders/dec_ogg.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/last_error.h"
#include "formats/ogg_check.h"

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
  m_wfx = PcmFormat(pInfo->channels, static_cast<int>(pInfo->rate), 16);
  m_wfx.cbSize = 0;
  // An unseekable source has no total; it then counts as unknown (0).
  m_dTotalSeconds = std::max(0.0, ov_time_total(&m_vf, -1));
  m_nTotalSamples = ov_seekable(&m_vf) ? ov_pcm_total(&m_vf, -1) : -1;
  m_nLink = 0;
  m_nLinkRate = pInfo->rate;
  m_nLinkChannels = pInfo->channels;
  m_converter.Start(m_wfx.nChannels, static_cast<int32_t>(pInfo->rate),
                    static_cast<int32_t>(pInfo->rate));
  m_bOpened = true;
  SetLastErrorCode(EError::kOk);
  return true;
}

void CDecOgg::Run() {
  if (!m_bOpened) {
    Finish();
    return;
  }
  int32_t nSpace = FreeFrames();
  while (nSpace > 0) {
    if (m_nOutHead < m_outLeft.size()) {
      const auto n = static_cast<int32_t>(std::min<size_t>(
          {static_cast<size_t>(nSpace), m_outLeft.size() - m_nOutHead, kBufferSamples}));
      WriteFrames(m_outLeft.data() + m_nOutHead, m_pOut1 ? m_outRight.data() + m_nOutHead : nullptr,
                  n);
      m_nOutHead += static_cast<size_t>(n);
      nSpace -= n;
      continue;
    }
    m_outLeft.clear();
    m_outRight.clear();
    m_nOutHead = 0;
    const Step step = Produce(nSpace);
    if (step == Step::kEnd) {
      if (m_nErrorRun < kMaxConsecutiveErrors) NoteOggEnd();
      Finish();
      return;
    }
    if (step == Step::kWait) return;
  }
}

CDecOgg::Step CDecOgg::Produce(int32_t nSpace) {
  // Ask for about as many frames of the link as the outputs take at their rate.
  const int64_t nWanted =
      int64_t{nSpace} * std::max(m_nLinkRate, 1L) / std::max<int64_t>(m_wfx.nSamplesPerSec, 1);
  const auto nAsk = static_cast<int32_t>(std::clamp<int64_t>(nWanted, 1, kBufferSamples));
  if (m_nSilence > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(m_nSilence, nAsk));
    std::fill_n(m_mapLeft, n, 0.0f);
    std::fill_n(m_mapRight, n, 0.0f);
    Emit(m_mapLeft, m_mapRight, n);
    m_nSilence -= n;
    return Step::kProduced;
  }
  if (!m_bHolding && !m_heldLeft.empty()) {
    EmitHeld();
    return Step::kProduced;
  }
  if (m_bEnded) {
    if (m_bDrained) return Step::kEnd;
    m_converter.Drain(m_outLeft, m_outRight);
    m_bDrained = true;
    return Step::kProduced;
  }

  float** ppPcm = nullptr;
  int nLink = 0;
  const long r = ov_read_float(&m_vf, &ppPcm, nAsk, &nLink);
  if (r == 0) {
    m_bEnded = true;
    m_bHolding = false;
    return Step::kProduced;
  }
  if (r < 0) {
    NoteLost(1, 0);
    // A hole or a damaged page: the next pass reads on, unless nothing but errors come.
    if (r == OV_HOLE && m_nTotalSamples >= 0) m_bHolding = true;
    if (++m_nErrorRun >= kMaxConsecutiveErrors) {
      m_bEnded = true;
      m_bHolding = false;
    }
    return Step::kWait;
  }
  m_nErrorRun = 0;
  // The samples belong to the link being read now, which in a chained file may have another
  // rate and channel count than the first one.
  const vorbis_info* pInfo = ov_info(&m_vf, -1);
  if (!pInfo || pInfo->channels < 1) return Step::kWait;
  if (nLink != m_nLink || pInfo->rate != m_nLinkRate || pInfo->channels != m_nLinkChannels)
    BeginLink(nLink, *pInfo);
  TakeRead(ppPcm, pInfo->channels, static_cast<int32_t>(std::min<long>(r, nAsk)));
  return Step::kProduced;
}

void CDecOgg::BeginLink(int nLink, const vorbis_info& info) {
  m_bHolding = false;
  EmitHeld();
  m_converter.Drain(m_outLeft, m_outRight);
  m_nLink = nLink;
  m_nLinkRate = info.rate;
  m_nLinkChannels = info.channels;
  m_converter.Start(m_wfx.nChannels, static_cast<int32_t>(info.rate),
                    static_cast<int32_t>(m_wfx.nSamplesPerSec));
}

void CDecOgg::TakeRead(float** ppPcm, int nStreamChannels, int32_t n) {
  if (!m_pOut1) {
    if (nStreamChannels == 1) {
      std::copy_n(ppPcm[0], n, m_mapLeft);
    } else {
      const float fScale = 1.0f / static_cast<float>(nStreamChannels);
      for (int32_t i = 0; i < n; ++i) {
        float fSum = 0.0f;
        for (int c = 0; c < nStreamChannels; ++c) fSum += ppPcm[c][i];
        m_mapLeft[i] = fSum * fScale;
      }
    }
  } else {
    std::copy_n(ppPcm[0], n, m_mapLeft);
    std::copy_n(ppPcm[nStreamChannels == 1 ? 0 : RightChannel(nStreamChannels)], n, m_mapRight);
  }

  // vorbisfile's position jumps past what a hole swallowed once a granule position is met.
  const int64_t nTell = ov_pcm_tell(&m_vf);
  const int64_t nStart = nTell - n;
  int64_t nLost = 0;
  if (m_nTotalSamples >= 0 && nStart > m_nPosition)
    nLost = std::min(nStart, m_nTotalSamples) - m_nPosition;
  m_nPosition = std::max(m_nPosition, nTell);
  if (nLost > 0) {
    NoteLost(0, nLost);  // the hole itself was counted when vorbisfile reported it
    m_nSilence += nLost;
    m_bHolding = false;
  }
  if (nLost > 0 || m_bHolding) {
    m_heldLeft.insert(m_heldLeft.end(), m_mapLeft, m_mapLeft + n);
    if (m_pOut1) m_heldRight.insert(m_heldRight.end(), m_mapRight, m_mapRight + n);
    // A hole that swallowed no granule position never shows its length.
    if (m_heldLeft.size() >= static_cast<size_t>(m_nLinkRate) * kHoldSeconds) m_bHolding = false;
    return;
  }
  Emit(m_mapLeft, m_mapRight, n);
}

void CDecOgg::Emit(const float* pLeft, const float* pRight, int32_t n) {
  m_converter.Process(pLeft, pRight, n, m_outLeft, m_outRight);
}

void CDecOgg::EmitHeld() {
  Emit(m_heldLeft.data(), m_pOut1 ? m_heldRight.data() : nullptr,
       static_cast<int32_t>(m_heldLeft.size()));
  m_heldLeft.clear();
  m_heldRight.clear();
}

int32_t CDecOgg::GetProgress() {
  if (!m_bOpened || m_dTotalSeconds <= 0.0) return 0;
  const double f = ov_time_tell(&m_vf) / m_dTotalSeconds * 100.0;
  return static_cast<int32_t>(std::clamp(f, 0.0, 100.0));
}

int32_t CDecOgg::GetDuration() {
  Open();
  if (!m_bOpened) return 0;
  // Counted in samples where the stream is one link: seconds in a double would lose the last
  // millisecond now and then.
  const long nRate = ov_info(&m_vf, -1) ? ov_info(&m_vf, -1)->rate : 0;
  if (m_nTotalSamples >= 0 && nRate > 0 && ov_streams(&m_vf) == 1)
    return static_cast<int32_t>(std::min<int64_t>(m_nTotalSamples * 1000 / nRate, INT32_MAX));
  return static_cast<int32_t>(std::min(m_dTotalSeconds * 1000.0, 2147483647.0));
}

int64_t CDecOgg::AudioBytes() {
  Open();
  return m_bOpened ? OggAudioBytes(m_pFile) : 0;
}

std::string CDecOgg::LibraryVersion() {
  // "Xiph.Org libVorbis 1.3.7"
  const std::string strText = vorbis_version_string();
  const size_t nSpace = strText.rfind(' ');
  return nSpace == std::string::npos ? strText : strText.substr(nSpace + 1);
}

}  // namespace zdx
