/*
 * Opens an MP4 container through libavformat and reads one track's samples in order. The demuxer
 * parses the container through the stdio callbacks here and builds an index of sample positions
 * and sizes. The track getters answer from that index and the stream headers, and report zero or
 * nothing for a track number out of range. After Open() and SelectTrack(), ReadNextSample()
 * bypasses the demuxer and reads each indexed place with stdio, moving the same file position the
 * callbacks use.
 */
#include "decoders/mp4_reader.h"

#include <cerrno>
#include <climits>
#include <cstdio>

#include "ffmpeg/av_stdio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace zdx {
namespace {

constexpr int kIoBufferSize = 32768;
// No audio access unit comes near this; a larger size in the table is damage.
constexpr int kMaxSampleBytes = 1 << 20;
// Zero bytes after a sample, for decoders that read a few bytes ahead.
constexpr size_t kSamplePadding = 64;

// A read that delivers nothing becomes AVERROR_EOF, whether the file ended or the read failed; a
// short read is passed on as its byte count.
int ReadFile(void* pOpaque, uint8_t* pBuf, int nSize) {
  if (nSize <= 0) return 0;
  const size_t n = std::fread(pBuf, 1, static_cast<size_t>(nSize), static_cast<FILE*>(pOpaque));
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t SeekFile(void* pOpaque, int64_t nOffset, int nWhence) {
  return AvSeekStdio(static_cast<FILE*>(pOpaque), nOffset, nWhence);
}

// The demuxer may only read the file it was given: any other file or address is refused.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

}  // namespace

CMp4Reader::~CMp4Reader() {
  // AVFMT_FLAG_CUSTOM_IO makes the library leave pb alone, so the I/O context is freed here, after
  // the format context that uses it. The buffer is taken from the context because libavformat may
  // have replaced the one Open() allocated.
  avformat_close_input(&m_pFormat);
  if (m_pIo) {
    av_freep(&m_pIo->buffer);
    avio_context_free(&m_pIo);
  }
}

bool CMp4Reader::Open(FILE* pFile) {
  // The library logs nothing; libav* would print warnings and statistics to stderr.
  av_log_set_level(AV_LOG_QUIET);
  if (m_pFormat || !pFile || fseeko(pFile, 0, SEEK_SET) != 0) return false;
  m_pFile = pFile;
  auto* pBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!pBuffer) {
    av_free(pBuffer);
    return false;
  }
  m_pIo = avio_alloc_context(pBuffer, kIoBufferSize, 0, pFile, &ReadFile, nullptr, &SeekFile);
  if (!m_pIo) {
    av_free(pBuffer);
    return false;
  }
  // From here on a failure can simply return: m_pIo is a member, and the destructor frees it
  // together with its buffer.
  AVFormatContext* pFormat = avformat_alloc_context();
  if (!pFormat) return false;
  pFormat->pb = m_pIo;
  pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
  pFormat->io_open = &RefuseOpen;

  AVDictionary* pOptions = nullptr;
  av_dict_set(&pOptions, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2", 0);
  av_dict_set(&pOptions, "protocol_whitelist", "none", 0);
  av_dict_set(&pOptions, "enable_drefs", "0", 0);
  // The index stays the sample table as it is; the decoder honours the edit list itself.
  av_dict_set(&pOptions, "ignore_editlist", "1", 0);
  // Naming the demuxer skips probing the content for a format; the options above limit what it may
  // open.
  const AVInputFormat* pInput = av_find_input_format("mp4");
  // On failure avformat_open_input frees the context and nulls the pointer.
  const int nResult = avformat_open_input(&pFormat, nullptr, pInput, &pOptions);
  av_dict_free(&pOptions);
  if (nResult < 0) return false;
  // Set only after a successful open, so until then GetTrackCount() gives 0 and the getters refuse
  // every track number.
  m_pFormat = pFormat;
  // Measuring the size moves the file position behind the demuxer's back, so it is put back where
  // the demuxer left it.
  const off_t nHere = ftello(pFile);
  if (fseeko(pFile, 0, SEEK_END) == 0) m_nFileSize = ftello(pFile);
  fseeko(pFile, nHere, SEEK_SET);
  return true;
}

int32_t CMp4Reader::GetTrackCount() const {
  if (!m_pFormat) return 0;
  return m_pFormat->nb_streams > INT32_MAX ? INT32_MAX
                                           : static_cast<int32_t>(m_pFormat->nb_streams);
}

std::vector<uint8_t> CMp4Reader::GetDecoderConfig(int32_t nTrack) const {
  if (nTrack < 0 || nTrack >= GetTrackCount()) return {};
  const AVCodecParameters* pPar = m_pFormat->streams[nTrack]->codecpar;
  if (pPar->codec_type != AVMEDIA_TYPE_AUDIO || pPar->codec_id != AV_CODEC_ID_AAC ||
      !pPar->extradata || pPar->extradata_size <= 0)
    return {};
  return std::vector<uint8_t>(pPar->extradata, pPar->extradata + pPar->extradata_size);
}

int64_t CMp4Reader::GetSampleCount(int32_t nTrack) const {
  if (nTrack < 0 || nTrack >= GetTrackCount()) return 0;
  return avformat_index_get_entries_count(m_pFormat->streams[nTrack]);
}

int64_t CMp4Reader::GetSampleBytes(int32_t nTrack) const {
  // A bad track number gives a count of 0, so the loop never touches the streams. The bound on i
  // keeps the cast to the index's int parameter in range.
  const int64_t nCount = GetSampleCount(nTrack);
  int64_t nBytes = 0;
  for (int64_t i = 0; i < nCount && i <= INT32_MAX; ++i) {
    const AVIndexEntry* pEntry =
        avformat_index_get_entry(m_pFormat->streams[nTrack], static_cast<int>(i));
    if (pEntry && pEntry->size > 0) nBytes += pEntry->size;
  }
  return nBytes;
}

int64_t CMp4Reader::GetTimeScale(int32_t nTrack) const {
  if (nTrack < 0 || nTrack >= GetTrackCount()) return 0;
  // For example, 1/44100 gives 44100. A time base with another numerator cannot be told as whole
  // units per second and gives 0.
  const AVRational base = m_pFormat->streams[nTrack]->time_base;
  // The demuxer keeps the track's time scale as the denominator of 1/scale.
  return base.num == 1 ? base.den : 0;
}

int64_t CMp4Reader::GetDuration(int32_t nTrack) const {
  if (nTrack < 0 || nTrack >= GetTrackCount()) return 0;
  const int64_t nDuration = m_pFormat->streams[nTrack]->duration;
  return nDuration == AV_NOPTS_VALUE || nDuration < 0 ? 0 : nDuration;
}

uint32_t CMp4Reader::GetTrackId(int32_t nTrack) const {
  if (nTrack < 0 || nTrack >= GetTrackCount()) return 0;
  return static_cast<uint32_t>(m_pFormat->streams[nTrack]->id);
}

// A number out of range keeps the earlier selection. The read index is not reset here; Rewind()
// does that.
void CMp4Reader::SelectTrack(int32_t nTrack) {
  if (nTrack < 0 || nTrack >= GetTrackCount()) return;
  m_nTrack = nTrack;
  for (unsigned i = 0; i < m_pFormat->nb_streams; ++i)
    m_pFormat->streams[i]->discard =
        static_cast<int32_t>(i) == nTrack ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

CMp4Reader::ERead CMp4Reader::ReadNextSample(const uint8_t** ppData, int32_t* pSize) {
  *ppData = nullptr;
  *pSize = 0;
  m_bPastEnd = false;
  if (!m_pFormat || m_nTrack < 0 || m_nNext >= GetSampleCount(m_nTrack)) return ERead::kEnd;
  // The index moves on before the entry is checked, so a damaged sample is passed over by the next
  // call instead of being met again.
  const AVIndexEntry* pEntry =
      avformat_index_get_entry(m_pFormat->streams[m_nTrack], static_cast<int>(m_nNext++));
  if (!pEntry || pEntry->size <= 0 || pEntry->size > kMaxSampleBytes || pEntry->pos < 0)
    return ERead::kUnreadable;
  // In a file of 1000 bytes, a sample of 200 bytes at 900 would end at 1100: it is reported
  // through PastEnd() and not read in part.
  if (pEntry->pos + pEntry->size > m_nFileSize) {
    m_bPastEnd = true;
    return ERead::kUnreadable;
  }
  const auto nSize = static_cast<size_t>(pEntry->size);
  // Clears the whole buffer, so the padding is zero even after a longer sample. It may also move
  // the buffer, which ends the life of the pointer given out before.
  m_sample.assign(nSize + kSamplePadding, 0);
  if (fseeko(m_pFile, static_cast<off_t>(pEntry->pos), SEEK_SET) != 0 ||
      std::fread(m_sample.data(), 1, nSize, m_pFile) != nSize)
    return ERead::kUnreadable;
  *ppData = m_sample.data();
  *pSize = pEntry->size;
  return ERead::kSample;
}

}  // namespace zdx
