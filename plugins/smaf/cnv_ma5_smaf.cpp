// CnvMA5SMAF.so: turns a 16-bit PCM WAV image into a SMAF file holding 4-bit Yamaha ADPCM, coded
// by libavcodec's adpcm_yamaha encoder and wrapped by libavformat's "mmf" muxer in memory.
//
// What that muxer cannot write is refused with a status code: PCM mode, a rate outside its table
// (4000, 8000, 11025, 22050, 44100 Hz), and a sequence longer than its gate-time field can hold.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "plugins/smaf/smaf_status.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace {

// CheckWave matches these exactly and nothing here resamples, so a 16000 Hz input is refused
// rather than converted.
constexpr int kSmafRates[] = {4000, 8000, 11025, 22050, 44100};
// The muxer's two-byte variable-length gate time stops here.
constexpr int64_t kMaxGateTime = 128 + 16383;
// Staging size between the muxer and MemoryFile, not a limit on the output: a full buffer is
// handed to MemoryFile::Write, which grows the vector.
constexpr int kIoBufferBytes = 16384;

// pData points into the caller's image and owns nothing, so a Wave is usable only while that image
// lives. nDataBytes need not be a whole number of sample frames.
struct Wave {
  int nChannels = 0;
  int nRate = 0;
  int nBits = 0;
  const uint8_t* pData = nullptr;
  size_t nDataBytes = 0;
};

// Parses the image; on failure leaves the status codes that say why and answers false.
bool ParseWave(const uint8_t* p, size_t n, Wave& wave, void* pStatus) {
  if (n < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
    smaf::AddStatus(pStatus, smaf::kNotWave);
    return false;
  }
  bool bFormat = false;
  // The loop condition keeps the chunk's id and size readable and nLeft from wrapping below zero.
  // Every break ends in kInvalidChunk, as does running out of chunks before "data".
  for (size_t nPos = 12; nPos + 8 <= n;) {
    const uint32_t nSize = zdx::LoadLe32(p + nPos + 4);
    const uint8_t* pBody = p + nPos + 8;
    const size_t nLeft = n - nPos - 8;
    if (std::memcmp(p + nPos, "fmt ", 4) == 0) {
      // The fields read below reach up to byte 16 of the body.
      if (nSize < 16 || nSize > nLeft) break;
      // Only format tag 1 passes; an extensible header is refused even when it carries plain PCM.
      if (zdx::LoadLe16(pBody) != 1) {
        smaf::AddStatus(pStatus, smaf::kInvalidFormat);
        return false;
      }
      wave.nChannels = zdx::LoadLe16(pBody + 2);
      // Clearing the top bit keeps the value within a non-negative int.
      wave.nRate = static_cast<int>(zdx::LoadLe32(pBody + 4) & 0x7FFFFFFF);
      wave.nBits = zdx::LoadLe16(pBody + 14);
      bFormat = true;
    } else if (std::memcmp(p + nPos, "data", 4) == 0) {
      // The format must come before the samples, because parsing stops at the first "data" chunk.
      if (!bFormat) break;
      wave.pData = pBody;
      wave.nDataBytes = nSize <= nLeft ? nSize : nLeft;  // a short image keeps what is there
      return true;
    }
    if (nSize > nLeft) break;
    nPos += 8 + size_t{nSize};
  }
  smaf::AddStatus(pStatus, smaf::kInvalidChunk);
  return false;
}

// Collects every failed property instead of stopping at the first, so a 24-bit file at 16000 Hz
// leaves both kInvalidBits and kInvalidRate.
bool CheckWave(const Wave& wave, void* pStatus) {
  bool bOk = true;
  if (wave.nChannels != 1 && wave.nChannels != 2) {
    smaf::AddStatus(pStatus, smaf::kNotMonoStereo);
    bOk = false;
  }
  if (wave.nBits == 8) {
    smaf::AddStatus(pStatus, smaf::kCannotConvert8Bit);
    bOk = false;
  } else if (wave.nBits != 16) {
    smaf::AddStatus(pStatus, smaf::kInvalidBits);
    bOk = false;
  }
  bool bRate = false;
  for (int nRate : kSmafRates) bRate = bRate || nRate == wave.nRate;
  if (!bRate) {
    smaf::AddStatus(pStatus, smaf::kInvalidRate);
    bOk = false;
  }
  return bOk;
}

// The SMAF file grows in memory; the muxer seeks back to fill in its sizes.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  size_t nPos = 0;

  static int Write(void* pOpaque, uint8_t* pBuf, int nSize) {
    auto* pSelf = static_cast<MemoryFile*>(pOpaque);
    const size_t n = static_cast<size_t>(nSize > 0 ? nSize : 0);
    // Grows only when the write passes the end: rewriting 4 bytes at offset 4 of a 100-byte file
    // leaves its size at 100. After a seek beyond the end, the resize fills the gap with zeros.
    if (pSelf->nPos + n > pSelf->bytes.size()) pSelf->bytes.resize(pSelf->nPos + n);
    std::memcpy(pSelf->bytes.data() + pSelf->nPos, pBuf, n);
    pSelf->nPos += n;
    return nSize;
  }
  static int64_t Seek(void* pOpaque, int64_t nOffset, int nWhence) {
    auto* pSelf = static_cast<MemoryFile*>(pOpaque);
    const auto nSize = static_cast<int64_t>(pSelf->bytes.size());
    // AVSEEK_SIZE asks for the length only, so the position must not move.
    if (nWhence & AVSEEK_SIZE) return nSize;
    int64_t nTarget = nOffset;
    switch (nWhence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        break;
      case SEEK_CUR:
        nTarget += static_cast<int64_t>(pSelf->nPos);
        break;
      case SEEK_END:
        nTarget += nSize;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (nTarget < 0) return AVERROR(EINVAL);
    pSelf->nPos = static_cast<size_t>(nTarget);
    return nTarget;
  }
};

// Owns the libav objects of one conversion.
struct Session {
  AVCodecContext* pCodec = nullptr;
  AVFormatContext* pMux = nullptr;
  AVIOContext* pIo = nullptr;
  AVFrame* pFrame = nullptr;
  AVPacket* pPacket = nullptr;
  // Sum of the coded packets without the muxer's framing; the gate-time check is computed from it.
  int64_t nPayloadBytes = 0;

  // Runs on a partly built session too. The custom I/O flag leaves pIo to this destructor, and the
  // buffer is freed through pIo->buffer because libavformat may have replaced the one first
  // allocated.
  ~Session() {
    av_frame_free(&pFrame);
    av_packet_free(&pPacket);
    avcodec_free_context(&pCodec);
    if (pMux) avformat_free_context(pMux);
    if (pIo) {
      av_freep(&pIo->buffer);
      avio_context_free(&pIo);
    }
  }

  // EAGAIN means the encoder wants another frame and EOF that it is flushed; both are success.
  bool Drain() {
    for (;;) {
      const int r = avcodec_receive_packet(pCodec, pPacket);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      nPayloadBytes += pPacket->size;
      // Writing the header may change the stream's time base, so timestamps are converted from the
      // codec's.
      av_packet_rescale_ts(pPacket, pCodec->time_base, pMux->streams[0]->time_base);
      pPacket->stream_index = 0;
      const int w = av_write_frame(pMux, pPacket);
      av_packet_unref(pPacket);
      if (w < 0) return false;
    }
  }
};

// Codes the samples into out; false when libav refuses (the caller reports it).
bool Encode(const Wave& wave, MemoryFile& out, int64_t& nPayloadBytes) {
  Session s;
  const AVCodec* pEncoder = avcodec_find_encoder(AV_CODEC_ID_ADPCM_YAMAHA);
  const AVOutputFormat* pFormat = av_guess_format("mmf", nullptr, nullptr);
  if (!pEncoder || !pFormat) return false;
  s.pCodec = avcodec_alloc_context3(pEncoder);
  s.pFrame = av_frame_alloc();
  s.pPacket = av_packet_alloc();
  if (!s.pCodec || !s.pFrame || !s.pPacket) return false;
  s.pCodec->sample_rate = wave.nRate;
  av_channel_layout_default(&s.pCodec->ch_layout, wave.nChannels);
  s.pCodec->sample_fmt = AV_SAMPLE_FMT_S16;
  s.pCodec->time_base = AVRational{1, wave.nRate};
  // A frame_size of 0 would keep the coding loop below from advancing.
  if (avcodec_open2(s.pCodec, pEncoder, nullptr) < 0 || s.pCodec->frame_size <= 0) return false;

  if (avformat_alloc_output_context2(&s.pMux, pFormat, nullptr, nullptr) < 0 || !s.pMux)
    return false;
  s.pMux->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;  // stereo SMAF is marked experimental
  auto* pBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!pBuffer) return false;
  s.pIo = avio_alloc_context(pBuffer, kIoBufferBytes, 1, &out, nullptr, &MemoryFile::Write,
                             &MemoryFile::Seek);
  if (!s.pIo) {
    // Until the I/O context exists, the session does not know this buffer and cannot free it.
    av_free(pBuffer);
    return false;
  }
  s.pMux->pb = s.pIo;
  s.pMux->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
  AVStream* pStream = avformat_new_stream(s.pMux, nullptr);
  if (!pStream || avcodec_parameters_from_context(pStream->codecpar, s.pCodec) < 0) return false;
  pStream->time_base = s.pCodec->time_base;
  if (avformat_write_header(s.pMux, nullptr) < 0) return false;

  const size_t nFrameBytes = static_cast<size_t>(2 * wave.nChannels);
  // A trailing partial frame is dropped: 10 stereo bytes make 2 frames of 4 bytes.
  const size_t nFrames = wave.nDataBytes / nFrameBytes;
  int64_t nPts = 0;
  for (size_t nDone = 0; nDone < nFrames;) {
    const size_t n = std::min(nFrames - nDone, static_cast<size_t>(s.pCodec->frame_size));
    s.pFrame->nb_samples = static_cast<int>(n);
    s.pFrame->format = s.pCodec->sample_fmt;
    s.pFrame->sample_rate = s.pCodec->sample_rate;
    if (av_channel_layout_copy(&s.pFrame->ch_layout, &s.pCodec->ch_layout) < 0 ||
        av_frame_get_buffer(s.pFrame, 0) < 0)
      return false;
    // The image is little-endian 16-bit, as the encoder takes it on this host.
    std::memcpy(s.pFrame->data[0], wave.pData + nDone * nFrameBytes, n * nFrameBytes);
    s.pFrame->pts = nPts;
    nPts += static_cast<int64_t>(n);
    nDone += n;
    const int r = avcodec_send_frame(s.pCodec, s.pFrame);
    // Unreferencing resets the frame, which is why its format, layout and buffer are set again on
    // each pass.
    av_frame_unref(s.pFrame);
    if (r < 0 || !s.Drain()) return false;
  }
  // The null frame starts the flush; its last packets must reach the muxer before the trailer
  // completes the file.
  if (avcodec_send_frame(s.pCodec, nullptr) < 0 || !s.Drain()) return false;
  if (av_write_trailer(s.pMux) < 0) return false;
  avio_flush(s.pIo);
  nPayloadBytes = s.nPayloadBytes;
  return true;
}

}  // namespace

// Returns the SMAF size in bytes, 0 without a status record, -1 with at least one code offered to
// the record, or -2 when the output does not fit, which adds no code and writes nothing.
extern "C" __attribute__((visibility("default"))) int32_t CnvMa5SmafConvert(
    const void* pWave, uint32_t nWaveBytes, const void* pCntInfo, void* pOutput,
    uint32_t nOutputCapacity, void* pStatus, uint32_t ulDllMode) {
  if (!pStatus) return 0;
  if (!pWave || !pCntInfo || !pOutput || nWaveBytes == 0 || nOutputCapacity == 0) {
    smaf::AddStatus(pStatus, smaf::kIllegalParameter);
    return -1;
  }
  const auto* pInfo = static_cast<const uint8_t*>(pCntInfo);
  // Carries earlier failures forward, so header and mode faults are reported together with those
  // of the wave.
  bool bOk = true;
  if (pInfo[0] != 1 || pInfo[1] != 0xF9) {
    smaf::AddStatus(pStatus, smaf::kInvalidCntInfo);
    bOk = false;
  }
  // The muxer writes ADPCM only.
  if (ulDllMode != smaf::kModeAdpcm) {
    smaf::AddStatus(pStatus, smaf::kInvalidMode);
    bOk = false;
  }
  Wave wave;
  // The order matters: CheckWave needs a parsed wave, and bOk is tested last so that its codes are
  // still added.
  if (!ParseWave(static_cast<const uint8_t*>(pWave), nWaveBytes, wave, pStatus) ||
      !CheckWave(wave, pStatus) || !bOk)
    return -1;
  if (wave.nDataBytes < static_cast<size_t>(2 * wave.nChannels)) {
    smaf::AddStatus(pStatus, smaf::kInadequatePlaytime);
    return -1;
  }

  MemoryFile out;
  int64_t nPayloadBytes = 0;
  if (!Encode(wave, out, nPayloadBytes)) {
    smaf::AddStatus(pStatus, smaf::kCannotCreate);
    return -1;
  }
  // Each payload byte holds two 4-bit samples, so mono at 8000 Hz gives 4000 bytes, or 250 units,
  // a second. The first refused payload there is 264192 bytes (16512 units), about 66 seconds;
  // stereo reaches it in half the time. CheckWave has already ruled out a zero rate.
  if (nPayloadBytes * 500 / wave.nRate > kMaxGateTime) {
    smaf::AddStatus(pStatus, smaf::kInadequatePlaytime);
    return -1;
  }
  if (out.bytes.size() > nOutputCapacity) return -2;
  std::memcpy(pOutput, out.bytes.data(), out.bytes.size());
  return static_cast<int32_t>(out.bytes.size());
}
