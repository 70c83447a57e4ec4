// FLAC input through libFLAC, native or in Ogg, 4 to 32 bits per sample at any rate the format
// allows. Mono stays mono; stereo stays stereo; wider layouts are mixed down to stereo here, since
// the rest of the chain carries at most two channels.
//
// Damage keeps the timeline: libFLAC hands a frame whose check sum fails on as silence, and fills
// the place of frames it lost with silence where it can tell how many; every frame header carries
// its place in the stream, so frames skipped before it come out as silence of their length here.
// Damage after the last frame whose header survived costs those frames (the end is not padded), and
// a file cut short says so.
#pragma once

#include <FLAC/stream_decoder.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoders/decoder.h"

namespace zdx {

class CDecFlac : public CDecoder {
 public:
  // The version of the library this file calls, as linked (zdx_codec_versions gathers them).
  static std::string LibraryVersion();
  // What became of the stream's MD5 signature once the whole stream was decoded.
  enum class EMd5 {
    kUnchecked,  // not yet at the end, no signature in the stream, or decoding was moved by a seek
    kMatched,
    kMismatch,  // the samples differ from what the encoder saw: still delivered, not an error
  };

  explicit CDecFlac(const char* pszPath) : CDecoder(pszPath) {}
  ~CDecFlac() override;
  CDecFlac(const CDecFlac&) = delete;
  CDecFlac& operator=(const CDecFlac&) = delete;

  // kInvalidHeader when the file is not FLAC or its stream information is unusable.
  bool Open() override;
  void Run() override;
  int32_t GetProgress() override;
  // From the stream's sample count; 0 when the stream does not say it.
  int32_t GetDuration() override;
  // The frames: native FLAC from the first frame to the end of the file, FLAC in Ogg the pages
  // after the metadata; the metadata blocks (pictures, comments, padding) left out.
  int64_t AudioBytes() override;

  // Moves decoding to frame nFrame (at the stream's rate); the next Run() delivers from there.
  // False when the stream cannot seek there (decoding then goes on from where it was).
  bool SeekToFrame(uint64_t nFrame);

  EMd5 Md5Status() const { return m_md5; }
  // The stream's own sample size and channel count, before any mix-down.
  unsigned SourceBits() const { return m_nSourceBits; }
  unsigned SourceChannels() const { return m_nSourceChannels; }
  // Frames in the stream, 0 when unknown.
  uint64_t TotalFrames() const { return m_nTotalFrames; }

  // Calls that decode nothing before the decoder gives up on the rest of a damaged stream.
  static constexpr int32_t kMaxIdleCalls = 10000;

 private:
  static FLAC__StreamDecoderReadStatus ReadSource(const FLAC__StreamDecoder*, FLAC__byte pBuffer[],
                                                  size_t* pBytes, void* pClient);
  static FLAC__StreamDecoderSeekStatus SeekSource(const FLAC__StreamDecoder*, FLAC__uint64 nOffset,
                                                  void* pClient);
  static FLAC__StreamDecoderTellStatus TellSource(const FLAC__StreamDecoder*, FLAC__uint64* pOffset,
                                                  void* pClient);
  static FLAC__StreamDecoderLengthStatus LengthOfSource(const FLAC__StreamDecoder*,
                                                        FLAC__uint64* pLength, void* pClient);
  static FLAC__bool SourceAtEnd(const FLAC__StreamDecoder*, void* pClient);
  static FLAC__StreamDecoderWriteStatus TakeFrame(const FLAC__StreamDecoder*,
                                                  const FLAC__Frame* pFrame,
                                                  const FLAC__int32* const ppBuffer[],
                                                  void* pClient);
  static void TakeMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* pMetadata,
                           void* pClient);
  static void NoteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* pClient);

  // Decodes until samples are pending or the stream has ended.
  void DecodeMore();
  // End of the stream: what the end lost or was cut of, the MD5 verdict, then the outputs end.
  void EndStream();
  // Where decoding stands, to go back to when libFLAC searched past good frames after damage.
  struct SPlace {
    SDamage damage;
    uint64_t nStreamPos;
    size_t nPendingPos, nPendingCount;
    uint64_t nSilence, nFramesEndByte;
    int32_t nErrorsPending;
    bool bCrcFailed, bAfterDamage;
  };
  SPlace Place() const;
  void BackTo(const SPlace& place);
  // Native FLAC: moves the input to the next frame header after the one that failed.
  void Resync();
  // Where a frame of n samples begins in the stream: the frames skipped before it (returned, in
  // samples) are lost.
  // bSilent: libFLAC put silence there for a frame it could not decode.
  uint64_t PlaceFrame(const FLAC__FrameHeader& header, size_t n, bool bSilent);
  // The stream is over (bAtEnd: the file is read to its end): frames missing at its end were
  // damaged, or the file was cut short.
  void NoteTail(bool bAtEnd);

  FLAC__StreamDecoder* m_pDecoder = nullptr;
  uint64_t m_nTotalFrames = 0;
  uint64_t m_nDecodedFrames = 0;
  unsigned m_nSourceBits = 0;
  unsigned m_nSourceChannels = 0;
  bool m_bHasStreamInfo = false;
  bool m_bHasMd5 = false;
  bool m_bSeeked = false;
  bool m_bEnded = false;
  EMd5 m_md5 = EMd5::kUnchecked;
  int32_t m_nIdleCalls = 0;
  uint32_t m_nFixedBlock = 0;     // the stream's block size when all frames share it, else 0
  uint64_t m_nStreamPos = 0;      // where the next frame should begin, in samples of the stream
  int32_t m_nErrorsPending = 0;   // damage met since the last frame that decoded
  bool m_bCrcFailed = false;      // the frame libFLAC hands on next failed its check sum
  bool m_bAfterDamage = false;    // damage met, and no sound decoded since
  uint64_t m_nFramesEndByte = 0;  // file offset after the last frame handed on
  bool m_bNative = false;         // not in Ogg: frames lie back to back in the file
  int64_t m_nAudioStart = 0;      // native: file offset of the first frame
  int64_t m_nErrorCount = 0;      // damage reports from libFLAC, all told
  int64_t m_nResyncFrom = -1;     // the frame header tried last after damage; -1 none
  bool m_bResynced = false;       // decoding was picked up again after damage
  bool m_bReadToEnd = false;      // no frame header follows the damage
  uint64_t m_nSilence = 0;        // silent frames to write before the pending frame

  // Decoded frames, drained over as many passes as the outputs need.
  std::vector<float> m_left, m_right;
  size_t m_nPendingPos = 0;
  size_t m_nPendingCount = 0;
};

}  // namespace zdx
