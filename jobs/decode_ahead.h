// Runs a decoder on a helper thread of its own, a bounded number of chunks ahead of the graph, so
// that decoding overlaps the encoder on a second core.
//
// To the system it is an ordinary decoder block: the same format, duration and outputs as the
// decoder it wraps, the same samples in the same order, STATE_END / STATE_FINISHED when the wrapped
// decoder has ended and everything it produced has been passed on. The wrapped decoder is touched
// by one thread at a time: the worker while resetting, the helper while running, the worker again
// after Stop() has joined the helper.
//
// Run() waits only when it has nothing to pass on and everything it passed on before has been read
// downstream, so the wait replaces a spinning scheduler, never work another block could do.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/buffer.h"
#include "decoders/decoder.h"

namespace zdx {

class CDecodeAhead : public CDecoder {
 public:
  // Frames per chunk and chunks between the helper and the graph.
  static constexpr int32_t kChunkFrames = kBufferSamples;
  static constexpr int32_t kChunks = 16;

  // Takes ownership of an opened decoder once constructed; when the construction throws, the
  // decoder stays with the caller.
  // nDurationMs is the inner decoder's length when the caller knows it already (asking the decoder
  // on a worker would touch the host's last error); below zero, the inner decoder is asked.
  explicit CDecodeAhead(CDecoder* pInner, int32_t nDurationMs = -1);
  ~CDecodeAhead() override;

  // Stops the helper if one runs, then resets the wrapped decoder onto private buffers and this
  // block onto its outputs.
  void Reset() override;
  // First call starts the helper; every call passes on what the helper has decoded.
  void Run() override;
  // Stops and joins the helper, then stops the wrapped decoder.
  void Stop() override;
  bool Open() override { return true; }
  // The wrapped decoder's progress as of the last chunk decoded.
  int32_t GetProgress() override;
  int32_t GetDuration() override { return m_nDurationMs; }

  const CDecoder* Inner() const { return m_pInner.get(); }

 private:
  struct SChunk {
    float left[kChunkFrames];
    float right[kChunkFrames];
    int32_t nFrames = 0;
    bool bLast = false;     // nothing follows this chunk
    bool bStopped = false;  // the wrapped decoder stopped the system
  };

  bool Stereo() const { return m_wfx.nChannels != 1; }
  // Helper thread: decodes into free chunks until the end or a stop request.
  void Produce();
  // Fills one chunk from the private buffers, running the wrapped decoder when they are empty.
  void FillChunk(SChunk& chunk);
  void JoinHelper();
  // Takes the next published chunk; waits for one only when the outputs are drained.
  bool NextChunk();
  // How many published chunks wake a waiting graph: half a queue, so it is woken once per half
  // queue; but the first chunk at once, so a short job starts without waiting for the rest.
  int64_t ConsumerWakeAt() const { return m_nTail == 0 ? 1 : kChunks / 2; }

  // Allocated before the decoder is owned (declaration order), so a failure there cannot delete it.
  std::unique_ptr<SChunk[]> m_pChunks;
  std::unique_ptr<CDecoder> m_pInner;
  int32_t m_nDurationMs = 0;
  SRingBuffer m_ring0{kBufferSamples};
  SRingBuffer m_ring1{kBufferSamples};
  SBlock m_tap;  // the helper's reader identity on the private buffers

  std::mutex m_lock;
  std::condition_variable m_changed;
  // Guarded by m_lock: chunks published (m_nHead) and released (m_nTail), as running counts;
  // whether the last chunk is published, and which side sleeps.
  int64_t m_nHead = 0;
  int64_t m_nTail = 0;
  bool m_bEnded = false;
  bool m_bProducerWaits = false;
  bool m_bConsumerWaits = false;
  // Set under m_lock (the helper's waits read it there), read alone between the helper's passes.
  std::atomic<bool> m_bQuit = false;
  std::atomic<int32_t> m_nProgress = 0;

  std::thread m_helper;
  bool m_bStarted = false;
  // Worker side: the chunk being passed on and how much of it has been.
  SChunk* m_pCurrent = nullptr;
  int32_t m_nCurrentPos = 0;
};

}  // namespace zdx
