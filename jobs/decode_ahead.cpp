#include "jobs/decode_ahead.h"

#include <algorithm>

namespace zdx {

CDecodeAhead::CDecodeAhead(CDecoder* pInner, int32_t nDurationMs)
    : CDecoder(pInner->m_strFileName.c_str()),
      m_pChunks(std::make_unique<SChunk[]>(kChunks)),
      m_pInner(pInner) {
  m_wfx = m_pInner->m_wfx;
  m_nDurationMs = nDurationMs >= 0 ? nDurationMs : m_pInner->GetDuration();
}

CDecodeAhead::~CDecodeAhead() {
  JoinHelper();
}

void CDecodeAhead::JoinHelper() {
  if (!m_helper.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bQuit = true;
  }
  m_changed.notify_all();
  m_helper.join();
}

void CDecodeAhead::Reset() {
  JoinHelper();
  m_bStarted = false;
  m_bQuit = false;
  m_bEnded = m_bProducerWaits = m_bConsumerWaits = false;
  m_nHead = m_nTail = 0;
  m_pCurrent = nullptr;
  m_nCurrentPos = 0;

  // The wrapped decoder writes into private buffers that only the helper reads.
  m_pInner->m_pOut0 = &m_ring0;
  m_pInner->m_pOut1 = Stereo() ? &m_ring1 : nullptr;
  m_pInner->m_nState = STATE_RESETTING;
  m_pInner->Reset();
  if (m_pInner->m_nState != STATE_READY) return;
  for (SRingBuffer* pRing : {&m_ring0, Stereo() ? &m_ring1 : nullptr}) {
    if (!pRing) continue;
    pRing->GetPending(&m_tap) = 0;
    pRing->m_pSlowest = &m_tap;
    pRing->Reset();
    pRing->m_nState = STATE_LIVE;
  }
  m_pInner->m_nState = STATE_RUNNING;

  CDecoder::Reset();
}

void CDecodeAhead::FillChunk(SChunk& chunk) {
  chunk.nFrames = 0;
  chunk.bLast = chunk.bStopped = false;
  while (chunk.nFrames < kChunkFrames) {
    int32_t nAvail = m_ring0.GetPending(&m_tap);
    if (Stereo()) nAvail = std::min(nAvail, m_ring1.GetPending(&m_tap));
    if (nAvail > 0) {
      const int32_t n = std::min(nAvail, kChunkFrames - chunk.nFrames);
      m_ring0.Load(m_ring0.Read(n, &m_tap), chunk.left + chunk.nFrames, n);
      if (Stereo()) m_ring1.Load(m_ring1.Read(n, &m_tap), chunk.right + chunk.nFrames, n);
      chunk.nFrames += n;
      continue;
    }
    if (m_pInner->m_nState != STATE_RUNNING) {
      chunk.bLast = true;
      chunk.bStopped = m_pInner->m_nState == STATE_STOPPED;
      return;
    }
    m_pInner->Run();
    m_nProgress.store(m_pInner->GetProgress(), std::memory_order_relaxed);
    if (m_bQuit.load(std::memory_order_relaxed)) return;
  }
}

void CDecodeAhead::Produce() {
  for (;;) {
    SChunk* pChunk = nullptr;
    {
      std::unique_lock<std::mutex> guard(m_lock);
      if (m_nHead - m_nTail >= kChunks) {
        // Full: sleep until half of it has been taken, so each side wakes the other once per
        // half queue rather than once per chunk (a wake-up costs more than a chunk's copy).
        m_bProducerWaits = true;
        m_changed.wait(guard, [this] { return m_bQuit || m_nHead - m_nTail <= kChunks / 2; });
        m_bProducerWaits = false;
      }
      if (m_bQuit) return;
      pChunk = &m_pChunks[static_cast<size_t>(m_nHead % kChunks)];
    }
    // The chunk belongs to this thread until it is published.
    FillChunk(*pChunk);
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

bool CDecodeAhead::NextChunk() {
  const bool bDrained = m_pOut0->GetFree() >= m_pOut0->m_nSize &&
                        (!m_pOut1 || m_pOut1->GetFree() >= m_pOut1->m_nSize);
  std::unique_lock<std::mutex> guard(m_lock);
  if (m_pCurrent) {
    // The chunk passed on completely goes back to the helper.
    ++m_nTail;
    m_pCurrent = nullptr;
    if (m_bProducerWaits && m_nHead - m_nTail <= kChunks / 2) m_changed.notify_all();
  }
  if (m_nHead == m_nTail) {
    if (!bDrained) return false;
    m_bConsumerWaits = true;
    m_changed.wait(guard, [this] { return m_bEnded || m_nHead - m_nTail >= ConsumerWakeAt(); });
    m_bConsumerWaits = false;
  }
  m_pCurrent = &m_pChunks[static_cast<size_t>(m_nTail % kChunks)];
  m_nCurrentPos = 0;
  return true;
}

void CDecodeAhead::Run() {
  if (!m_bStarted) {
    m_bStarted = true;
    m_helper = std::thread(&CDecodeAhead::Produce, this);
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
    WriteFrames(m_pCurrent->left + m_nCurrentPos, m_pCurrent->right + m_nCurrentPos, n);
    m_nCurrentPos += n;
    nSpace -= n;
  }
}

void CDecodeAhead::Stop() {
  JoinHelper();
  m_pInner->Stop();
}

int32_t CDecodeAhead::GetProgress() {
  return m_nProgress.load(std::memory_order_relaxed);
}

}  // namespace zdx
