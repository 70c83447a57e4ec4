// The first filter after the decoder: passes on the selected part of the input (SelectionBegin to
// SelectionEnd), keeps the play position and is the source of the conversion progress.
//
// For playback it also keeps every decoded frame, so that a seek backwards replays from memory
// instead of decoding again. A conversion never seeks; there the filter keeps nothing and streams
// in constant memory, whatever the length of the input.
//
// A selection end that is not after its begin (0 included) means "to the end of the input": the
// filter then passes frames on until the decoder's buffers end, and the decoder's duration
// estimate only scales the progress (estimates can be short).
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "core/block.h"
#include "core/buffer.h"
#include "core/wave_format.h"

namespace zdx {

class CPlayFilter : public SBlock {
 public:
  // The end frame of an open selection: never reached, the input's end comes first.
  static constexpr int64_t kOpenEnd = std::numeric_limits<int64_t>::max();

  // wfx: the decoder's format (channel count of inputs and outputs, rate of every ms value).
  // bPlayback: keep decoded frames for seeks; false for a conversion, which keeps none.
  CPlayFilter(const WAVEFORMATEX& wfx, int32_t nSelBeginMs, int32_t nSelEndMs,
              int32_t nStartPositionMs, int32_t nDurationMs, bool bPlayback);

  void Reset() override;
  void Run() override;

  // A begin at or after the current end opens the selection to the end of the input.
  void SetSelectionBegin(int32_t nMs);
  // An end not after the begin (0 included) opens the selection to the end of the input.
  void SetSelectionEnd(int32_t nMs);
  // The selection in frames, for cuts that milliseconds cannot place exactly; an end not after the
  // begin opens it to the end of the input.
  void SetSelectionFrames(int64_t nBegin, int64_t nEnd);
  // Percent of the selection's end reached, 0..100. With an open end the duration estimate is the
  // scale and the answer stays at most 99 until the input has really ended; a finished filter
  // answers 100.
  int32_t GetProgress() const;
  // Frame index of ms at the filter's rate (the same formula the worker uses for seeks).
  int64_t Frames(int32_t nMs) const;

  // Frames kept for replay (always 0 in a conversion).
  size_t CachedFrames() const { return m_cacheL.size(); }
  // Frames taken from the decoder so far, selected or not.
  int64_t InputFrames() const { return m_nInputFrames; }

  // Stream index of the next frame to pass on; the worker moves it for a seek, between passes.
  int64_t m_nPosition = 0;
  int64_t m_nSelBegin = 0;
  int64_t m_nSelEnd = 0;  // kOpenEnd when the selection runs to the end of the input
  int32_t m_nDurationMs = 0;
  WAVEFORMATEX m_wfx{};
  bool m_bPlayback = false;

  SBuffer* m_pIn0 = nullptr;
  SBuffer* m_pIn1 = nullptr;
  SBuffer* m_pOut0 = nullptr;
  SBuffer* m_pOut1 = nullptr;

 private:
  bool Stereo() const { return m_wfx.nChannels == 2; }
  int32_t FreeFrames() const;
  void Finish();
  // Passes cached frames on from m_nPosition (after a seek backwards).
  void Replay();
  // Takes input up to m_nPosition without passing it on (a seek beyond what was decoded).
  void SkipTo(int32_t nAvail);
  // Takes input at m_nPosition and passes the selected part on.
  void Stream(int32_t nAvail);
  // Reads n frames from the inputs: into the cache in playback, else into the scratch arrays
  // when bKeep is set (frames to pass on) or nowhere (frames to drop).
  void TakeInput(int32_t n, bool bKeep);
  // Writes n frames to the outputs.
  void WriteOut(const float* pLeft, const float* pRight, int32_t n);

  // Stream index of the next frame to read from the inputs (the cache length in playback).
  int64_t m_nInputFrames = 0;
  std::vector<float> m_cacheL;
  std::vector<float> m_cacheR;
  float m_scratchL[kBufferSamples] = {};
  float m_scratchR[kBufferSamples] = {};
};

}  // namespace zdx
