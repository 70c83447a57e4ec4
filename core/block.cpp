/*
 * Drives a chain of blocks on the calling thread. Reset brings blocks and buffers into the states
 * that RunPass relies on, so it must precede Run; Run then repeats passes until the system's own
 * state or the lack of a running sink ends them.
 */
#include "core/block.h"

#include "core/buffer.h"

namespace zdx {

SSystem::~SSystem() {
  for (SBlock* pBlock : m_blocks) delete pBlock;
  for (SBuffer* pBuffer : m_buffers) delete pBuffer;
}

void SSystem::Execute() {
  Reset();
  Run();
  Stop();
}

void SSystem::Reset() {
  m_nState = STATE_RESETTING;
  for (SBuffer* pBuffer : m_buffers) pBuffer->m_nState = STATE_RESETTING;
  for (SBlock* pBlock : m_blocks) pBlock->m_nState = STATE_RESETTING;

  // A block that becomes ready in a pass is counted in the next one, so a list in upstream order
  // takes two passes and a reversed one takes more.
  const size_t nBlocks = m_blocks.size();
  size_t nReady = 0;
  // Allows nBlocks + 1 passes. Two blocks listed downstream first need all three: one becomes
  // ready in pass 0, the other in pass 1, and pass 2 counts both.
  for (size_t nPass = 0; nPass <= nBlocks; ++nPass) {
    nReady = 0;
    for (SBlock* pBlock : m_blocks) {
      if (pBlock->m_nState == STATE_READY)
        ++nReady;
      else
        pBlock->Reset();
    }
    if (nReady == nBlocks) break;
  }
  if (nReady != nBlocks) throw SResetError("unable to reset all blocks");

  for (SBlock* pBlock : m_blocks) pBlock->m_nState = STATE_RUNNING;

  size_t nLive = 0;
  for (SBuffer* pBuffer : m_buffers) {
    if (pBuffer->m_nState != STATE_READY) continue;
    pBuffer->Reset();
    pBuffer->m_nState = STATE_LIVE;
    ++nLive;
  }
  // A buffer that no block configured was skipped above and shows up here.
  if (nLive != m_buffers.size()) throw SResetError("unable to reset all buffers");
  m_nState = STATE_RUNNING;
}

bool SSystem::RunPass() {
  bool bActive = false;
  for (SBlock* pBlock : m_blocks) {
    if (pBlock->m_nState == STATE_STOPPED) {
      m_nState = STATE_STOPPED;
      return bActive;
    }
    if (pBlock->m_nState != STATE_RUNNING) continue;
    pBlock->Run();
    if (pBlock->m_nState == STATE_STOPPED) {
      m_nState = STATE_STOPPED;
      return bActive;
    }
    // Tested after Run, so a sink that has just finished no longer counts.
    if (pBlock->m_nState == STATE_RUNNING && pBlock->m_bSink) bActive = true;
  }
  return bActive;
}

void SSystem::Run() {
  for (;;) {
    const bool bActive = RunPass();
    // Comes before the bActive test so that STATE_STOPPED is not overwritten with STATE_FINISHED.
    if (m_nState != STATE_RUNNING) return;
    if (!bActive) {
      m_nState = STATE_FINISHED;
      return;
    }
  }
}

void SSystem::Stop() {
  for (SBlock* pBlock : m_blocks) pBlock->Stop();
}

}  // namespace zdx
