#include "jobs/pipeline_stage.h"

#include <algorithm>
#include <utility>

namespace zdx {

// The chain is a system of its own: the reset protocol and the deletion order (blocks, then
// buffers) are those of every graph; its passes are driven by the helper, chunk by chunk.
class CPipelineStage::CChain : public SSystem {
 public:
  // Room for the longest chain (decoder, two filters, resampler and their buffers), so adopting
  // never throws after the allocation it adopts.
  CChain() {
    m_blocks.reserve(8);
    m_buffers.reserve(16);
  }

  // One pass over the running blocks. Returns whether a block is still running; bStopped tells
  // that one stopped the system.
  bool Pass(bool& bStopped) {
    bool bRunning = false;
    for (SBlock* pBlock : m_blocks) {
      if (pBlock->m_nState == STATE_RUNNING) pBlock->Run();
      if (pBlock->m_nState == STATE_STOPPED) {
        bStopped = true;
        return false;
      }
      if (pBlock->m_nState == STATE_RUNNING) bRunning = true;
    }
    return bRunning;
  }
  bool Contains(const SBlock* pBlock) const {
    return std::find(m_blocks.begin(), m_blocks.end(), pBlock) != m_blocks.end();
  }
};

CPipelineStage::CPipelineStage(int32_t nChannels, int32_t nChunks)
    : m_nChannels(nChannels),
      m_nChunks(nChunks),
      m_pChunks(std::make_unique<SChunk[]>(static_cast<size_t>(nChunks))),
      m_pChain(std::make_unique<CChain>()) {}

CPipelineStage::~CPipelineStage() {
  JoinHelper();
}

void CPipelineStage::AdoptBlock(SBlock* pBlock) {
  std::unique_ptr<SBlock> pOwned(pBlock);
  m_pChain->AddBlock(pOwned.get());
  pOwned.release();
}

void CPipelineStage::AdoptBuffer(SBuffer* pBuffer) {
  std::unique_ptr<SBuffer> pOwned(pBuffer);
  m_pChain->AddBuffer(pOwned.get());
  pOwned.release();
}

void CPipelineStage::SetTail(SBuffer* pTail0, SBuffer* pTail1) {
  m_pTail0 = pTail0;
  m_pTail1 = Stereo() ? pTail1 : nullptr;
}

void CPipelineStage::SetProgressSource(std::function<int32_t()> progress) {
  m_progress = std::move(progress);
}

bool CPipelineStage::Owns(const SBlock* pBlock) const {
  return m_pChain->Contains(pBlock);
}

void CPipelineStage::JoinHelper() {
  if (!m_helper.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bQuit = true;
  }
  m_changed.notify_all();
  m_helper.join();
}

void CPipelineStage::Reset() {
  JoinHelper();
  m_bStarted = false;
  m_bQuit = false;
  m_bEnded = m_bProducerWaits = m_bConsumerWaits = false;
  m_nHead = m_nTail = 0;
  m_pCurrent = nullptr;
  m_nCurrentPos = 0;
  m_nProgress = 0;

  if (!m_pTail0 || (Stereo() && !m_pTail1)) return;
  if (!m_pOut0 || (Stereo() && !m_pOut1)) return;
  if (!Stereo()) m_pOut1 = nullptr;
  // The helper is the tail's only reader; the chain's own reset configures and allocates it.
  for (SBuffer* pTail : {m_pTail0, m_pTail1}) {
    if (!pTail) continue;
    pTail->GetPending(&m_tap) = 0;
    pTail->m_pSlowest = &m_tap;
  }
  m_pChain->Reset();

  for (SBuffer* pOut : {m_pOut0, m_pOut1}) {
    if (!pOut) continue;
    pOut->m_nSize = kBufferSamples;
    pOut->m_nState = STATE_READY;
  }
  m_nState = STATE_READY;
}

void CPipelineStage::FillChunk(SChunk& chunk) {
  chunk.nFrames = 0;
  chunk.bLast = chunk.bStopped = false;
  bool bStopped = false;
  bool bRunning = true;
  while (chunk.nFrames < kChunkFrames) {
    int32_t nAvail = m_pTail0->GetPending(&m_tap);
    if (m_pTail1) nAvail = std::min(nAvail, m_pTail1->GetPending(&m_tap));
    if (nAvail > 0) {
      const int32_t n = std::min(nAvail, kChunkFrames - chunk.nFrames);
      m_pTail0->Load(m_pTail0->Read(n, &m_tap), chunk.left + chunk.nFrames, n);
      if (m_pTail1) m_pTail1->Load(m_pTail1->Read(n, &m_tap), chunk.right + chunk.nFrames, n);
      chunk.nFrames += n;
      continue;
    }
    // Drained: the chain has ended when its last block has, or when nothing in it runs any more
    // (a chain that can produce nothing must end rather than spin).
    if (bStopped || !bRunning || m_pTail0->m_nState != STATE_LIVE) {
      chunk.bLast = true;
      chunk.bStopped = bStopped;
      return;
    }
    bRunning = m_pChain->Pass(bStopped);
    if (m_bQuit.load(std::memory_order_relaxed)) return;
  }
}

void CPipelineStage::Produce() {
  for (;;) {
    SChunk* pChunk = nullptr;
    {
      std::unique_lock<std::mutex> guard(m_lock);
      if (m_nHead - m_nTail >= m_nChunks) {
        // Full: sleep until half of it has been taken, so each side wakes the other once per
        // half queue rather than once per chunk (a wake-up costs more than a chunk's copy).
        m_bProducerWaits = true;
        m_changed.wait(guard, [this] { return m_bQuit || m_nHead - m_nTail <= m_nChunks / 2; });
        m_bProducerWaits = false;
      }
      if (m_bQuit) return;
      pChunk = &m_pChunks[static_cast<size_t>(m_nHead % m_nChunks)];
    }
    // The chunk belongs to this thread until it is published.
    FillChunk(*pChunk);
    pChunk->nProgress = m_progress ? m_progress() : 0;
    bool bLast = false, bWake = false;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_bQuit) return;
      ++m_nHead;
      bLast = m_bEnded = pChunk->bLast;
      bWake = m_bConsumerWaits && (bLast || m_nHead - m_nTail >= ConsumerWakeAt());
    }
    if (bWake) m_changed.notify_all();
    if (bLast) return;
  }
}

bool CPipelineStage::NextChunk() {
  const bool bDrained = m_pOut0->GetFree() >= m_pOut0->m_nSize &&
                        (!m_pOut1 || m_pOut1->GetFree() >= m_pOut1->m_nSize);
  std::unique_lock<std::mutex> guard(m_lock);
  if (m_pCurrent) {
    // The chunk passed on completely goes back to the helper.
    ++m_nTail;
    m_pCurrent = nullptr;
    if (m_bProducerWaits && m_nHead - m_nTail <= m_nChunks / 2) m_changed.notify_all();
  }
  if (m_nHead == m_nTail) {
    if (!bDrained) return false;
    m_bConsumerWaits = true;
    m_changed.wait(guard, [this] { return m_bEnded || m_nHead - m_nTail >= ConsumerWakeAt(); });
    m_bConsumerWaits = false;
  }
  m_pCurrent = &m_pChunks[static_cast<size_t>(m_nTail % m_nChunks)];
  m_nCurrentPos = 0;
  m_nProgress = m_pCurrent->nProgress;
  return true;
}

int32_t CPipelineStage::FreeFrames() const {
  int32_t n = m_pOut0->GetFree();
  if (m_pOut1) n = std::min(n, m_pOut1->GetFree());
  return n;
}

void CPipelineStage::Finish() {
  m_pOut0->m_nState = STATE_END;
  if (m_pOut1) m_pOut1->m_nState = STATE_END;
  m_nState = STATE_FINISHED;
}

void CPipelineStage::Run() {
  if (!m_bStarted) {
    m_bStarted = true;
    m_helper = std::thread(&CPipelineStage::Produce, this);
  }
  int32_t nSpace = FreeFrames();
  while (nSpace > 0) {
    if (!m_pCurrent || m_nCurrentPos >= m_pCurrent->nFrames) {
      if (m_pCurrent && m_pCurrent->bLast) {
        if (m_pCurrent->bStopped) {
          m_nState = STATE_STOPPED;
        } else {
          Finish();
        }
        return;
      }
      if (!NextChunk()) return;
      continue;
    }
    const int32_t n = std::min(nSpace, m_pCurrent->nFrames - m_nCurrentPos);
    m_pOut0->Store(m_pOut0->Write(n), m_pCurrent->left + m_nCurrentPos, n);
    if (m_pOut1) m_pOut1->Store(m_pOut1->Write(n), m_pCurrent->right + m_nCurrentPos, n);
    m_nCurrentPos += n;
    nSpace -= n;
  }
}

void CPipelineStage::Stop() {
  JoinHelper();
  m_pChain->Stop();
}

}  // namespace zdx
