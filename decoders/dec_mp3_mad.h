// MPEG audio input (Layers I to III, MPEG-1, 2 and 2.5) decoded by libmad. The output format and
// the length come from the first frame header; decoding starts right after any leading ID3v2 tag
// and never seeks.
#pragma once

#include <mad.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decoders/decoder.h"
#include "decoders/lookahead_reader.h"

namespace zdx {

class CDecMp3Mad : public CDecoder {
 public:
  // libmad's input window; MAD_BUFFER_GUARD more bytes follow it for the end guard.
  static constexpr size_t kMp3InputBytes = 20480;
  // The most samples per channel one frame can carry.
  static constexpr int32_t kMaxFrameSamples = 1152;

  explicit CDecMp3Mad(const char* pszPath);
  ~CDecMp3Mad() override;

  bool Open() override;
  void Run() override;
  int32_t GetProgress() override;
  int32_t GetDuration() override;

  int32_t m_nDurationMs = 0;
  int64_t m_nFileSize = 0;

 private:
  // Decodes and synthesises the next frame into the queue; false at the end of the stream (the
  // file is exhausted, or libmad met an error it cannot step over).
  bool DecodeNextFrame();
  // Moves the undecoded rest to the front of the window and fills it up from the file.
  bool Refill();
  void QueueSynthesisedFrame();

  mad_stream m_stream;
  mad_frame m_frame;
  mad_synth m_synth;
  bool m_bBuffered = false;  // libmad has been given a window
  std::unique_ptr<uint8_t[]> m_pInput;
  CLookaheadReader m_reader;
  // One synthesised frame waiting for room in the outputs.
  float m_queueLeft[kMaxFrameSamples] = {};
  float m_queueRight[kMaxFrameSamples] = {};
  int32_t m_nQueued = 0;
  int32_t m_nQueuePos = 0;
};

}  // namespace zdx
