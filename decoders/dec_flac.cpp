#include "decoders/dec_flac.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/last_error.h"
#include "formats/flac_frame_header.h"
#include "formats/ogg_check.h"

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

// A jump ahead in a stream of unknown length longer than this is taken for damage: a minute at the
// highest rate.
constexpr uint64_t kMaxUnknownGap = 60 * 655350;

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
  m_bNative = !bOgg;
  FLAC__uint64 nAudioStart = 0;
  if (FLAC__stream_decoder_get_decode_position(m_pDecoder, &nAudioStart)) {
    m_nFramesEndByte = nAudioStart;
    m_nAudioStart = static_cast<int64_t>(nAudioStart);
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
  pThis->m_nFixedBlock = info.min_blocksize == info.max_blocksize ? info.max_blocksize : 0;
  pThis->m_wfx.nSamplesPerSec = info.sample_rate;
  pThis->m_bHasMd5 = std::any_of(std::begin(info.md5sum), std::end(info.md5sum),
                                 [](FLAC__byte b) { return b != 0; });
}

FLAC__StreamDecoderWriteStatus CDecFlac::TakeFrame(const FLAC__StreamDecoder* pDecoder,
                                                   const FLAC__Frame* pFrame,
                                                   const FLAC__int32* const ppBuffer[],
                                                   void* pClient) {
  auto* pThis = static_cast<CDecFlac*>(pClient);
  const unsigned nChannels = pFrame->header.channels;
  const unsigned nBits = pFrame->header.bits_per_sample;
  const size_t n = pFrame->header.blocksize;
  // A frame that breaks the stream's own description would be misread, so it is left out (the
  // next frame's place shows the hole).
  if (nChannels < 1 || nBits < 4 || nBits > 32 ||
      pFrame->header.sample_rate != pThis->m_wfx.nSamplesPerSec) {
    ++pThis->m_nErrorsPending;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  // libFLAC may hand on more than one frame in one call (after damage): they queue up.
  if (pThis->m_nPendingCount == 0) pThis->m_nPendingPos = 0;
  // libFLAC puts silence in the place of frames it lost (and of those whose check sum fails).
  bool bSilent = pThis->m_bAfterDamage || pThis->m_bCrcFailed;
  for (unsigned c = 0; c < nChannels && bSilent; ++c)
    bSilent = std::all_of(ppBuffer[c], ppBuffer[c] + n, [](FLAC__int32 v) { return v == 0; });
  FLAC__uint64 nEndByte = 0;
  if (FLAC__stream_decoder_get_decode_position(pDecoder, &nEndByte))
    pThis->m_nFramesEndByte = nEndByte;
  const uint64_t nGap = pThis->PlaceFrame(pFrame->header, n, bSilent);
  size_t nAt = pThis->m_nPendingPos + pThis->m_nPendingCount;
  if (pThis->m_nPendingCount == 0) {
    pThis->m_nSilence += nGap;  // goes out before the queue
  } else if (nGap > 0) {
    pThis->m_left.resize(nAt + nGap);
    pThis->m_right.resize(nAt + nGap);
    std::fill(pThis->m_left.begin() + static_cast<long>(nAt), pThis->m_left.end(), 0.0f);
    std::fill(pThis->m_right.begin() + static_cast<long>(nAt), pThis->m_right.end(), 0.0f);
    pThis->m_nPendingCount += nGap;
    nAt += nGap;
  }
  const float fScale = static_cast<float>(1.0 / static_cast<double>(uint64_t{1} << (nBits - 1)));
  if (pThis->m_left.size() < nAt + n) {
    pThis->m_left.resize(nAt + n);
    pThis->m_right.resize(nAt + n);
  }
  float* pLeft = pThis->m_left.data() + nAt;
  float* pRight = pThis->m_right.data() + nAt;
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
  pThis->m_nPendingCount += n;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

uint64_t CDecFlac::PlaceFrame(const FLAC__FrameHeader& header, size_t n, bool bSilent) {
  // libFLAC turns frame numbers into sample numbers where the stream information allows.
  const uint64_t nStart = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                              ? header.number.sample_number
                              : uint64_t{header.number.frame_number} *
                                    (m_nFixedBlock ? m_nFixedBlock : header.blocksize);
  // A place beyond the stream's length is the damage talking, not the stream.
  const bool bPlausible =
      m_nTotalFrames > 0 ? nStart + n <= m_nTotalFrames : nStart - m_nStreamPos <= kMaxUnknownGap;
  uint64_t nGap = 0;
  if (nStart > m_nStreamPos && bPlausible) {
    nGap = nStart - m_nStreamPos;
    const uint64_t nBlock = m_nFixedBlock ? m_nFixedBlock : std::max<uint64_t>(n, 1);
    NoteLost(static_cast<int64_t>((nGap + nBlock - 1) / nBlock), static_cast<int64_t>(nGap));
    m_nStreamPos = nStart;
  }
  m_nStreamPos += n;
  if (bSilent) NoteLost(1, static_cast<int64_t>(n));
  m_bAfterDamage = bSilent;  // silence after damage is libFLAC's until sound comes again
  m_bCrcFailed = false;
  m_nErrorsPending = 0;
  return nGap;
}

void CDecFlac::NoteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                         void* pClient) {
  // Damage is skipped by libFLAC itself (it searches for the next frame); the idle count in
  // DecodeMore() ends a stream that yields nothing more.
  auto* pThis = static_cast<CDecFlac*>(pClient);
  ++pThis->m_nErrorCount;
  if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH) pThis->m_bCrcFailed = true;
  pThis->m_bAfterDamage = true;
  ++pThis->m_nErrorsPending;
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

CDecFlac::SPlace CDecFlac::Place() const {
  return {m_damage,         m_nStreamPos,     m_nPendingPos, m_nPendingCount, m_nSilence,
          m_nFramesEndByte, m_nErrorsPending, m_bCrcFailed,  m_bAfterDamage};
}

void CDecFlac::BackTo(const SPlace& place) {
  m_damage = place.damage;
  m_nStreamPos = place.nStreamPos;
  m_nPendingPos = place.nPendingPos;
  m_nPendingCount = place.nPendingCount;
  m_nSilence = place.nSilence;
  m_nFramesEndByte = place.nFramesEndByte;
  m_nErrorsPending = place.nErrorsPending;
  m_bCrcFailed = place.bCrcFailed;
  m_bAfterDamage = place.bAfterDamage;
}

void CDecFlac::Resync() {
  // Past the sync code of the frame that failed: the last good frame's end, or the header tried.
  const int64_t nFrom =
      (m_nResyncFrom >= 0 ? m_nResyncFrom : static_cast<int64_t>(m_nFramesEndByte)) + 1;
  int64_t nNext = FindFlacFrameHeader(m_pFile, nFrom, m_nSourceChannels);
  if (nNext < 0) {
    struct stat info {};
    nNext = fstat(fileno(m_pFile), &info) == 0 ? info.st_size : nFrom;
    m_bReadToEnd = true;
  }
  m_nResyncFrom = nNext;
  ++m_nErrorsPending;
  m_bAfterDamage = true;
  m_bResynced = true;
  FLAC__stream_decoder_flush(m_pDecoder);
  if (fseeko(m_pFile, static_cast<off_t>(nNext), SEEK_SET) != 0) m_bReadToEnd = true;
}

void CDecFlac::DecodeMore() {
  while (m_nPendingCount == 0 && !m_bEnded) {
    const SPlace before = Place();
    const int64_t nErrorsBefore = m_nErrorCount;
    const bool bGoing = FLAC__stream_decoder_process_single(m_pDecoder);
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(m_pDecoder);
    if (m_bNative && m_nErrorCount > nErrorsBefore && state != FLAC__STREAM_DECODER_ABORTED) {
      // libFLAC searches on from where its read of the damaged frame ended, which may lie past
      // the start of good frames: what it found is put back, and the search starts again just
      // after the start of the frame that failed, at the next frame header.
      BackTo(before);
      Resync();
      if (m_bReadToEnd) {
        m_bEnded = true;
        return;
      }
      continue;
    }
    if (m_nPendingCount > 0) m_nResyncFrom = -1;
    if (!bGoing || state == FLAC__STREAM_DECODER_END_OF_STREAM ||
        state == FLAC__STREAM_DECODER_ABORTED) {
      if (m_nPendingCount == 0) m_bEnded = true;
      return;
    }
    if (m_nPendingCount == 0 && ++m_nIdleCalls >= kMaxIdleCalls) m_bEnded = true;
  }
  m_nIdleCalls = 0;
}

void CDecFlac::NoteTail(bool bAtEnd) {
  if (!bAtEnd) {
    if (m_nErrorsPending > 0) NoteLost(1, 0);  // the rest is beyond recovery
    return;
  }
  if (m_nTotalFrames <= m_nStreamPos) return;
  const uint64_t nMissing = m_nTotalFrames - m_nStreamPos;
  // Were the missing frames there, damaged, or was the file cut? Frames need bytes: a rest far
  // smaller than they would take at the stream's own rate is a cut.
  struct stat info {};
  const uint64_t nFileSize =
      fstat(fileno(m_pFile), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  const uint64_t nRest = nFileSize > m_nFramesEndByte ? nFileSize - m_nFramesEndByte : 0;
  const double fBytesPerFrame =
      m_nStreamPos > 0 ? static_cast<double>(m_nFramesEndByte) / static_cast<double>(m_nStreamPos)
                       : 0.0;
  if (m_nErrorsPending > 0 &&
      static_cast<double>(nRest) >= 0.5 * fBytesPerFrame * static_cast<double>(nMissing)) {
    // Damage after the last frame that decoded: lost, and not made up for at the very end.
    const uint64_t nBlock = m_nFixedBlock ? m_nFixedBlock : 4096;
    NoteLost(static_cast<int64_t>((nMissing + nBlock - 1) / nBlock), 0);
    return;
  }
  NoteEndedEarly(static_cast<int64_t>(m_nStreamPos), static_cast<int64_t>(m_nTotalFrames));
}

void CDecFlac::EndStream() {
  const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(m_pDecoder);
  const bool bAtEnd = state == FLAC__STREAM_DECODER_END_OF_STREAM || m_bReadToEnd;
  NoteTail(bAtEnd);
  const bool bWhole = m_nTotalFrames == 0 || m_nDecodedFrames == m_nTotalFrames;
  // libFLAC compares the signature in finish(); it gives up checking after a seek by itself.
  const bool bSame = FLAC__stream_decoder_finish(m_pDecoder);
  // Picking the stream up again after damage moved decoding, as a seek does.
  if (m_bHasMd5 && !m_bSeeked && !m_bResynced && bAtEnd) {
    m_md5 = bSame && bWhole ? EMd5::kMatched : EMd5::kMismatch;
    m_damage.bMd5Mismatch = m_md5 == EMd5::kMismatch && bWhole;
  }
  Finish();
}

void CDecFlac::Run() {
  if (!m_bOpened) {
    Finish();
    return;
  }
  if (m_nState == STATE_FINISHED) return;
  int32_t nSpace = FreeFrames();
  if (nSpace <= 0) return;
  if (m_nSilence == 0) DecodeMore();
  if (m_nSilence == 0 && m_nPendingCount == 0) {
    EndStream();
    return;
  }
  if (m_nSilence > 0) {
    static const float kZeros[kBufferSamples] = {};
    const auto n = static_cast<int32_t>(
        std::min<uint64_t>({m_nSilence, static_cast<uint64_t>(nSpace), kBufferSamples}));
    WriteFrames(kZeros, kZeros, n);
    m_nSilence -= static_cast<uint64_t>(n);
    m_nDecodedFrames += static_cast<uint64_t>(n);
    nSpace -= n;
    if (m_nSilence > 0 || nSpace <= 0) return;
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
  m_nSilence = 0;
  m_bSeeked = true;
  // The frame the seek lands in is handed on (trimmed to nFrame) from inside the seek.
  const uint64_t nWasAt = m_nStreamPos;
  m_nStreamPos = nFrame;
  if (!FLAC__stream_decoder_seek_absolute(m_pDecoder, nFrame)) {
    // A failed seek leaves libFLAC needing a flush before it decodes again.
    if (FLAC__stream_decoder_get_state(m_pDecoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
      FLAC__stream_decoder_flush(m_pDecoder);
    m_nStreamPos = nWasAt;
    return false;
  }
  // libFLAC hands on the frame holding nFrame from nFrame on.
  m_nDecodedFrames = nFrame;
  m_nFramesWritten = static_cast<int64_t>(nFrame);
  m_nErrorsPending = 0;
  m_bCrcFailed = false;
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

int64_t CDecFlac::AudioBytes() {
  Open();
  if (!m_bOpened) return 0;
  if (!m_bNative) return OggAudioBytes(m_pFile);
  struct stat info {};
  if (fstat(fileno(m_pFile), &info) != 0) return 0;
  return std::max<int64_t>(0, static_cast<int64_t>(info.st_size) - m_nAudioStart);
}

std::string CDecFlac::LibraryVersion() {
  return FLAC__VERSION_STRING;
}

}  // namespace zdx
