// Runs a chain of blocks (a source and the filters behind it, or a decoder alone: CDecodeAhead) on
// a helper thread of its own and hands what the chain's last block writes to the graph in whole
// chunks, through a bounded queue, so that the chain's work overlaps the blocks behind the stage on
// another core. This is the one chunk queue between threads of a job.
//
// To the system it is one writer block: its outputs carry exactly the samples the chain's last
// block writes, in the same order, and end (STATE_END, STATE_FINISHED) when that block has finished
// and everything has been passed on; a block of the chain that stops the system stops it through
// the stage once what came before has been passed on. The chain's blocks are touched by one thread
// at a time: the worker while resetting, the helper while running, the worker again after Stop()
// has joined the helper (and after that, for questions such as the play filter's frame count).
//
// Run() waits only when it has nothing to pass on and everything it passed on before has been read
// downstream, so the wait replaces a spinning scheduler, never work another block could do.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/block.h"
#include "core/buffer.h"

namespace zdx {

class CPipelineStage : public SBlock {
 public:
  // Frames per chunk, and chunks between the helper and the graph unless told otherwise.
  static constexpr int32_t kChunkFrames = kBufferSamples;
  static constexpr int32_t kChunks = 8;

  // nChannels: what the chain's last block writes (1 or 2).
  explicit CPipelineStage(int32_t nChannels, int32_t nChunks = kChunks);
  ~CPipelineStage() override;

  // Building, before the first reset. The stage owns what it adopts (blocks in running order,
  // upstream first) from the call on, also when the call throws.
  void AdoptBlock(SBlock* pBlock);
  void AdoptBuffer(SBuffer* pBuffer);
  // The chain's last outputs, among the adopted buffers; only the helper reads them.
  void SetTail(SBuffer* pTail0, SBuffer* pTail1);
  // Asked on the helper thread each time a chunk is complete; GetProgress() answers the value of
  // the chunk being passed on, so the figure follows what the graph behind the stage has received.
  void SetProgressSource(std::function<int32_t()> progress);

  // Stops the helper if one runs, resets the chain (SResetError when it cannot be) and this block
  // onto its outputs.
  void Reset() override;
  // First call starts the helper; every call passes on what the chain has produced.
  void Run() override;
  // Stops and joins the helper, then stops every block of the chain in order.
  void Stop() override;

  // The progress tagged on the chunk being passed on (0 before the first); worker thread only.
  int32_t GetProgress() const { return m_nProgress; }
  // Whether the block is part of the chain (the stage deletes it).
  bool Owns(const SBlock* pBlock) const;

  SBuffer* m_pOut0 = nullptr;
  SBuffer* m_pOut1 = nullptr;

 private:
  class CChain;
  struct SChunk {
    float left[kChunkFrames];
    float right[kChunkFrames];
    int32_t nFrames = 0;
    int32_t nProgress = 0;
    bool bLast = false;     // nothing follows this chunk
    bool bStopped = false;  // a block of the chain stopped the system
  };

  bool Stereo() const { return m_nChannels != 1; }
  int32_t FreeFrames() const;
  void Finish();
  // Helper thread: fills free chunks until the chain ends or a stop request.
  void Produce();
  // Fills one chunk from the tail, running a pass over the chain whenever the tail is empty.
  void FillChunk(SChunk& chunk);
  void JoinHelper();
  // Takes the next published chunk; waits for one only when the outputs are drained.
  bool NextChunk();
  // How many published chunks wake a waiting graph: half a queue, so it is woken once per half
  // queue; but the first chunk at once, so a short job starts without waiting for the rest.
  int64_t ConsumerWakeAt() const { return m_nTail == 0 ? 1 : m_nChunks / 2; }

  int32_t m_nChannels;
  int32_t m_nChunks;
  std::unique_ptr<SChunk[]> m_pChunks;
  std::unique_ptr<CChain> m_pChain;
  SBuffer* m_pTail0 = nullptr;
  SBuffer* m_pTail1 = nullptr;
  SBlock m_tap;  // the helper's reader identity on the tail buffers
  std::function<int32_t()> m_progress;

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

  std::thread m_helper;
  bool m_bStarted = false;
  // Worker side: the chunk being passed on, how much of it has been, and its progress.
  SChunk* m_pCurrent = nullptr;
  int32_t m_nCurrentPos = 0;
  int32_t m_nProgress = 0;
};

}  // namespace zdx
