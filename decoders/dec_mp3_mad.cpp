#include "decoders/dec_mp3_mad.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/last_error.h"
#include "formats/mp3_header_info.h"
#include "formats/mpeg_audio.h"

namespace zdx {
namespace {

// Every value is an exact 16-bit step, so an integer encoder downstream gets back exactly the
// 16-bit sample.
inline float SampleToFloat(int16_t v) {
  return static_cast<float>(v) * 0.000030517578125f;
}

void ConvertChannel(const mad_fixed_t* pSrc, float* pDst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) pDst[i] = SampleToFloat(Mp3SampleTo16(pSrc[i]));
}

void ConvertChannel(const int16_t* pSrc, float* pDst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) pDst[i] = SampleToFloat(pSrc[i]);
}

// Errors met before a frame header was read whole: the bytes are not a frame. The other
// recoverable errors come from a frame whose header is sound and whose length is known.
bool IsHeaderError(mad_error error) {
  return error == MAD_ERROR_LOSTSYNC || error == MAD_ERROR_BADLAYER ||
         error == MAD_ERROR_BADBITRATE || error == MAD_ERROR_BADSAMPLERATE ||
         error == MAD_ERROR_BADEMPHASIS;
}

int32_t SamplesPerFrame(const mad_header& header) {
  return 32 * static_cast<int32_t>(MAD_NSBSAMPLES(&header));
}

const float kSilence[CDecMp3Mad::kMaxFrameSamples] = {};

}  // namespace

CDecMp3Mad::CDecMp3Mad(const char* pszPath)
    : CDecoder(pszPath), m_pInput(std::make_unique<uint8_t[]>(kMp3InputBytes + MAD_BUFFER_GUARD)) {
  mad_stream_init(&m_stream);
  mad_frame_init(&m_frame);
  mad_synth_init(&m_synth);
}

CDecMp3Mad::~CDecMp3Mad() {
  m_pParallel.reset();  // its threads read the file, which the base closes
  mad_synth_finish(&m_synth);
  mad_frame_finish(&m_frame);
  mad_stream_finish(&m_stream);
}

bool CDecMp3Mad::Open() {
  bool bAnswer = false;
  if (!BeginOpen(EError::kInvalidHeader, bAnswer)) return bAnswer;

  CMp3HeaderInfo info(m_pFile);
  if (!info.Scan()) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  m_wfx = info.m_wfx;
  m_nFileSize = info.m_nFileSize;
  const Mp3InfoTag& tag = info.m_infoTag;
  if (info.m_bInfoTag && m_wfx.nSamplesPerSec > 0) {
    // What comes out is what the encoder was given, or else every frame after the tag's.
    int64_t nSamples = tag.EncodedSamples();
    if (nSamples < 0 && tag.nFrames > 0) nSamples = int64_t{tag.nFrames} * tag.nSamplesPerFrame;
    // A count the file's bytes cannot hold (under 1 kbit/s) is a broken tag: the frames are
    // walked instead.
    const int64_t nMostSamples = m_nFileSize * 8 * m_wfx.nSamplesPerSec / 1000;
    if (nSamples >= 0 && nSamples <= nMostSamples) {
      m_nDurationMs = static_cast<int32_t>(
          std::min<int64_t>(nSamples * 1000 / m_wfx.nSamplesPerSec, INT32_MAX));
      m_bDurationKnown = true;
    }
  }
  if (info.m_bInfoTag && tag.nBytes > 0 && tag.nFrames > 0 && m_wfx.nSamplesPerSec > 0) {
    // The tag frame counts in the bytes, so it counts in the time too.
    const double fSeconds = static_cast<double>(tag.nFrames + 1) * tag.nSamplesPerFrame /
                            static_cast<double>(m_wfx.nSamplesPerSec);
    m_nTagBytes = tag.nBytes;
    m_nTagBitrate = static_cast<int32_t>(
        std::lround(std::min(static_cast<double>(tag.nBytes) * 8.0 / fSeconds / 1000.0, 1.0e6)));
  }
  // The scan left the file where the audio starts: past any ID3v2 tag, whose contents libmad
  // could otherwise mistake for frames.
  m_reader.Attach(m_pFile);
  m_nWindowOffset = info.m_nAudioOffset;
  m_nAudioOffset = info.m_nAudioOffset;
  m_nHeaderOffset = info.m_nHeaderOffset;
  m_bOpened = true;
  SetLastErrorCode(EError::kOk);
  return true;
}

const SMp3Frames& CDecMp3Mad::Frames() {
  if (!m_pFrames) {
    m_pFrames = std::make_unique<SMp3Frames>();
    if (m_bOpened) *m_pFrames = WalkMp3Frames(fileno(m_pFile), m_nHeaderOffset, m_nFileSize);
  }
  return *m_pFrames;
}

bool CDecMp3Mad::LooksWhole() {
  if (!m_bOpened || m_nHeaderOffset != m_nAudioOffset) return false;
  const SMp3Frames& frames = Frames();
  if (!frames.bClean) return false;
  // The Info frame counts the frames after itself.
  return !frames.bInfoTag || frames.tag.nFrames < 0 || frames.tag.nFrames + 1 == frames.Frames();
}

std::unique_ptr<CMp3ParallelDecode> CDecMp3Mad::StartParallel() {
  if (!CMp3ParallelDecode::Wanted()) return nullptr;
  // Junk in front of the first frame is no clean chain either.
  if (m_nHeaderOffset != m_nAudioOffset) return nullptr;
  return CMp3ParallelDecode::Start(fileno(m_pFile), Frames());
}

bool CDecMp3Mad::Refill() {
  size_t nKept = 0;
  if (m_bBuffered && m_stream.next_frame) {
    nKept = static_cast<size_t>(m_stream.bufend - m_stream.next_frame);
    m_nWindowOffset = FileOffset(m_stream.next_frame);
    std::memmove(m_pInput.get(), m_stream.next_frame, nKept);
  }
  if (nKept >= kMp3InputBytes) return false;  // no frame is that long: the stream cannot go on
  size_t n = m_reader.Read(m_pInput.get() + nKept, 1, kMp3InputBytes - nKept);
  if (n == 0) return false;
  if (m_reader.AtEnd()) {
    // libmad needs MAD_BUFFER_GUARD bytes behind a frame to decode it; at the end of the file
    // zeros stand in for the next frame's start, so the last frame is decoded too.
    std::memset(m_pInput.get() + nKept + n, 0, MAD_BUFFER_GUARD);
    n += MAD_BUFFER_GUARD;
  }
  mad_stream_buffer(&m_stream, m_pInput.get(), nKept + n);
  m_stream.error = MAD_ERROR_NONE;
  m_bBuffered = true;
  return true;
}

bool CDecMp3Mad::DecodeNextFrame() {
  if (!m_bParallelTried) {
    m_bParallelTried = true;
    // The threads decode up to about half a minute ahead: a short selection (a preview) would pay
    // for audio it never uses.
    constexpr int32_t kParallelMinReadMs = 30000;
    if (m_nReadEndMs == 0 || m_nReadEndMs > kParallelMinReadMs) m_pParallel = StartParallel();
    if (m_pParallel) m_nParallelPos = m_nAudioOffset;
  }
  while (m_pParallel) {
    Mp3PcmFrame frame;
    const CMp3ParallelDecode::ENext next = m_pParallel->Next(&frame);
    if (next == CMp3ParallelDecode::ENext::kFrame) {
      m_nParallelPos = m_pParallel->Position();
      if (TakeParallelFrame(frame)) return true;
      continue;
    }
    m_pParallel.reset();
    if (next == CMp3ParallelDecode::ENext::kEnd) return false;
    return ResumeSequentially();
  }
  for (;;) {
    if (!m_bBuffered || m_stream.error == MAD_ERROR_BUFLEN) {
      if (!Refill()) return false;
    }
    const bool bDecoded = mad_frame_decode(&m_frame, &m_stream) == 0;
    const mad_error error = m_stream.error;
    if (!bDecoded && error == MAD_ERROR_BUFLEN) continue;
    // Damaged data is stepped over; anything else ends the stream.
    if (!bDecoded && !MAD_RECOVERABLE(error)) return false;
    if (bDecoded || !IsHeaderError(error)) {
      // A frame whose header is sound, decodable or not: it may be an encoder's tag.
      const int64_t nStart = FileOffset(m_stream.this_frame);
      const int64_t nEnd = FileOffset(m_stream.next_frame);
      const ptrdiff_t nBytes = std::min(m_stream.next_frame, m_stream.bufend) - m_stream.this_frame;
      Mp3InfoTag tag;
      if (nBytes > 0 && ParseMp3InfoTag(m_stream.this_frame, static_cast<size_t>(nBytes), &tag)) {
        AccountFrame(nStart, nEnd, 0, EFrame::kTag);
        BeginTaggedStream(tag);
        continue;
      }
      if (bDecoded) {
        mad_synth_frame(&m_synth, &m_frame);
        if (m_nFrameSamples == 0)
          m_nFrameSamples = std::min<int32_t>(m_synth.pcm.length, kMaxFrameSamples);
        AccountFrame(nStart, nEnd, m_synth.pcm.length, EFrame::kDecoded);
        QueueSynthesisedFrame();
        return true;
      }
      if (m_frame.header.samplerate == m_wfx.nSamplesPerSec) {
        // A frame of this stream whose body is damaged: its own length of silence.
        AccountFrame(nStart, nEnd, SamplesPerFrame(m_frame.header), EFrame::kLost);
      }
    } else if (error == MAD_ERROR_LOSTSYNC) {
      SkipTagAt(m_stream.this_frame);
    }
  }
}

void CDecMp3Mad::AccountFrame(int64_t nStart, int64_t nEnd, int32_t nSamples, EFrame kind) {
  // Nothing is filled in before the stream starts.
  if (m_nAccountedEnd < 0 && kind == EFrame::kLost) return;
  if (m_nAccountedEnd >= 0 && nStart > m_nAccountedEnd && m_fFrameBytes > 0.0) {
    // Bytes nobody could decode between two frames held about this many frames.
    const int64_t nLost =
        std::llround(static_cast<double>(nStart - m_nAccountedEnd) / m_fFrameBytes);
    const int64_t nSilence = KeptOf(nLost * m_nFrameSamples);
    NoteLost(nLost, nSilence);
    m_nSilence += nSilence;
    if (m_nTagFramesLeft > 0) m_nTagFramesLeft = std::max<int64_t>(0, m_nTagFramesLeft - nLost);
  }
  if (kind != EFrame::kTag && m_nTagFramesLeft > 0) --m_nTagFramesLeft;
  if (kind == EFrame::kDecoded) {
    ++m_nFramesDecoded;
    m_fFrameBytes += (static_cast<double>(nEnd - nStart) - m_fFrameBytes) /
                     static_cast<double>(m_nFramesDecoded);
  } else if (kind == EFrame::kLost) {
    const int64_t nSilence = KeptOf(std::min(nSamples, kMaxFrameSamples));
    NoteLost(1, nSilence);
    m_nSilence += nSilence;
  }
  m_nAccountedEnd = std::max(m_nAccountedEnd, nEnd);
}

void CDecMp3Mad::BeginTaggedStream(const Mp3InfoTag& tag) {
  m_nCutFront = 0;
  m_nKeep = -1;
  m_nCutBack = 0;
  m_nTagFramesLeft = tag.nFrames;
  if (!tag.bEncoderGap) return;  // a plain Xing/Info frame: only the frame itself is no audio
  m_nCutFront = tag.nEncoderDelay + kMp3DecoderDelay;
  const int64_t nEncoded = tag.EncodedSamples();
  if (nEncoded < 0) return;  // the end is not known: only the start is cut
  m_nKeep = nEncoded;
  // The synthesis delay moved the last samples into the padding; the rest of it goes.
  m_nCutBack = std::max<int64_t>(0, tag.nPadding - kMp3DecoderDelay);
}

void CDecMp3Mad::NextSpan(int64_t n, int64_t* pCut, int64_t* pKeep) {
  int64_t nCut = std::min(n, m_nCutFront);
  m_nCutFront -= nCut;
  if (m_nCutFront == 0 && m_nKeep == 0) {
    const int64_t nBack = std::min(n - nCut, m_nCutBack);
    m_nCutBack -= nBack;
    nCut += nBack;
    // Frames beyond the padding (a stream longer than its tag said) go out again.
    if (m_nCutBack == 0) m_nKeep = -1;
  }
  int64_t nKeep = n - nCut;
  if (m_nKeep >= 0) {
    nKeep = std::min(nKeep, m_nKeep);
    m_nKeep -= nKeep;
  }
  *pCut = nCut;
  *pKeep = nKeep;
}

int64_t CDecMp3Mad::KeptOf(int64_t n) {
  int64_t nKept = 0;
  while (n > 0) {
    int64_t nCut = 0, nKeep = 0;
    NextSpan(n, &nCut, &nKeep);
    nKept += nKeep;
    n -= nCut + nKeep;
  }
  return nKept;
}

void CDecMp3Mad::SkipTagAt(const unsigned char* p) {
  const ptrdiff_t nHave = m_stream.bufend - p;
  int64_t nTag = 0;
  if (nHave >= static_cast<ptrdiff_t>(kId3v2HeaderBytes)) nTag = Id3v2TagBytes(p);
  if (nTag == 0 && nHave >= 3 && std::memcmp(p, "TAG", 3) == 0) nTag = kId3v1Bytes;
  if (nTag == 0) return;
  mad_stream_skip(&m_stream, static_cast<unsigned long>(nTag));
  // The tag is no lost audio.
  if (m_nAccountedEnd >= 0 && FileOffset(p) <= m_nAccountedEnd)
    m_nAccountedEnd = FileOffset(p) + nTag;
}

bool CDecMp3Mad::TakeParallelFrame(const Mp3PcmFrame& frame) {
  if (frame.bTag) {
    AccountFrame(frame.nStart, frame.nEnd, 0, EFrame::kTag);
    BeginTaggedStream(m_pParallel->Tag());
    return false;
  }
  if (m_nFrameSamples == 0) m_nFrameSamples = std::min(frame.nLength, kMaxFrameSamples);
  AccountFrame(frame.nStart, frame.nEnd, frame.nLength, EFrame::kDecoded);
  QueueFrame(frame.pLeft, frame.pRight, frame.nLength);
  m_nParallelOut += m_nQueued;
  return true;
}

bool CDecMp3Mad::ResumeSequentially() {
  m_nParallelPos = -1;
  mad_synth_finish(&m_synth);
  mad_frame_finish(&m_frame);
  mad_stream_finish(&m_stream);
  mad_stream_init(&m_stream);
  mad_frame_init(&m_frame);
  mad_synth_init(&m_synth);
  m_bBuffered = false;
  if (fseeko(m_pFile, static_cast<off_t>(m_nAudioOffset), SEEK_SET) != 0) return false;
  m_reader.Attach(m_pFile);
  m_nWindowOffset = m_nAudioOffset;
  m_nAccountedEnd = -1;
  m_nFrameSamples = 0;
  m_fFrameBytes = 0.0;
  m_nFramesDecoded = 0;
  m_nSilence = 0;
  m_nQueued = m_nQueuePos = 0;
  m_nCutFront = 0;
  m_nKeep = -1;
  m_nCutBack = 0;
  m_nTagFramesLeft = -1;
  // Everything written so far came out of runs that decoded whole, the same as here.
  int64_t nSkip = m_nParallelOut;
  while (nSkip > 0) {
    if (m_nSilence > 0) {
      const int64_t n = std::min(nSkip, m_nSilence);
      m_nSilence -= n;
      nSkip -= n;
    } else if (m_nQueuePos < m_nQueued) {
      const int64_t n = std::min<int64_t>(nSkip, m_nQueued - m_nQueuePos);
      m_nQueuePos += static_cast<int32_t>(n);
      nSkip -= n;
    } else if (!DecodeNextFrame()) {
      return false;
    }
  }
  return true;
}

void CDecMp3Mad::QueueSynthesisedFrame() {
  const mad_pcm& pcm = m_synth.pcm;
  // The output format follows the first header; a later mono frame feeds both channels, a later
  // stereo frame of a mono decoder gives its left channel.
  QueueFrame(pcm.samples[0], pcm.samples[pcm.channels > 1 ? 1 : 0],
             std::min<int32_t>(pcm.length, kMaxFrameSamples));
}

template <typename T>
void CDecMp3Mad::QueueFrame(const T* pLeft, const T* pRight, int32_t n) {
  int32_t nAt = 0, nOut = 0;
  while (nAt < n) {
    int64_t nCut = 0, nKeep = 0;
    NextSpan(n - nAt, &nCut, &nKeep);
    nAt += static_cast<int32_t>(nCut);
    ConvertChannel(pLeft + nAt, m_queueLeft + nOut, static_cast<int32_t>(nKeep));
    if (m_pOut1) ConvertChannel(pRight + nAt, m_queueRight + nOut, static_cast<int32_t>(nKeep));
    nAt += static_cast<int32_t>(nKeep);
    nOut += static_cast<int32_t>(nKeep);
  }
  m_nQueued = nOut;
  m_nQueuePos = 0;
}

void CDecMp3Mad::Run() {
  if (!m_bOpened) {
    Finish();
    return;
  }
  // Frames are decoded until the outputs are full, so a pass moves everything that fits.
  int32_t nSpace = FreeFrames();
  while (nSpace > 0) {
    int32_t n = 0;
    if (m_nSilence > 0) {
      n = static_cast<int32_t>(std::min<int64_t>({nSpace, m_nSilence, kMaxFrameSamples}));
      WriteFrames(kSilence, kSilence, n);
      m_nSilence -= n;
    } else if (m_nQueuePos < m_nQueued) {
      n = std::min(nSpace, m_nQueued - m_nQueuePos);
      WriteFrames(m_queueLeft + m_nQueuePos, m_queueRight + m_nQueuePos, n);
      m_nQueuePos += n;
    } else if (m_bEnded || !DecodeNextFrame()) {
      if (!m_bEnded) NoteStreamEnd();
      m_bEnded = true;
      Finish();
      return;
    }
    nSpace -= n;
  }
}

void CDecMp3Mad::NoteStreamEnd() {
  const int64_t nFrom = std::max(m_nAccountedEnd, m_nAudioOffset);
  int64_t nRest = m_nFileSize - nFrom;
  uint8_t head[8] = {};
  const size_t nHead = nRest > 0 ? static_cast<size_t>(std::min<int64_t>(nRest, sizeof head)) : 0;
  if (nHead > 0 &&
      pread(fileno(m_pFile), head, nHead, static_cast<off_t>(nFrom)) != static_cast<ssize_t>(nHead))
    return;
  // Tags that may close a file are no audio.
  if ((nRest == static_cast<int64_t>(kId3v1Bytes) && std::memcmp(head, "TAG", 3) == 0) ||
      (nHead >= 8 && std::memcmp(head, "APETAGEX", 8) == 0) ||
      (nHead >= 3 && std::memcmp(head, "ID3", 3) == 0))
    nRest = 0;
  bool bCut = false;
  if (nHead >= 4) {
    const uint32_t h = MpegHeaderAt(head);
    bCut = IsMpegHeader(h) && MpegSampleRate(h) == static_cast<int32_t>(m_wfx.nSamplesPerSec) &&
           nRest < MpegFrameBytes(h);
  }
  // Damage after the last frame that decoded: those frames are lost, and not made up for, as
  // nothing after them shows how long the stream was. A few stray bytes are no frame.
  const int64_t nLost =
      m_fFrameBytes > 0.0 ? std::llround(static_cast<double>(nRest) / m_fFrameBytes) : 0;
  if (!bCut && nLost > 0) {
    NoteLost(nLost, 0);
    return;
  }
  if (m_nKeep > 0) {
    NoteEndedEarly(m_nFramesWritten, m_nFramesWritten + m_nKeep);
  } else if (m_nKeep < 0 && m_nTagFramesLeft > 0) {
    NoteEndedEarly(m_nFramesWritten, m_nFramesWritten + m_nTagFramesLeft * m_nFrameSamples);
  } else if (bCut) {
    NoteEndedEarly(m_nFramesWritten, 0);
  }
}

int32_t CDecMp3Mad::GetProgress() {
  if (!m_pFile || m_nFileSize <= 0) return 0;
  const int64_t nParallel = m_nParallelPos;
  const int64_t nPos = nParallel >= 0 ? nParallel : ftello(m_pFile);
  if (nPos <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(nPos * 100 / m_nFileSize, 100));
}

void CDecMp3Mad::MeasureByFrames() {
  m_bDurationKnown = true;
  const SMp3Frames& frames = Frames();
  if (frames.Frames() == 0 || m_wfx.nSamplesPerSec == 0) return;
  const int64_t nFrameSamples = MpegSamplesPerFrame(frames.nFirst);
  // A tag frame without a length is no audio; the decoder leaves it out.
  int64_t nSamples = frames.nSamples - (frames.bInfoTag ? nFrameSamples : 0);
  // The chain broke before the end of the file (damage, junk): the decoder goes on past it, and
  // the bytes there hold about as many samples per byte as the frames before.
  const int64_t nRest = BytesAfterFrames(fileno(m_pFile), frames.starts.back(), m_nFileSize);
  if (nRest > 0 && frames.nBytes > 0) {
    const int64_t nLost =
        std::llround(static_cast<double>(nRest) * static_cast<double>(frames.Frames()) /
                     static_cast<double>(frames.nBytes));
    nSamples += nLost * nFrameSamples;
  }
  m_nDurationMs = static_cast<int32_t>(
      std::min<int64_t>(std::max<int64_t>(nSamples, 0) * 1000 / m_wfx.nSamplesPerSec, INT32_MAX));
}

int32_t CDecMp3Mad::GetBitrate() {
  Open();
  if (!m_bOpened) return 0;
  if (m_nTagBitrate > 0) return m_nTagBitrate;
  return Frames().nBitrateKbps;
}

int64_t CDecMp3Mad::AudioBytes() {
  Open();
  if (!m_bOpened) return 0;
  return m_nTagBytes > 0 ? m_nTagBytes : Frames().nBytes;
}

int32_t CDecMp3Mad::GetDuration() {
  Open();
  if (!m_bOpened) return 0;
  if (!m_bDurationKnown) MeasureByFrames();
  return m_nDurationMs;
}

std::string CDecMp3Mad::LibraryVersion() {
  // "MPEG Audio Decoder 0.15.1 (beta)": the version is what follows the name.
  const std::string strText = mad_version;
  const size_t nDigit = strText.find_first_of("0123456789");
  return nDigit == std::string::npos ? strText : strText.substr(nDigit);
}

}  // namespace zdx
