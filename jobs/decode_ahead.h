// Runs a decoder on a helper thread of its own, a bounded number of chunks ahead of the graph, so
// that decoding overlaps the encoder on a second core: a pipeline stage whose chain is the decoder
// alone, dressed as a decoder block.
//
// To the system it is an ordinary decoder block: the same format, duration and outputs as the
// decoder it wraps, the same samples in the same order, STATE_END / STATE_FINISHED when the wrapped
// decoder has ended and everything it produced has been passed on. The wrapped decoder is touched
// by one thread at a time: the worker while resetting, the helper while running, the worker again
// after Stop() has joined the helper.
#pragma once

#include <cstdint>

#include "decoders/decoder.h"
#include "jobs/pipeline_stage.h"

namespace zdx {

class CDecodeAhead : public CDecoder {
 public:
  // Chunks between the helper and the graph: a decoder's output comes in bursts (a FLAC frame, an
  // MP3 run decoded on threads), so it gets more room than a filter chain.
  static constexpr int32_t kChunks = 16;

  // Takes ownership of an opened decoder once constructed; when the construction throws, the
  // decoder stays with the caller.
  // nDurationMs is the inner decoder's length when the caller knows it already (asking the decoder
  // on a worker would touch the host's last error); below zero, the inner decoder is asked.
  explicit CDecodeAhead(CDecoder* pInner, int32_t nDurationMs = -1);

  // Stops the helper if one runs, then resets the wrapped decoder onto private buffers and this
  // block onto its outputs.
  void Reset() override;
  // First call starts the helper; every call passes on what the helper has decoded.
  void Run() override;
  // Stops and joins the helper, then stops the wrapped decoder.
  void Stop() override;
  bool Open() override { return true; }
  // The wrapped decoder's progress as of the chunk being passed on.
  int32_t GetProgress() override { return m_stage.GetProgress(); }
  int32_t GetDuration() override { return m_nDurationMs; }

  const CDecoder* Inner() const { return m_pInner; }

 private:
  CPipelineStage m_stage;
  CDecoder* m_pInner;  // owned by the stage
  int32_t m_nDurationMs = 0;
};

}  // namespace zdx
