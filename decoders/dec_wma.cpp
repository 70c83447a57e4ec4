/*
 * Decodes the first WMA stream of an ASF container to 16-bit-valued floats with FFmpeg, passing
 * over the same stdio handle twice. Open() sets up demuxer and decoder, lets CountPackets() read
 * through the packets for the byte and sample totals, then tears the setup down, rewinds and
 * builds it afresh. Run() writes owed silence and the current decoded frame, and asks DecodeMore()
 * for another when both are used up. m_nDecodedFrames is the clock of the timeline: TakeFrame()
 * advances it by decoded audio, FillGapBefore() by silence, and time stamps are measured against
 * it.
 */
#include "decoders/dec_wma.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "core/last_error.h"
#include "core/pcm.h"
#include "ffmpeg/av_stdio.h"
#include "formats/asf_header.h"
#include "formats/wma_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace zdx {
namespace {

constexpr int kIoBufferBytes = 32768;
// Packets examined in one pass before the pass gives up its turn.
constexpr int kPacketsPerPass = 64;

bool IsWmaCodec(AVCodecID id) {
  return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
         id == AV_CODEC_ID_WMALOSSLESS || id == AV_CODEC_ID_WMAVOICE;
}

// The demuxer must not reach anything beyond the file we hand it.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// Sample i of channel c of a decoded frame as a float of nominal range -1..1.
float SampleAt(const AVFrame* pFrame, int nChannels, int c, int i) {
  // Planar formats keep one plane per channel, packed ones interleave all channels in plane 0.
  // Sample 5 of channel 1 in stereo is thus index 5 of plane 1, or index 5 * 2 + 1 = 11 of plane
  // 0.
  const auto fmt = static_cast<AVSampleFormat>(pFrame->format);
  const bool bPlanar = av_sample_fmt_is_planar(fmt) != 0;
  const uint8_t* pPlane = pFrame->extended_data[bPlanar ? c : 0];
  const int k = bPlanar ? i : i * nChannels + c;
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_FLT:
      return reinterpret_cast<const float*>(pPlane)[k];
    case AV_SAMPLE_FMT_DBL:
      return static_cast<float>(reinterpret_cast<const double*>(pPlane)[k]);
    case AV_SAMPLE_FMT_S16:
      return static_cast<float>(reinterpret_cast<const int16_t*>(pPlane)[k]) * (1.0f / 32768.0f);
    case AV_SAMPLE_FMT_S32:
      return static_cast<float>(static_cast<double>(reinterpret_cast<const int32_t*>(pPlane)[k]) *
                                (1.0 / 2147483648.0));
    default:
      // Not reached from TakeFrame(), which turns such formats away through KnownSampleFormat()
      // first.
      return 0.0f;
  }
}

// One buffer long, which is why Run() caps each write of silence at kBufferSamples.
const float kSilence[kBufferSamples] = {};

// Must list the same formats as the switch in SampleAt(): one accepted here but not handled there
// would play as silence.
bool KnownSampleFormat(int nFormat) {
  switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(nFormat))) {
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
      return true;
    default:
      return false;
  }
}

}  // namespace

CDecWma::~CDecWma() {
  Close();
}

// Works on a half-built setup and when called twice, since FFmpeg's free functions accept null and
// clear the pointer. m_pFile stays open for the second OpenStream(). The demuxer goes before m_pIo
// because it reads through it, and with custom I/O it leaves m_pIo to us. The buffer is freed
// through the context, as libavformat may have replaced the one first allocated.
void CDecWma::Close() {
  av_frame_free(&m_pFrame);
  av_packet_free(&m_pPacket);
  avcodec_free_context(&m_pCodec);
  avformat_close_input(&m_pFormat);
  if (m_pIo) {
    av_freep(&m_pIo->buffer);
    avio_context_free(&m_pIo);
  }
}

// Asks for the WMA 1 and 2 decoders alone; a missing decoder for another WMA codec shows up in
// OpenStream() as kWmaInit.
bool CDecWma::IsAvailable() {
  return av_find_input_format("asf") && avcodec_find_decoder(AV_CODEC_ID_WMAV1) &&
         avcodec_find_decoder(AV_CODEC_ID_WMAV2);
}

int CDecWma::ReadPacket(void* pOpaque, uint8_t* pBuf, int nSize) {
  auto* pSelf = static_cast<CDecWma*>(pOpaque);
  const size_t n = std::fread(pBuf, 1, static_cast<size_t>(nSize), pSelf->m_pFile);
  // A short read is passed on as it is. Error or end is reported once nothing was read, so the
  // last bytes before either are not lost.
  if (n > 0) return static_cast<int>(n);
  return std::ferror(pSelf->m_pFile) ? AVERROR(EIO) : AVERROR_EOF;
}

int64_t CDecWma::SeekFile(void* pOpaque, int64_t nOffset, int nWhence) {
  return AvSeekStdio(static_cast<CDecWma*>(pOpaque)->m_pFile, nOffset, nWhence);
}

bool CDecWma::Open() {
  bool bAnswer = false;
  if (!BeginOpen(EError::kWmaInit, bAnswer)) return bAnswer;
  EError code = OpenStream();
  int32_t nCountedMs = 0;
  if (code == EError::kOk) {
    nCountedMs = CountPackets();
    Close();
    // The new I/O context starts counting at offset 0, so the file has to stand there too; the
    // counting pass left it elsewhere.
    code = std::fseek(m_pFile, 0, SEEK_SET) == 0 ? OpenStream() : EError::kInputFile;
  }
  // Comes after the second OpenStream(), which sets m_nDurationMs from the container again.
  // m_nPromisedMs keeps the container's figure for EndOfFile().
  if (nCountedMs > 0) m_nDurationMs = nCountedMs;
  if (code != EError::kOk) {
    Close();
    SetLastErrorCode(code);
    return false;
  }
  m_bOpened = true;
  SetLastErrorCode(EError::kOk);
  return true;
}

// Returns at the first failure without undoing what is already built; Open() calls Close() for
// that.
EError CDecWma::OpenStream() {
  const AVInputFormat* pAsf = av_find_input_format("asf");
  if (!pAsf) return EError::kWmaInit;

  auto* pBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!pBuffer) return EError::kWmaInit;
  m_pIo = avio_alloc_context(pBuffer, kIoBufferBytes, 0, this, &ReadPacket, nullptr, &SeekFile);
  // Without a context nothing else owns the buffer, so it is freed here; from then on Close()
  // reaches it through m_pIo.
  if (!m_pIo) {
    av_free(pBuffer);
    return EError::kWmaInit;
  }
  m_pFormat = avformat_alloc_context();
  if (!m_pFormat) return EError::kWmaInit;
  m_pFormat->pb = m_pIo;
  m_pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
  m_pFormat->io_open = &RefuseNestedOpen;
  // Heap copies, because the format context frees these strings itself.
  m_pFormat->format_whitelist = av_strdup("asf");
  m_pFormat->protocol_whitelist = av_strdup("none");
  if (avformat_open_input(&m_pFormat, nullptr, pAsf, nullptr) < 0)
    return EError::kInvalidHeader;  // frees m_pFormat
  if (avformat_find_stream_info(m_pFormat, nullptr) < 0) return EError::kInvalidHeader;

  m_nStream = -1;
  for (unsigned i = 0; i < m_pFormat->nb_streams; ++i) {
    const AVCodecParameters* pPar = m_pFormat->streams[i]->codecpar;
    if (pPar->codec_type == AVMEDIA_TYPE_AUDIO && IsWmaCodec(pPar->codec_id)) {
      m_nStream = static_cast<int>(i);
      break;
    }
  }
  if (m_nStream < 0) return EError::kInvalidHeader;
  const AVStream* pStream = m_pFormat->streams[m_nStream];

  const AVCodec* pDecoder = avcodec_find_decoder(pStream->codecpar->codec_id);
  if (!pDecoder) return EError::kWmaInit;
  m_pCodec = avcodec_alloc_context3(pDecoder);
  m_pPacket = av_packet_alloc();
  m_pFrame = av_frame_alloc();
  if (!m_pCodec || !m_pPacket || !m_pFrame) return EError::kWmaInit;
  if (avcodec_parameters_to_context(m_pCodec, pStream->codecpar) < 0) return EError::kWmaInit;
  if (avcodec_open2(m_pCodec, pDecoder, nullptr) < 0) return EError::kWmaInit;

  const int nChannels = m_pCodec->ch_layout.nb_channels;
  const int nRate = m_pCodec->sample_rate;
  // The channel count must fit the 16-bit field of m_wfx, and the rate is a divisor in the later
  // time calculations.
  if (nChannels < 1 || nChannels > UINT16_MAX || nRate < 1) return EError::kInvalidHeader;
  m_nSourceChannels = nChannels;
  m_wfx = PcmFormat(nChannels, nRate, 16);
  m_wfx.cbSize = 0;

  // The demuxer takes the stream's length from the file's play duration (less the preroll).
  m_nDurationMs = 0;
  if (pStream->duration != AV_NOPTS_VALUE && pStream->duration > 0) {
    const int64_t nMs = av_rescale_q(pStream->duration, pStream->time_base, AVRational{1, 1000});
    m_nDurationMs = static_cast<int32_t>(std::clamp<int64_t>(nMs, 0, INT32_MAX));
  }
  m_nPromisedMs = m_nDurationMs;
  m_nPositionMs = 0;
  m_nPcmCount = m_nPcmPos = 0;
  AsfFileProperties properties;
  struct stat info {};
  // A broadcast header carries no valid size, so it cannot prove a cut. If the properties or the
  // file size cannot be had, m_bCutShort stays as it was.
  if (ReadAsfFileProperties(m_pFile, &properties) && !properties.bBroadcast &&
      fstat(fileno(m_pFile), &info) == 0)
    m_bCutShort = static_cast<uint64_t>(info.st_size) < properties.nDataEnd;
  return EError::kOk;
}

// Leaves the demuxer used up, hence the fresh setup in Open(). Bytes are summed for all WMA
// codecs, samples count for versions 1 and 2. A good read does not clear nFailures, so this pass
// stops after kMaxReadFailures failed reads in total.
int32_t CDecWma::CountPackets() {
  const AVCodecParameters* pPar = m_pFormat->streams[m_nStream]->codecpar;
  SWmaFrameCounter counter;
  const int nVersion = pPar->codec_id == AV_CODEC_ID_WMAV1   ? 1
                       : pPar->codec_id == AV_CODEC_ID_WMAV2 ? 2
                                                             : 0;
  const bool bCount = counter.Begin(nVersion, pPar->sample_rate, pPar->extradata,
                                    static_cast<size_t>(std::max(pPar->extradata_size, 0)));
  int64_t nSamples = 0;
  m_nAudioBytes = 0;
  for (int nFailures = 0; nFailures < kMaxReadFailures;) {
    const int nRead = av_read_frame(m_pFormat, m_pPacket);
    if (nRead == AVERROR_EOF) break;
    if (nRead < 0) {
      ++nFailures;
      continue;
    }
    if (m_pPacket->stream_index == m_nStream && m_pPacket->size > 0) {
      m_nAudioBytes += m_pPacket->size;
      nSamples += counter.SamplesOf(m_pPacket->data, static_cast<size_t>(m_pPacket->size));
    }
    av_packet_unref(m_pPacket);
  }
  if (!bCount || nSamples <= 0) return 0;
  // 441000 samples at 44100 Hz give 10000 ms; the product is formed in 64 bits and the result
  // capped.
  return static_cast<int32_t>(std::min<int64_t>(nSamples * 1000 / pPar->sample_rate, INT32_MAX));
}

// Overwrites m_left/m_right, so the previous frame must have been written out; Run() sees to that.
// An empty frame leaves m_nPcmCount at 0 and DecodeMore() carries on.
bool CDecWma::TakeFrame() {
  const AVFrame* pFrame = m_pFrame;
  if (pFrame->ch_layout.nb_channels != m_nSourceChannels ||
      pFrame->sample_rate != static_cast<int>(m_wfx.nSamplesPerSec) ||
      !KnownSampleFormat(pFrame->format))
    return false;
  const int n = std::max(pFrame->nb_samples, 0);
  // Has to run before the counters below change: it compares the time stamp with the frames before
  // this one and needs the number of packets refused since the last frame.
  FillGapBefore(pFrame);
  if (static_cast<size_t>(n) > m_left.size()) {
    m_left.resize(static_cast<size_t>(n));
    m_right.resize(static_cast<size_t>(n));
  }
  const bool bStereo = m_nSourceChannels >= 2;
  // Delivered as 16-bit PCM: the same values a 16-bit reader of this file would see.
  for (int i = 0; i < n; ++i) {
    m_left[static_cast<size_t>(i)] =
        FloatToPcm16(SampleAt(pFrame, m_nSourceChannels, 0, i)) * (1.0f / 32768.0f);
    if (bStereo)
      m_right[static_cast<size_t>(i)] =
          FloatToPcm16(SampleAt(pFrame, m_nSourceChannels, 1, i)) * (1.0f / 32768.0f);
  }
  m_nPcmCount = n;
  m_nPcmPos = 0;
  m_nErrorsSinceFrame = 0;
  m_nDecodedFrames += n;
  m_nPositionMs = static_cast<int32_t>(
      std::min<int64_t>(m_nDecodedFrames * 1000 / m_wfx.nSamplesPerSec, INT32_MAX));
  return true;
}

void CDecWma::FillGapBefore(const AVFrame* pFrame) {
  const int n = pFrame->nb_samples;
  if (n <= 0) return;
  m_nFrameQuantum = m_nFrameQuantum > 0 ? std::min(m_nFrameQuantum, n) : n;
  const int64_t nPts = pFrame->best_effort_timestamp;
  if (nPts == AV_NOPTS_VALUE) return;
  // The first stamp seen becomes the origin, so a stream that starts at a later time gets no
  // silence in front.
  if (m_nFirstPts == INT64_MIN) {
    m_nFirstPts = nPts;
    return;
  }
  const AVRational timeBase = m_pFormat->streams[m_nStream]->time_base;
  const int64_t nAt = av_rescale_q(nPts - m_nFirstPts, timeBase,
                                   AVRational{1, static_cast<int>(m_wfx.nSamplesPerSec)});
  const int64_t nMissing = nAt - m_nDecodedFrames;
  // Time stamps are coarse (milliseconds in ASF): only whole lost frames count.
  const int64_t nFrames = (nMissing + m_nFrameQuantum / 2) / m_nFrameQuantum;
  // Overlapping stamps give no positive count and are left alone. Without a known duration there
  // is no limit for the silence, so none is added.
  if (nFrames <= 0 || m_nDurationMs <= 0) return;
  const int64_t nEnd = int64_t{m_nDurationMs} * m_wfx.nSamplesPerSec / 1000;
  // Keeps room for the frame itself: with nEnd 441000, 430000 decoded and n 2048, at most 8952
  // silent frames fit. A wildly wrong stamp therefore cannot stretch the output past the end.
  const int64_t nFill = std::min(nFrames * m_nFrameQuantum, nEnd - m_nDecodedFrames - n);
  if (nFill <= 0) return;
  // Packets the decoder refused were counted then; the rest the demuxer dropped unseen.
  NoteLost(std::max<int64_t>(0, nFrames - m_nErrorsSinceFrame), nFill);
  // Owed silence counts as decoded at once, though Run() writes it later; otherwise the next
  // frame's stamp would show the same gap again.
  m_nSilence += nFill;
  m_nDecodedFrames += nFill;
}

void CDecWma::NoteRefused() {
  // The length is still unknown, hence 0; FillGapBefore() reports it when the next frame's stamp
  // reveals the gap.
  NoteLost(1, 0);
  ++m_nErrorsSinceFrame;
}

void CDecWma::EndOfFile() {
  if (!m_bCutShort || m_bEndNoted) return;
  m_bEndNoted = true;
  const int64_t nPromised = int64_t{m_nPromisedMs} * m_wfx.nSamplesPerSec / 1000;
  // The promise is kept at least one frame above what was decoded, since the play duration may be
  // 0 or rounded below it.
  NoteEndedEarly(m_nDecodedFrames, std::max<int64_t>(nPromised, m_nDecodedFrames + 1));
}

int CDecWma::ReadContainerPacket(AVPacket* pPacket) {
  return av_read_frame(m_pFormat, pPacket);
}

// Takes frames out of the decoder until it asks for input and only then sends a packet, so a
// refused packet is not merely a full decoder.
CDecWma::Refill CDecWma::DecodeMore() {
  for (int nPackets = 0; nPackets < kPacketsPerPass;) {
    const int nGot = avcodec_receive_frame(m_pCodec, m_pFrame);
    if (nGot == 0) {
      const bool bTaken = TakeFrame();
      av_frame_unref(m_pFrame);
      if (!bTaken) return Refill::kEnd;  // a stream whose layout changes ends here
      if (m_nPcmCount > 0) return Refill::kData;
      continue;
    }
    if (nGot == AVERROR_EOF) {
      EndOfFile();
      return Refill::kEnd;
    }
    if (nGot != AVERROR(EAGAIN)) {
      // A damaged packet: dropped, and decoding picks up again with the next one.
      NoteRefused();
      // An accepted packet clears this count, so it stops a decoder that repeats errors without
      // taking input; those rounds do not advance nPackets.
      if (++m_nDecodeErrors >= kMaxDecodeErrors) return Refill::kEnd;
      continue;
    }
    // Nothing is left to send, so a decoder that still wants input has finished.
    if (m_bFlushing) {
      EndOfFile();
      return Refill::kEnd;
    }

    const int nRead = ReadContainerPacket(m_pPacket);
    if (nRead == AVERROR_EOF) {
      m_bFlushing = true;
      // The null packet starts draining: the decoder hands out the frames it still holds, then
      // answers AVERROR_EOF.
      avcodec_send_packet(m_pCodec, nullptr);
      continue;
    }
    if (nRead < 0) {
      // A failing read is tried again in the next pass, but not for ever.
      if (++m_nReadFailures >= kMaxReadFailures) {
        SetLastErrorCode(EError::kWmaInit);
        return Refill::kEnd;
      }
      return Refill::kNothingYet;
    }
    m_nReadFailures = 0;
    // Packets of other streams count too, so a pass ends even if none belongs to the audio.
    ++nPackets;
    if (m_pPacket->stream_index == m_nStream) {
      // A damaged packet is dropped; the decoder picks up again at the next one.
      if (avcodec_send_packet(m_pCodec, m_pPacket) == 0)
        m_nDecodeErrors = 0;
      else
        NoteRefused();
    }
    av_packet_unref(m_pPacket);
  }
  return Refill::kNothingYet;
}

void CDecWma::Run() {
  if (!m_bOpened || !m_pOut0) {
    Finish();
    return;
  }
  int32_t nSpace = FreeFrames();
  if (nSpace <= 0) return;
  // Decoding waits until silence and frame are both written, because TakeFrame() reuses the
  // buffers.
  if (m_nSilence == 0 && m_nPcmPos >= m_nPcmCount) {
    const Refill result = DecodeMore();
    if (result == Refill::kEnd) {
      Finish();
      return;
    }
    if (result == Refill::kNothingYet) return;
  }
  if (m_nSilence > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>({nSpace, m_nSilence, kBufferSamples}));
    WriteFrames(kSilence, kSilence, n);
    m_nSilence -= n;
    nSpace -= n;
  }
  // What does not fit stays for the next call: of 2048 frames with room for 1500, 548 follow
  // later. Silence may have used up the space, leaving 0 here.
  const int32_t n = std::min(nSpace, m_nPcmCount - m_nPcmPos);
  if (n <= 0) return;
  const size_t nAt = static_cast<size_t>(m_nPcmPos);
  WriteFrames(m_left.data() + nAt, m_pOut1 ? m_right.data() + nAt : nullptr, n);
  m_nPcmPos += n;
}

// Follows decoding, so it runs slightly ahead of the samples written. The product needs 64 bits:
// in 32 it would overflow after about six hours of audio.
int32_t CDecWma::GetProgress() {
  if (m_nDurationMs <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(100, int64_t{m_nPositionMs} * 100 / m_nDurationMs));
}

int64_t CDecWma::AudioBytes() {
  // Opens first, so it can be asked before an explicit Open(); a failed open gives 0.
  Open();
  return m_bOpened ? m_nAudioBytes : 0;
}

int32_t CDecWma::GetDuration() {
  Open();
  return m_bOpened ? m_nDurationMs : 0;
}

}  // namespace zdx
