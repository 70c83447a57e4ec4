#include "encoders/enc_wma.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/last_error.h"
#include "core/pcm.h"
#include "ffmpeg/av_stdio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace zdx {
namespace {

constexpr int kIoBufferBytes = 32768;
// The ASF muxer's packets: the size it takes by default, the header of a packet with several
// payloads, and the header of each payload in it.
constexpr int kAsfPacketBytes = 3200;
constexpr int kAsfPacketHeaderBytes = 12;
constexpr int kAsfPayloadHeaderBytes = 17;

}  // namespace

const std::vector<WmaFormat>& CEncWma::OfferedFormats() {
  static const std::vector<WmaFormat> formats = [] {
    std::vector<WmaFormat> list;
    for (const int32_t* pRate = kWmaRates; *pRate; ++pRate)
      for (int16_t nChannels = 1; nChannels <= 2; ++nChannels)
        for (const int32_t* pKbps = kWmaBitrates; *pKbps; ++pKbps)
          list.push_back(WmaFormat{*pRate, nChannels, 16, *pKbps * 1000 / 8});
    return list;
  }();
  return formats;
}

std::optional<WmaFormat> CEncWma::FindCodecFormat(int32_t nBitrate) const {
  if (m_bVBR != 0) return std::nullopt;
  for (const WmaFormat& format : OfferedFormats()) {
    if (format.nChannels != m_wfx.nChannels ||
        format.nSamplesPerSec != static_cast<int32_t>(m_wfx.nSamplesPerSec) ||
        format.wBitsPerSample != m_wfx.wBitsPerSample)
      continue;
    if (std::llabs(int64_t{format.nAvgBytesPerSec} * 8 - nBitrate) < 1000) return format;
  }
  return std::nullopt;
}

CEncWma::~CEncWma() {
  Close();
}

void CEncWma::Close() {
  av_frame_free(&m_pFrame);
  av_packet_free(&m_pPacket);
  avcodec_free_context(&m_pCodec);
  if (m_pMux) {
    avformat_free_context(m_pMux);
    m_pMux = nullptr;
  }
  if (m_pIo) {
    av_freep(&m_pIo->buffer);
    avio_context_free(&m_pIo);
  }
}

bool CEncWma::IsAvailable() {
  return avcodec_find_encoder(AV_CODEC_ID_WMAV2) && av_guess_format("asf", nullptr, nullptr);
}

int CEncWma::WritePacket(void* pOpaque, uint8_t* pBuf, int nSize) {
  auto* pSelf = static_cast<CEncWma*>(pOpaque);
  const size_t nWanted = static_cast<size_t>(std::max(nSize, 0));
  return pSelf->WriteBytes(pBuf, nWanted) == nWanted ? nSize : AVERROR(ENOSPC);
}

int64_t CEncWma::SeekFile(void* pOpaque, int64_t nOffset, int nWhence) {
  return AvSeekStdio(static_cast<CEncWma*>(pOpaque)->m_pFile, nOffset, nWhence);
}

bool CEncWma::Open(const WmaSettings& settings) {
  // A path that cannot be written is reported after the format search, as the file comes last.
  const bool bFileOpen = OpenOutput();
  m_wfx = PcmFormat(settings.nChannels, settings.nSamplesPerSec, 16);
  m_bVBR = settings.bVBR;

  EError code = IsAvailable() ? EError::kOk : EError::kWmaInit;
  std::optional<WmaFormat> format;
  if (code == EError::kOk) {
    const int64_t nBitrate = int64_t{settings.nBitrate} * 1000;
    if (nBitrate > 0 && nBitrate <= INT32_MAX)
      format = FindCodecFormat(static_cast<int32_t>(nBitrate));
    if (!format) code = EError::kConversionImpossible;
  }
  if (code == EError::kOk) code = OpenWriter(*format, bFileOpen);
  if (code != EError::kOk) {
    Close();
    SetLastErrorCode(code);
    return false;
  }
  SetLastErrorCode(EError::kOk);
  return true;
}

EError CEncWma::OpenWriter(const WmaFormat& format, bool bFileOpen) {
  const AVCodec* pEncoder = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  const AVOutputFormat* pAsf = av_guess_format("asf", nullptr, nullptr);
  if (!pEncoder || !pAsf) return EError::kWmaInit;

  m_pCodec = avcodec_alloc_context3(pEncoder);
  m_pFrame = av_frame_alloc();
  m_pPacket = av_packet_alloc();
  if (!m_pCodec || !m_pFrame || !m_pPacket) return EError::kWmaInit;
  m_pCodec->sample_rate = format.nSamplesPerSec;
  av_channel_layout_default(&m_pCodec->ch_layout, format.nChannels);
  m_pCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  m_pCodec->bit_rate = int64_t{format.nAvgBytesPerSec} * 8;
  m_pCodec->time_base = AVRational{1, format.nSamplesPerSec};
  m_pCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // ASF carries the codec's setup in its header
  if (avcodec_open2(m_pCodec, pEncoder, nullptr) < 0 || m_pCodec->frame_size <= 0)
    return EError::kWmaInit;

  m_pFrame->nb_samples = m_pCodec->frame_size;
  m_pFrame->format = m_pCodec->sample_fmt;
  m_pFrame->sample_rate = m_pCodec->sample_rate;
  if (av_channel_layout_copy(&m_pFrame->ch_layout, &m_pCodec->ch_layout) < 0 ||
      av_frame_get_buffer(m_pFrame, 0) < 0)
    return EError::kWmaInit;

  if (!bFileOpen) return EError::kOutputFile;

  if (avformat_alloc_output_context2(&m_pMux, pAsf, nullptr, nullptr) < 0 || !m_pMux)
    return EError::kWmaInit;
  auto* pBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!pBuffer) return EError::kWmaInit;
  m_pIo = avio_alloc_context(pBuffer, kIoBufferBytes, 1, this, nullptr, &WritePacket, &SeekFile);
  if (!m_pIo) {
    av_free(pBuffer);
    return EError::kWmaInit;
  }
  m_pMux->pb = m_pIo;
  m_pMux->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVStream* pStream = avformat_new_stream(m_pMux, nullptr);
  if (!pStream || avcodec_parameters_from_context(pStream->codecpar, m_pCodec) < 0)
    return EError::kWmaInit;
  pStream->time_base = m_pCodec->time_base;
  // The codec stamps its packets a frame early (the decoder gives no output for the first): the
  // first stays before zero, so that the header's duration (the last packet's end) is the length
  // the file decodes to.
  m_pMux->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
  // The muxer never splits an audio payload between packets but closes a packet that cannot take
  // the next whole: packets sized to a whole number of payloads waste no padding (at 320 kbit/s
  // the default size held one payload of 1857 bytes in 3200, and the file grew by 70 %).
  AVDictionary* pOptions = nullptr;
  if (m_pCodec->block_align > 0) {
    const int nPayload = m_pCodec->block_align + kAsfPayloadHeaderBytes;
    const int nPerPacket = std::max(1, (kAsfPacketBytes - kAsfPacketHeaderBytes) / nPayload);
    av_dict_set(&pOptions, "packet_size",
                std::to_string(kAsfPacketHeaderBytes + nPerPacket * nPayload).c_str(), 0);
  }
  const int nHeader = avformat_write_header(m_pMux, &pOptions);
  av_dict_free(&pOptions);
  if (nHeader < 0) return HasWriteError() ? EError::kWrite : EError::kWmaInit;
  m_bHeaderWritten = true;
  m_nTime = 0;
  // The decoder gives no output for the first packet: a frame of silence in front keeps the first
  // input samples and puts them at the start of the decoded stream.
  for (int c = 0; c < m_pCodec->ch_layout.nb_channels; ++c)
    std::fill_n(reinterpret_cast<float*>(m_pFrame->extended_data[c]), m_pCodec->frame_size, 0.0f);
  m_nFill = m_pCodec->frame_size;
  SendFrame();
  return EError::kOk;
}

void CEncWma::Run() {
  const int32_t n = FramesToEncode();
  if (n == 0) return;
  ReadFrames(m_left, m_right, n);
  if (!m_bHeaderWritten || m_bFinished) return;

  const bool bStereo = m_pIn1 != nullptr && m_pCodec->ch_layout.nb_channels == 2;
  for (int32_t i = 0; i < n;) {
    const int32_t nTake = std::min(n - i, m_pCodec->frame_size - m_nFill);
    auto* pLeft = reinterpret_cast<float*>(m_pFrame->extended_data[0]) + m_nFill;
    float* pRight =
        bStereo ? reinterpret_cast<float*>(m_pFrame->extended_data[1]) + m_nFill : nullptr;
    // The codec is fed 16-bit PCM, as a 16-bit format promises.
    FloatsOnPcm16Grid(m_left + i, pLeft, static_cast<size_t>(nTake));
    if (pRight) FloatsOnPcm16Grid(m_right + i, pRight, static_cast<size_t>(nTake));
    m_nFill += nTake;
    i += nTake;
    if (m_nFill == m_pCodec->frame_size) SendFrame();
  }
}

void CEncWma::SendFrame() {
  m_pFrame->nb_samples = m_nFill;
  m_pFrame->pts = m_nTime;
  m_nTime += m_nFill;
  m_nFill = 0;
  if (avcodec_send_frame(m_pCodec, m_pFrame) == 0) DrainPackets();
  // The codec dropped its reference; the same storage serves the next frame.
  if (av_frame_make_writable(m_pFrame) < 0) m_bFinished = true;
  m_pFrame->nb_samples = m_pCodec->frame_size;
}

void CEncWma::DrainPackets() {
  const AVRational streamBase = m_pMux->streams[0]->time_base;
  while (avcodec_receive_packet(m_pCodec, m_pPacket) == 0) {
    av_packet_rescale_ts(m_pPacket, m_pCodec->time_base, streamBase);
    m_pPacket->stream_index = 0;
    av_write_frame(m_pMux, m_pPacket);  // takes the packet's data; a failed write is noted below
    av_packet_unref(m_pPacket);
  }
}

void CEncWma::Stop() {
  if (!m_bHeaderWritten || m_bFinished) return;
  m_bFinished = true;
  if (m_nFill > 0) SendFrame();  // the codec pads the last, shorter frame
  if (avcodec_send_frame(m_pCodec, nullptr) == 0) DrainPackets();
  av_write_trailer(m_pMux);
  avio_flush(m_pIo);
  FlushFile();
}

}  // namespace zdx
