#include "decoders/dec_opus.h"

#include <opusfile.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/last_error.h"
#include "formats/ogg_check.h"

namespace zdx {
namespace {

int ReadSource(void* pSource, unsigned char* pDst, int nBytes) {
  auto* pFile = static_cast<FILE*>(pSource);
  const size_t nRead = std::fread(pDst, 1, static_cast<size_t>(std::max(nBytes, 0)), pFile);
  // libopusfile tells a read error from the end of the file by a negative answer.
  if (nRead == 0 && std::ferror(pFile)) return -1;
  return static_cast<int>(nRead);
}

// libopusfile expects fseek's answer: 0, or -1 when the source cannot seek.
int SeekSource(void* pSource, opus_int64 nOffset, int nOrigin) {
  return fseeko(static_cast<FILE*>(pSource), static_cast<off_t>(nOffset), nOrigin) == 0 ? 0 : -1;
}

opus_int64 TellSource(void* pSource) {
  return static_cast<opus_int64>(ftello(static_cast<FILE*>(pSource)));
}

// The file belongs to CDecoder, which closes it after op_free (close is left null).
constexpr OpusFileCallbacks kCallbacks = {ReadSource, SeekSource, TellSource, nullptr};

}  // namespace

CDecOpus::~CDecOpus() {
  if (m_pOpus) op_free(m_pOpus);
}

bool CDecOpus::Open() {
  bool bAnswer = false;
  if (!BeginOpen(EError::kInvalidHeader, bAnswer)) return bAnswer;
  int nError = 0;
  m_pOpus = op_open_callbacks(m_pFile, &kCallbacks, nullptr, 0, &nError);
  const OpusHead* pHead = m_pOpus ? op_head(m_pOpus, 0) : nullptr;
  if (!pHead || pHead->channel_count < 1) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  m_wfx = PcmFormat(pHead->channel_count == 1 ? 1 : 2, kRate, 16);
  m_wfx.cbSize = 0;
  // An unseekable source has no total; it then counts as unknown (0).
  m_nTotalFrames = std::max<int64_t>(0, op_pcm_total(m_pOpus, -1));
  m_bOpened = true;
  SetLastErrorCode(EError::kOk);
  return true;
}

void CDecOpus::Run() {
  if (!m_bOpened) {
    Finish();
    return;
  }
  int32_t nSpace = FreeFrames();
  while (nSpace > 0) {
    if (m_nSilence == 0 && m_nHeldPos >= m_nHeld && !ReadMore()) return;
    int32_t n = 0;
    if (m_nSilence > 0) {
      static const float kZeros[kBufferSamples] = {};
      n = static_cast<int32_t>(std::min<int64_t>({nSpace, m_nSilence, kBufferSamples}));
      WriteFrames(kZeros, kZeros, n);
      m_nSilence -= n;
    } else {
      n = std::min(nSpace, m_nHeld - m_nHeldPos);
      WriteFrames(m_left + m_nHeldPos, m_right + m_nHeldPos, n);
      m_nHeldPos += n;
    }
    m_nDecodedFrames += n;
    nSpace -= n;
  }
}

bool CDecOpus::ReadMore() {
  if (m_nState == STATE_FINISHED) return false;
  // Downmixed to stereo by libopusfile (mono is doubled), whatever the link's layout.
  const int r = op_read_float_stereo(m_pOpus, m_pcm, 2 * kBufferSamples);
  if (r == 0) {
    NoteOggEnd();
    Finish();
    return false;
  }
  if (r < 0) {
    // A hole or a damaged packet: the next pass reads on, unless nothing but errors come. The
    // next packet's place tells how long the hole is.
    NoteLost(1, 0);
    if (r == OP_EREAD || r == OP_EFAULT || ++m_nErrorRun >= kMaxConsecutiveErrors) Finish();
    return false;
  }
  const bool bErrorsBefore = m_nErrorRun > 0;
  m_nErrorRun = 0;
  const int32_t n = std::min(kBufferSamples, r);
  const int64_t nTell = op_pcm_tell(m_pOpus);
  const int64_t nStart = nTell - n;
  // An unseekable file has no length to hold a hole against: its holes stay closed.
  if (m_nTotalFrames > 0 && nTell >= 0 && nStart > m_nPosition) {
    const int64_t nGap = std::min(nStart, m_nTotalFrames) - m_nPosition;
    NoteLost(bErrorsBefore ? 0 : 1, nGap);
    m_nSilence += nGap;
  }
  if (nTell >= 0) m_nPosition = std::max(m_nPosition, nTell);
  for (int32_t i = 0; i < n; ++i) {
    m_left[i] = m_pcm[2 * i];
    m_right[i] = m_pcm[2 * i + 1];
  }
  if (!m_pOut1)
    for (int32_t i = 0; i < n; ++i) m_left[i] = 0.5f * (m_left[i] + m_right[i]);
  m_nHeld = n;
  m_nHeldPos = 0;
  return true;
}

bool CDecOpus::SeekToFrame(int64_t nFrame) {
  if (!m_bOpened || nFrame < 0 || (m_nTotalFrames > 0 && nFrame >= m_nTotalFrames)) return false;
  if (op_pcm_seek(m_pOpus, nFrame) != 0) return false;
  m_nDecodedFrames = nFrame;
  m_nFramesWritten = nFrame;
  m_nPosition = nFrame;
  m_nSilence = 0;
  m_nHeld = m_nHeldPos = 0;
  return true;
}

int32_t CDecOpus::GetProgress() {
  if (!m_bOpened || m_nTotalFrames <= 0) return 0;
  const double f = static_cast<double>(m_nDecodedFrames) / static_cast<double>(m_nTotalFrames);
  return static_cast<int32_t>(std::clamp(f * 100.0, 0.0, 100.0));
}

int32_t CDecOpus::GetDuration() {
  Open();
  if (!m_bOpened) return 0;
  return static_cast<int32_t>(std::min<int64_t>(m_nTotalFrames * 1000 / kRate, INT32_MAX));
}

int64_t CDecOpus::AudioBytes() {
  Open();
  return m_bOpened ? OggAudioBytes(m_pFile) : 0;
}

std::string CDecOpus::LibraryVersion() {
  // "libopus 1.3.1"
  const std::string strText = opus_get_version_string();
  const size_t nSpace = strText.rfind(' ');
  return nSpace == std::string::npos ? strText : strText.substr(nSpace + 1);
}

}  // namespace zdx
