// Ogg Opus input through libopusfile, always at 48000 Hz. The samples are exactly those the
// streams carry: the encoder's pre-skip is dropped at the start of every link and the last page's
// end trimming honoured; the header's output gain is applied. Chained streams play one after the
// other in the first stream's channel layout (mono stays mono, anything wider becomes stereo).
//
// Damage keeps the timeline: a packet that does not decode, or pages lost to damage, leave a hole
// whose length the granule position of the next page tells (libopusfile's position jumps over
// it); the hole comes out as silence of that length, never beyond the length of the file, so what
// follows stays in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decoders/decoder.h"

struct OggOpusFile;

namespace zdx {

class CDecOpus : public CDecoder {
 public:
  // The version of the library this file calls, as linked (zdx_codec_versions gathers them).
  static std::string LibraryVersion();
  // Every Opus stream decodes at this rate.
  static constexpr uint32_t kRate = 48000;

  explicit CDecOpus(const char* pszPath) : CDecoder(pszPath) {}
  ~CDecOpus() override;
  CDecOpus(const CDecOpus&) = delete;
  CDecOpus& operator=(const CDecOpus&) = delete;

  // kInvalidHeader when the file is not Ogg Opus.
  bool Open() override;
  void Run() override;
  int32_t GetProgress() override;
  // The sum of every link's length; 0 when the file cannot seek (the length is then unknown).
  int32_t GetDuration() override;
  // The audio packets: the pages after the headers, the comments and their pictures left out.
  int64_t AudioBytes() override;

  // Moves decoding to frame nFrame (48 kHz); the next Run() delivers from there. False when the
  // file cannot seek or the frame lies outside it.
  bool SeekToFrame(int64_t nFrame);
  // Frames in all links together, 0 when unknown.
  int64_t TotalFrames() const { return m_nTotalFrames; }

  // Damage is skipped, but a stream that yields nothing but errors must end.
  static constexpr int32_t kMaxConsecutiveErrors = 100;

 private:
  OggOpusFile* m_pOpus = nullptr;
  // Reads the next packet's samples into m_left/m_right, with the silence for a hole before them;
  // false at the end of the stream.
  bool ReadMore();

  int64_t m_nTotalFrames = 0;
  int64_t m_nDecodedFrames = 0;
  int32_t m_nErrorRun = 0;
  int64_t m_nPosition = 0;               // libopusfile's position after the samples read so far
  int64_t m_nSilence = 0;                // silent frames to write before m_left/m_right
  int32_t m_nHeld = 0;                   // frames in m_left/m_right
  int32_t m_nHeldPos = 0;                // of them already written
  float m_pcm[2 * kBufferSamples] = {};  // interleaved stereo from libopusfile
  float m_left[kBufferSamples] = {};
  float m_right[kBufferSamples] = {};
};

}  // namespace zdx
