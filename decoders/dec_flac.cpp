#include "decoders/dec_flac.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/last_error.h"

namespace zdx {
namespace {

// How much of each source channel goes to the left and the right output, in FLAC's channel order
// for 3 to 8 channels. Centre and surrounds come in 3 dB down, the low-frequency channel not at all
// (a small speaker cannot play it and it would only eat headroom); each side is then scaled so that
// its weights add up to 1, so a mix-down can never be louder than its loudest source.
struct SMixWeights {
  float fLeft[8];
  float fRight[8];
};

constexpr float kSide = 0.70710678f;

SMixWeights MixWeights(unsigned nChannels) {
  // Per layout: for each channel, its share of left and of right before scaling.
  static constexpr float kLayouts[6][8][2] = {
      // 3: FL FR FC
      {{1, 0}, {0, 1}, {kSide, kSide}},
      // 4: FL FR BL BR
      {{1, 0}, {0, 1}, {kSide, 0}, {0, kSide}},
      // 5: FL FR FC BL BR
      {{1, 0}, {0, 1}, {kSide, kSide}, {kSide, 0}, {0, kSide}},
      // 6: FL FR FC LFE BL BR
      {{1, 0}, {0, 1}, {kSide, kSide}, {0, 0}, {kSide, 0}, {0, kSide}},
      // 7: FL FR FC LFE BC SL SR
      {{1, 0}, {0, 1}, {kSide, kSide}, {0, 0}, {0.5f, 0.5f}, {kSide, 0}, {0, kSide}},
      // 8: FL FR FC LFE BL BR SL SR
      {{1, 0}, {0, 1}, {kSide, kSide}, {0, 0}, {kSide, 0}, {0, kSide}, {kSide, 0}, {0, kSide}},
  };
  SMixWeights weights{};
  const auto& layout = kLayouts[std::clamp(nChannels, 3u, 8u) - 3];
  float fSumLeft = 0.0f, fSumRight = 0.0f;
  for (unsigned c = 0; c < std::min(nChannels, 8u); ++c) {
    fSumLeft += layout[c][0];
    fSumRight += layout[c][1];
  }
  for (unsigned c = 0; c < std::min(nChannels, 8u); ++c) {
    weights.fLeft[c] = layout[c][0] / fSumLeft;
    weights.fRight[c] = layout[c][1] / fSumRight;
  }
  return weights;
}

FILE* FileOf(void* pClient) {
  return static_cast<CDecoder*>(pClient)->m_pFile;
}

}  // namespace

CDecFlac::~CDecFlac() {
  // The file belongs to CDecoder; the callbacks never close it.
  if (m_pDecoder) FLAC__stream_decoder_delete(m_pDecoder);
}

bool CDecFlac::Open() {
  bool bAnswer = false;
  if (!BeginOpen(EError::kInvalidHeader, bAnswer)) return bAnswer;
  uint8_t start[4] = {};
  const size_t nStart = std::fread(start, 1, sizeof start, m_pFile);
  const bool bOgg = nStart == 4 && std::memcmp(start, "OggS", 4) == 0;
  std::rewind(m_pFile);

  m_pDecoder = FLAC__stream_decoder_new();
  if (!m_pDecoder) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  FLAC__stream_decoder_set_md5_checking(m_pDecoder, true);
  const auto init =
      bOgg ? &FLAC__stream_decoder_init_ogg_stream : &FLAC__stream_decoder_init_stream;
  if (init(m_pDecoder, ReadSource, SeekSource, TellSource, LengthOfSource, SourceAtEnd, TakeFrame,
           TakeMetadata, NoteError, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
      !FLAC__stream_decoder_process_until_end_of_metadata(m_pDecoder) || !m_bHasStreamInfo) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = static_cast<uint16_t>(std::min(m_nSourceChannels, 2u));
  m_wfx.wBitsPerSample = static_cast<uint16_t>(m_nSourceBits <= 16 ? 16 : 24);
  m_wfx.nBlockAlign = static_cast<uint16_t>(m_wfx.nChannels * m_wfx.wBitsPerSample / 8);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  m_wfx.cbSize = 0;
  m_bOpened = true;
  SetLastErrorCode(EError::kOk);
  return true;
}

void CDecFlac::TakeMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* pMetadata,
                            void* pClient) {
  auto* pThis = static_cast<CDecFlac*>(pClient);
  if (pMetadata->type != FLAC__METADATA_TYPE_STREAMINFO || pThis->m_bHasStreamInfo) return;
  const FLAC__StreamMetadata_StreamInfo& info = pMetadata->data.stream_info;
  if (info.channels < 1 || info.sample_rate < 1 || info.bits_per_sample < 4 ||
      info.bits_per_sample > 32)
    return;
  pThis->m_bHasStreamInfo = true;
  pThis->m_nSourceChannels = info.channels;
  pThis->m_nSourceBits = info.bits_per_sample;
  pThis->m_nTotalFrames = info.total_samples;
  pThis->m_wfx.nSamplesPerSec = info.sample_rate;
  pThis->m_bHasMd5 = std::any_of(std::begin(info.md5sum), std::end(info.md5sum),
                                 [](FLAC__byte b) { return b != 0; });
}

FLAC__StreamDecoderWriteStatus CDecFlac::TakeFrame(const FLAC__StreamDecoder*,
                                                   const FLAC__Frame* pFrame,
                                                   const FLAC__int32* const ppBuffer[],
                                                   void* pClient) {
  auto* pThis = static_cast<CDecFlac*>(pClient);
  const unsigned nChannels = pFrame->header.channels;
  const unsigned nBits = pFrame->header.bits_per_sample;
  const size_t n = pFrame->header.blocksize;
  // A frame that breaks the stream's own description would be misread, so it is left out.
  if (nChannels < 1 || nBits < 4 || nBits > 32 ||
      pFrame->header.sample_rate != pThis->m_wfx.nSamplesPerSec)
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  const float fScale = static_cast<float>(1.0 / static_cast<double>(uint64_t{1} << (nBits - 1)));
  if (pThis->m_left.size() < n) {
    pThis->m_left.resize(n);
    pThis->m_right.resize(n);
  }
  float* pLeft = pThis->m_left.data();
  float* pRight = pThis->m_right.data();
  const bool bStereoOut = pThis->m_wfx.nChannels == 2;
  if (nChannels == 1) {
    for (size_t i = 0; i < n; ++i)
      pLeft[i] = pRight[i] = static_cast<float>(ppBuffer[0][i]) * fScale;
  } else if (nChannels == 2 || !bStereoOut) {
    for (size_t i = 0; i < n; ++i) {
      pLeft[i] = static_cast<float>(ppBuffer[0][i]) * fScale;
      pRight[i] = static_cast<float>(ppBuffer[1][i]) * fScale;
    }
  } else {
    const SMixWeights weights = MixWeights(nChannels);
    for (size_t i = 0; i < n; ++i) {
      double fL = 0.0, fR = 0.0;
      for (unsigned c = 0; c < std::min(nChannels, 8u); ++c) {
        const double v = static_cast<double>(ppBuffer[c][i]);
        fL += v * weights.fLeft[c];
        fR += v * weights.fRight[c];
      }
      pLeft[i] = static_cast<float>(fL) * fScale;
      pRight[i] = static_cast<float>(fR) * fScale;
    }
  }
  // A mono output of a wider frame (only after a stream changed its layout) takes the average.
  if (!bStereoOut && nChannels >= 2)
    for (size_t i = 0; i < n; ++i) pLeft[i] = 0.5f * (pLeft[i] + pRight[i]);
  pThis->m_nPendingPos = 0;
  pThis->m_nPendingCount = n;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void CDecFlac::NoteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {
  // Damage is skipped by libFLAC itself (it searches for the next frame); the idle count in
  // DecodeMore() ends a stream that yields nothing more.
}

FLAC__StreamDecoderReadStatus CDecFlac::ReadSource(const FLAC__StreamDecoder*, FLAC__byte pBuffer[],
                                                   size_t* pBytes, void* pClient) {
  FILE* pFile = FileOf(pClient);
  if (*pBytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  *pBytes = std::fread(pBuffer, 1, *pBytes, pFile);
  if (*pBytes > 0) return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  return std::ferror(pFile) ? FLAC__STREAM_DECODER_READ_STATUS_ABORT
                            : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus CDecFlac::SeekSource(const FLAC__StreamDecoder*, FLAC__uint64 nOffset,
                                                   void* pClient) {
  return fseeko(FileOf(pClient), static_cast<off_t>(nOffset), SEEK_SET) == 0
             ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
             : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus CDecFlac::TellSource(const FLAC__StreamDecoder*,
                                                   FLAC__uint64* pOffset, void* pClient) {
  const off_t nAt = ftello(FileOf(pClient));
  if (nAt < 0) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
  *pOffset = static_cast<FLAC__uint64>(nAt);
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus CDecFlac::LengthOfSource(const FLAC__StreamDecoder*,
                                                         FLAC__uint64* pLength, void* pClient) {
  struct stat info {};
  if (fstat(fileno(FileOf(pClient)), &info) != 0 || !S_ISREG(info.st_mode))
    return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
  *pLength = static_cast<FLAC__uint64>(info.st_size);
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool CDecFlac::SourceAtEnd(const FLAC__StreamDecoder*, void* pClient) {
  return std::feof(FileOf(pClient)) != 0;
}

void CDecFlac::DecodeMore() {
  while (m_nPendingCount == 0 && !m_bEnded) {
    const bool bGoing = FLAC__stream_decoder_process_single(m_pDecoder);
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(m_pDecoder);
    if (!bGoing || state == FLAC__STREAM_DECODER_END_OF_STREAM ||
        state == FLAC__STREAM_DECODER_ABORTED) {
      if (m_nPendingCount == 0) m_bEnded = true;
      return;
    }
    if (m_nPendingCount == 0 && ++m_nIdleCalls >= kMaxIdleCalls) m_bEnded = true;
  }
  m_nIdleCalls = 0;
}

void CDecFlac::EndStream() {
  const bool bWhole = m_nTotalFrames == 0 || m_nDecodedFrames == m_nTotalFrames;
  const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(m_pDecoder);
  // libFLAC compares the signature in finish(); it gives up checking after a seek by itself.
  const bool bSame = FLAC__stream_decoder_finish(m_pDecoder);
  if (m_bHasMd5 && !m_bSeeked && state == FLAC__STREAM_DECODER_END_OF_STREAM)
    m_md5 = bSame && bWhole ? EMd5::kMatched : EMd5::kMismatch;
  Finish();
}

void CDecFlac::Run() {
  if (!m_bOpened) {
    Finish();
    return;
  }
  if (m_nState == STATE_FINISHED) return;
  const int32_t nSpace = FreeFrames();
  if (nSpace <= 0) return;
  DecodeMore();
  if (m_nPendingCount == 0) {
    EndStream();
    return;
  }
  const size_t n = std::min(m_nPendingCount, static_cast<size_t>(nSpace));
  WriteFrames(m_left.data() + m_nPendingPos, m_right.data() + m_nPendingPos,
              static_cast<int32_t>(n));
  m_nPendingPos += n;
  m_nPendingCount -= n;
  m_nDecodedFrames += n;
}

bool CDecFlac::SeekToFrame(uint64_t nFrame) {
  if (!m_bOpened || m_nState == STATE_FINISHED) return false;
  if (m_nTotalFrames > 0 && nFrame >= m_nTotalFrames) return false;
  m_nPendingCount = m_nPendingPos = 0;
  m_bSeeked = true;
  if (!FLAC__stream_decoder_seek_absolute(m_pDecoder, nFrame)) {
    // A failed seek leaves libFLAC needing a flush before it decodes again.
    if (FLAC__stream_decoder_get_state(m_pDecoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
      FLAC__stream_decoder_flush(m_pDecoder);
    return false;
  }
  // libFLAC hands on the frame holding nFrame from nFrame on.
  m_nDecodedFrames = nFrame;
  m_bEnded = false;
  return true;
}

int32_t CDecFlac::GetProgress() {
  if (!m_bOpened || m_nTotalFrames == 0) return 0;
  const double f = static_cast<double>(m_nDecodedFrames) / static_cast<double>(m_nTotalFrames);
  return static_cast<int32_t>(std::clamp(f * 100.0, 0.0, 100.0));
}

int32_t CDecFlac::GetDuration() {
  Open();
  if (!m_bOpened || m_wfx.nSamplesPerSec == 0) return 0;
  const double fMs =
      static_cast<double>(m_nTotalFrames) * 1000.0 / static_cast<double>(m_wfx.nSamplesPerSec);
  return static_cast<int32_t>(std::min(fMs, 2147483647.0));
}

std::string CDecFlac::LibraryVersion() {
  return FLAC__VERSION_STRING;
}

}  // namespace zdx
