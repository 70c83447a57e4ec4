#include "encoders/enc_aac.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "ffmpeg/av_stdio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "core/last_error.h"
#include "encoders/mp4_writer.h"
#include "formats/aac_stream_scan.h"

namespace zdx {
namespace {

constexpr int kAdtsHeaderBytes = 7;
constexpr int kMaxAdtsFrameBytes = 8191;  // 13-bit frame length field

// The 4-bit sampling-frequency index of an AAC rate; 16 when the rate has none.
uint32_t RateIndexOf(int32_t nRate) {
  for (uint32_t i = 0; i < 16; ++i)
    if (nRate > 0 && AacSampleRateOfIndex(i) == static_cast<uint32_t>(nRate)) return i;
  return 16;
}

}  // namespace

CEncAac::CEncAac(const char* pszPath, bool bMp4) : CEncoder(pszPath), m_bMp4(bMp4) {}

CEncAac::~CEncAac() {
  m_pMp4.reset();  // completes the file when Stop() never ran
  av_packet_free(&m_pPacket);
  av_frame_free(&m_pFrame);
  avcodec_free_context(&m_pCodec);
}

// Quality mode of libavcodec's encoder: global_quality is the rate-distortion lambda, and
// FF_QP2LAMBDA (118) is its "q 1.0". The setting maps linearly, nQuality / 100 on that q scale, so
// the default 100 lands on the encoder's own default lambda region. Measured on a 20 s stereo
// music-like mix at 44100 Hz (libavcodec 59.37):
//   nQuality  10 ->  39 kbit/s     nQuality 200 -> 240 kbit/s
//   nQuality  25 ->  80 kbit/s     nQuality 300 -> 279 kbit/s
//   nQuality  50 -> 160 kbit/s     nQuality 400 -> 315 kbit/s
//   nQuality 100 -> 199 kbit/s     nQuality 500 -> 320 kbit/s
int32_t CEncAac::GlobalQualityOf(int32_t nQuality) {
  const int32_t q = std::clamp(nQuality, kMinQuality, kMaxQuality);
  return static_cast<int32_t>(std::lround(q * static_cast<double>(FF_QP2LAMBDA) / 100.0));
}

std::string CEncAac::ToolName() {
  const unsigned v = avcodec_version();
  return "libavcodec " + std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
         std::to_string(v & 0xFF) + " aac";
}

bool CEncAac::Open(const AacSettings& settings) {
  // The library logs nothing; libav* would print warnings and statistics to stderr.
  av_log_set_level(AV_LOG_QUIET);
  if (!OpenOutput()) return false;
  m_wfx = PcmFormat(settings.nChannels, settings.nSamplesPerSec, 16);
  if (settings.nChannels != 1 && settings.nChannels != 2) {
    SetLastErrorCode(EError::kOutputChannels);
    return false;
  }
  if (!OpenCodec(settings)) return false;  // code set there

  if (m_bMp4) {
    m_pMp4 = std::make_unique<CMp4Writer>();
    if (!m_pMp4->Open(m_pCodec, ToolName().c_str(), &WriteThunk, &SeekThunk, this)) {
      m_pMp4.reset();
      SetLastErrorCode(m_bWriteError ? EError::kWrite : EError::kOutputFile);
      return false;
    }
  }
  SetLastErrorCode(EError::kOk);
  return true;
}

bool CEncAac::OpenCodec(const AacSettings& settings) {
  const AVCodec* pCodec = avcodec_find_encoder_by_name("aac");
  m_pCodec = pCodec ? avcodec_alloc_context3(pCodec) : nullptr;
  m_pFrame = av_frame_alloc();
  m_pPacket = av_packet_alloc();
  if (!m_pCodec || !m_pFrame || !m_pPacket) {
    SetLastErrorCode(EError::kAacInit);
    return false;
  }
  m_nRateIndex = RateIndexOf(settings.nSamplesPerSec);
  if (m_nRateIndex >= 16) {
    SetLastErrorCode(EError::kConversionImpossible);
    return false;
  }
  m_pCodec->sample_rate = settings.nSamplesPerSec;
  m_pCodec->time_base = AVRational{1, settings.nSamplesPerSec};
  av_channel_layout_default(&m_pCodec->ch_layout, settings.nChannels);
  m_pCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  m_pCodec->profile = FF_PROFILE_AAC_LOW;
  m_pCodec->bit_rate = 0;  // no target: the quality alone decides
  m_pCodec->flags |= AV_CODEC_FLAG_QSCALE;
  m_pCodec->global_quality = GlobalQualityOf(settings.nQuality);
  if (m_bMp4) m_pCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(m_pCodec, pCodec, nullptr) < 0) {
    SetLastErrorCode(EError::kConversionImpossible);
    return false;
  }
  m_nFrameSize = m_pCodec->frame_size;
  m_pFrame->format = AV_SAMPLE_FMT_FLTP;
  m_pFrame->nb_samples = m_nFrameSize;
  m_pFrame->sample_rate = m_pCodec->sample_rate;
  if (m_nFrameSize <= 0 || av_channel_layout_copy(&m_pFrame->ch_layout, &m_pCodec->ch_layout) < 0 ||
      av_frame_get_buffer(m_pFrame, 0) < 0) {
    SetLastErrorCode(EError::kAacInit);
    return false;
  }
  return true;
}

void CEncAac::Run() {
  // Everything pending: the frames are collected in the codec's own frame.
  int32_t nAvail = FramesToEncode(1, INT32_MAX);
  // The encoder takes whole frames only (a short one ends the stream), so input that arrives in
  // smaller pieces is collected until a frame is full.
  while (nAvail > 0) {
    if (m_nFrameFill == 0 && av_frame_make_writable(m_pFrame) < 0) return;
    const int32_t n = std::min(nAvail, m_nFrameSize - m_nFrameFill);
    ReadFrames(reinterpret_cast<float*>(m_pFrame->data[0]) + m_nFrameFill,
               m_pIn1 ? reinterpret_cast<float*>(m_pFrame->data[1]) + m_nFrameFill : nullptr, n);
    m_nFrameFill += n;
    m_nTotalSamples += static_cast<uint64_t>(n);
    nAvail -= n;
    if (m_nFrameFill == m_nFrameSize) SendFrame();
  }
}

void CEncAac::SendFrame() {
  m_pFrame->nb_samples = m_nFrameFill;
  m_pFrame->pts = m_nNextPts;
  m_nNextPts += m_nFrameFill;
  m_nFrameFill = 0;
  if (avcodec_send_frame(m_pCodec, m_pFrame) >= 0) WritePendingPackets();
  m_pFrame->nb_samples = m_nFrameSize;
}

void CEncAac::WritePendingPackets() {
  while (avcodec_receive_packet(m_pCodec, m_pPacket) >= 0) {
    if (m_pMp4)
      m_pMp4->WritePacket(m_pPacket);
    else
      WriteAdtsFrame(m_pPacket->data, m_pPacket->size);
    av_packet_unref(m_pPacket);
  }
}

void CEncAac::Stop() {
  if (m_bDrained || !m_pCodec || !avcodec_is_open(m_pCodec)) return;
  m_bDrained = true;
  if (m_nFrameFill > 0) SendFrame();
  if (avcodec_send_frame(m_pCodec, nullptr) >= 0) WritePendingPackets();
  errno = 0;  // a failed Finish that made no system call has no reason to tell
  if (m_pMp4 && !m_pMp4->Finish() && !m_bWriteError) NoteWriteError();
  FlushFile();
}

void CEncAac::WriteAdtsFrame(const uint8_t* pData, int32_t nSize) {
  const int32_t nLength = nSize + kAdtsHeaderBytes;
  if (nSize <= 0 || nLength > kMaxAdtsFrameBytes) return;  // cannot happen for 1 or 2 channels
  const auto nChannels = static_cast<uint32_t>(m_wfx.nChannels);
  const auto nLen = static_cast<uint32_t>(nLength);
  constexpr uint32_t kProfileLc = 1;     // object type 2 (AAC LC) minus 1
  constexpr uint32_t kFullness = 0x7FF;  // variable bit rate
  const uint8_t header[kAdtsHeaderBytes] = {
      0xFF,
      0xF9,  // sync, MPEG-2 id, layer 0, no CRC
      static_cast<uint8_t>(kProfileLc << 6 | m_nRateIndex << 2 | nChannels >> 2),
      static_cast<uint8_t>((nChannels & 3) << 6 | nLen >> 11),
      static_cast<uint8_t>(nLen >> 3),
      static_cast<uint8_t>((nLen & 7) << 5 | kFullness >> 6),
      static_cast<uint8_t>((kFullness & 0x3F) << 2),  // one raw data block
  };
  WriteBytes(header, sizeof header);
  WriteBytes(pData, static_cast<size_t>(nSize));
}

int CEncAac::WriteThunk(void* pOpaque, uint8_t* pBuf, int nSize) {
  if (nSize <= 0) return 0;
  auto* pSelf = static_cast<CEncAac*>(pOpaque);
  const size_t nWritten = pSelf->WriteBytes(pBuf, static_cast<size_t>(nSize));
  return nWritten == static_cast<size_t>(nSize) ? nSize : AVERROR(EIO);
}

int64_t CEncAac::SeekThunk(void* pOpaque, int64_t nOffset, int nWhence) {
  return AvSeekStdio(static_cast<CEncAac*>(pOpaque)->m_pFile, nOffset, nWhence);
}

}  // namespace zdx
