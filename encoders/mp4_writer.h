// An MP4 file with one audio track, written by libavformat's MP4 muxer through caller-supplied
// write and seek functions (the encoder's own file, so that a failed write is noticed there).
// The encoder delay the codec announces goes into an edit list, so players start at the first
// input sample and stop at the last.
#pragma once

#include <cstdint>

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace zdx {

class CMp4Writer {
 public:
  // Returns buf_size, or a negative error.
  using WriteFn = int (*)(void* pOpaque, uint8_t* pBuf, int nSize);
  // As lseek, plus AVSEEK_SIZE for the output's size.
  using SeekFn = int64_t (*)(void* pOpaque, int64_t nOffset, int nWhence);

  CMp4Writer() = default;
  ~CMp4Writer();
  CMp4Writer(const CMp4Writer&) = delete;
  CMp4Writer& operator=(const CMp4Writer&) = delete;

  // Sets up the track from the opened encoder (its AudioSpecificConfig among it), stores pszTool
  // as the file's tool item and writes the file's head.
  bool Open(const AVCodecContext* pCodec, const char* pszTool, WriteFn pWrite, SeekFn pSeek,
            void* pOpaque);
  // One encoded frame, its time stamps in the encoder's time base.
  bool WritePacket(AVPacket* pPacket);
  // Writes the movie header; the file is complete afterwards. Runs once.
  bool Finish();

 private:
  AVFormatContext* m_pFormat = nullptr;
  AVIOContext* m_pIo = nullptr;
  int m_nCodecTimeBaseNum = 1;
  int m_nCodecTimeBaseDen = 1;
  bool m_bHeaderWritten = false;
  bool m_bFinished = false;
};

}  // namespace zdx
