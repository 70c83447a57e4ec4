// Windows Media audio files: libavformat's ASF demuxer reads the container through our own I/O on
// the opened file, libavcodec's WMA decoders turn the first audio stream into PCM, and the samples
// leave as 16-bit values (as floats) at the stream's own rate and channel count.
//
// Damage keeps the timeline: a packet the decoder refuses is dropped and decoding goes on with the
// next, and where the time stamps show that packets are missing, their length comes out as
// silence (never beyond the file's play duration), so what follows stays in place. A file shorter
// than the size its header gives was cut short.
#pragma once

#include <cstdint>
#include <vector>

#include "decoders/decoder.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;

namespace zdx {

class CDecWma : public CDecoder {
 public:
  explicit CDecWma(const char* pszPath) : CDecoder(pszPath) {}
  ~CDecWma() override;

  // kInputFile: the file cannot be read; kInvalidHeader: not an ASF file holding WMA audio;
  // kWmaInit: the WMA decoders are missing or refuse the stream. A later call after a failure
  // answers 15.
  bool Open() override;
  void Run() override;
  int32_t GetProgress() override;
  // WMA 1 and 2: what the packets decode to, counted at the open; else the file's play duration.
  int32_t GetDuration() override;
  // The stream's packets, counted at the open; the container's header, packet padding and the
  // other streams left out.
  int64_t AudioBytes() override;
  // Whether the ASF demuxer and the WMA decoders are present; needs no file.
  bool IsAvailable() override;

  // Failed container reads in a row after which the stream is ended: a damaged file must not keep
  // a conversion going for ever.
  static constexpr int kMaxReadFailures = 16;
  // Decoding errors in a row, with no packet accepted between them, after which the stream ends.
  static constexpr int kMaxDecodeErrors = 16;

  int32_t m_nDurationMs = 0;  // the decoded length, or else the file's play duration
  int64_t m_nAudioBytes = 0;  // the stream's packets
  int32_t m_nPromisedMs = 0;  // the file's play duration, less the preroll
  int32_t m_nPositionMs = 0;  // end of the samples decoded so far

 protected:
  // The next packet of the container (av_read_frame's answer); a seam for damaged-input tests.
  virtual int ReadContainerPacket(AVPacket* pPacket);

 private:
  enum class Refill { kData, kNothingYet, kEnd };

  EError OpenStream();  // kOk or the failure
  // Reads every packet of the stream once (nothing is decoded) for its bytes and, for WMA 1 and
  // 2, the samples they decode to; the stream is opened afresh for decoding afterwards.
  // Answers that length in ms, 0 when the codec's packets do not tell it.
  int32_t CountPackets();
  Refill DecodeMore();
  // Copies the decoded frame into m_left/m_right as 16-bit values; false when its layout changed.
  bool TakeFrame();
  // Silence for the samples missing before the decoded frame, by its time stamp.
  void FillGapBefore(const AVFrame* pFrame);
  // A packet the decoder refused: lost.
  void NoteRefused();
  // The container has no more packets: a file cut short says so.
  void EndOfFile();
  void Close();

  static int ReadPacket(void* pOpaque, uint8_t* pBuf, int nSize);
  static int64_t SeekFile(void* pOpaque, int64_t nOffset, int nWhence);

  AVIOContext* m_pIo = nullptr;
  AVFormatContext* m_pFormat = nullptr;
  AVCodecContext* m_pCodec = nullptr;
  AVPacket* m_pPacket = nullptr;
  AVFrame* m_pFrame = nullptr;
  int m_nStream = -1;
  int m_nSourceChannels = 0;  // channels of the stream; only the first two are delivered
  bool m_bFlushing = false;
  int m_nReadFailures = 0;
  int m_nDecodeErrors = 0;
  int64_t m_nDecodedFrames = 0;     // frames delivered or owed as silence
  int64_t m_nFirstPts = INT64_MIN;  // time stamp of the first decoded frame, the timeline's origin
  int32_t m_nFrameQuantum = 0;      // the smallest decoded frame: lost audio comes in these
  int64_t m_nSilence = 0;           // silent frames to write before m_left/m_right
  int32_t m_nErrorsSinceFrame = 0;  // packets refused since the last decoded frame
  bool m_bCutShort = false;         // the file is shorter than its header says
  bool m_bEndNoted = false;

  std::vector<float> m_left, m_right;  // the decoded frame, grown as needed
  int32_t m_nPcmCount = 0;             // frames in m_left/m_right
  int32_t m_nPcmPos = 0;               // frames already delivered
};

}  // namespace zdx
