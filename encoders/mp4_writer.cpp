/*
 * Wraps the encoded packets of one audio stream in an MP4 container and hands the bytes to the
 * caller's write and seek functions. Open() writes the header, WritePacket() works only between
 * that and Finish(), and Finish() writes the trailer once. The functions and pOpaque must stay
 * usable until the destructor is done, since it may still call Finish().
 */
#include "encoders/mp4_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace zdx {
namespace {

constexpr int kIoBufferSize = 32768;

// The output goes only where the caller's functions put it.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

}  // namespace

CMp4Writer::~CMp4Writer() {
  // An encoder that never got to Stop() still leaves a playable file.
  if (m_bHeaderWritten && !m_bFinished) Finish();
  if (m_pFormat) avformat_free_context(m_pFormat);
  if (m_pIo) {
    // The I/O context may have replaced the buffer it was given, so the current one is freed
    // through it; avio_context_free() does not free it.
    av_freep(&m_pIo->buffer);
    avio_context_free(&m_pIo);
  }
}

bool CMp4Writer::Open(const AVCodecContext* pCodec, const char* pszTool, WriteFn pWrite,
                      SeekFn pSeek, void* pOpaque) {
  if (m_pFormat || !pCodec) return false;
  if (avformat_alloc_output_context2(&m_pFormat, nullptr, "mp4", nullptr) < 0 || !m_pFormat)
    return false;
  auto* pBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!pBuffer) return false;
  m_pIo = avio_alloc_context(pBuffer, kIoBufferSize, 1, pOpaque, nullptr, pWrite, pSeek);
  if (!m_pIo) {
    av_free(pBuffer);
    return false;
  }
  m_pFormat->pb = m_pIo;
  m_pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
  m_pFormat->io_open = &RefuseOpen;

  AVStream* pStream = avformat_new_stream(m_pFormat, nullptr);
  if (!pStream || avcodec_parameters_from_context(pStream->codecpar, pCodec) < 0) return false;
  pStream->time_base = AVRational{1, pCodec->sample_rate};
  // Copied because pCodec itself is not kept and WritePacket() needs the time base later.
  m_nCodecTimeBaseNum = pCodec->time_base.num;
  m_nCodecTimeBaseDen = pCodec->time_base.den;
  // The muxer's key for the tool item; without it the muxer would name itself there.
  if (pszTool) av_dict_set(&m_pFormat->metadata, "encoding_tool", pszTool, 0);

  AVDictionary* pOptions = nullptr;
  av_dict_set(&pOptions, "movie_timescale", "90000", 0);
  av_dict_set(&pOptions, "use_editlist", "1", 0);
  const int nResult = avformat_write_header(m_pFormat, &pOptions);
  av_dict_free(&pOptions);
  if (nResult < 0) return false;
  m_bHeaderWritten = true;

  return true;
}

bool CMp4Writer::WritePacket(AVPacket* pPacket) {
  if (!m_bHeaderWritten || m_bFinished) return false;
  pPacket->stream_index = 0;
  // Writing the header may change the stream's time base, so it is read here: from 1/48000 to
  // 1/96000, a timestamp of 1024 becomes 2048.
  av_packet_rescale_ts(pPacket, AVRational{m_nCodecTimeBaseNum, m_nCodecTimeBaseDen},
                       m_pFormat->streams[0]->time_base);
  return av_write_frame(m_pFormat, pPacket) >= 0;
}

bool CMp4Writer::Finish() {
  if (!m_bHeaderWritten || m_bFinished) return false;
  // Set before the trailer is tried, so the destructor does not repeat a failed attempt.
  m_bFinished = true;
  const bool bOk = av_write_trailer(m_pFormat) >= 0;
  // Pushes out the last buffered bytes first, so that their failure also shows in the error field.
  avio_flush(m_pIo);
  return bOk && m_pIo->error >= 0;
}

}  // namespace zdx
