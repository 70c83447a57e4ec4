// FLAC input through libFLAC, native or in Ogg, 4 to 32 bits per sample at any rate the format
// allows. Mono stays mono; stereo stays stereo; wider layouts are mixed down to stereo here, since
// the rest of the chain carries at most two channels.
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
  // End of the stream: the MD5 verdict, then the outputs end.
  void EndStream();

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

  // One decoded frame, drained over as many passes as the outputs need.
  std::vector<float> m_left, m_right;
  size_t m_nPendingPos = 0;
  size_t m_nPendingCount = 0;
};

}  // namespace zdx
