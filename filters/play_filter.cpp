/*
 * Passes the selected frames of one or two input buffers on to the matching outputs. Run steers by
 * two stream indices: m_nPosition, the next frame to pass on, and m_nInputFrames, the next frame
 * to read. Behind the input it replays from the cache, ahead of it it discards or caches input
 * until the two meet, and level with it it streams. The buffers must be wired and Reset must have
 * succeeded before Run, which uses the pointers unchecked.
 */
#include "filters/play_filter.h"

#include <algorithm>

namespace zdx {

CPlayFilter::CPlayFilter(const WAVEFORMATEX& wfx, int32_t nSelBeginMs, int32_t nSelEndMs,
                         int32_t nStartPositionMs, int32_t nDurationMs, bool bPlayback)
    : m_nDurationMs(nDurationMs), m_wfx(wfx), m_bPlayback(bPlayback) {
  SetSelectionBegin(nSelBeginMs);
  SetSelectionEnd(nSelEndMs);
  m_nPosition = std::max<int64_t>(0, Frames(nStartPositionMs));
}

// Rounds toward zero. The float factor lies slightly above 0.001, so long times land a little
// late: 3600000 ms at 44100 Hz gives frame 158760007, not 158760000. Any other code that turns ms
// into frames must use the same factor to match.
int64_t CPlayFilter::Frames(int32_t nMs) const {
  // The millisecond factor is the float constant on purpose: the worker's seek uses the same one,
  // so a position and a selection given in the same milliseconds meet on the same frame.
  return static_cast<int64_t>(static_cast<double>(nMs) * static_cast<double>(0.001f) *
                              static_cast<double>(m_wfx.nSamplesPerSec));
}

void CPlayFilter::SetSelectionBegin(int32_t nMs) {
  m_nSelBegin = std::max<int64_t>(0, Frames(nMs));
  if (m_nSelEnd <= m_nSelBegin) m_nSelEnd = kOpenEnd;
}

// When both ends change, set the begin first, because the end is judged against the begin in
// force. Going from 3000..4000 ms to 1000..2000 ms end first would find 2000 before 3000 and leave
// the selection open.
void CPlayFilter::SetSelectionEnd(int32_t nMs) {
  const int64_t nEnd = Frames(nMs);
  m_nSelEnd = nEnd > m_nSelBegin ? nEnd : kOpenEnd;
}

void CPlayFilter::SetSelectionFrames(int64_t nBegin, int64_t nEnd) {
  m_nSelBegin = std::max<int64_t>(0, nBegin);
  m_nSelEnd = nEnd > m_nSelBegin ? nEnd : kOpenEnd;
}

// The scale starts at frame 0 of the stream, not at the selection's begin: with a selection of
// 10000..20000, position 15000 answers 75.
int32_t CPlayFilter::GetProgress() const {
  if (m_nState == STATE_FINISHED) return 100;
  const bool bOpen = m_nSelEnd == kOpenEnd;
  const int64_t nScale = bOpen ? Frames(m_nDurationMs) : m_nSelEnd;
  if (nScale <= 0) return 0;
  const double fPercent = static_cast<double>(m_nPosition) / static_cast<double>(nScale) * 100.0;
  int32_t nPercent = fPercent >= 100.0 ? 100 : fPercent <= 0.0 ? 0 : static_cast<int32_t>(fPercent);
  // Only the input's real end completes an open selection; the estimate may be short.
  if (bOpen) nPercent = std::min(nPercent, 99);
  return nPercent;
}

void CPlayFilter::Reset() {
  // All checks come before the first change, so a refused Reset leaves the buffers and m_nState as
  // they were. Position and cache are not touched in either case.
  if (!m_pIn0 || !m_pOut0) return;
  if (Stereo() && (!m_pIn1 || !m_pOut1)) return;
  if (m_pIn0->m_nState != STATE_READY) return;
  if (Stereo() && m_pIn1->m_nState != STATE_READY) return;

  for (SBuffer* pIn : {m_pIn0, Stereo() ? m_pIn1 : nullptr}) {
    if (!pIn) continue;
    pIn->GetPending(this) = 0;
    pIn->m_pSlowest = this;
  }
  for (SBuffer* pOut : {m_pOut0, Stereo() ? m_pOut1 : nullptr}) {
    if (!pOut) continue;
    if (pOut->m_nSize != kBufferSamples) pOut->m_nSize = kBufferSamples;
    pOut->m_nState = STATE_READY;
  }
  m_nState = STATE_READY;
}

// The tighter output decides, so that both channels advance by the same count.
int32_t CPlayFilter::FreeFrames() const {
  int32_t n = m_pOut0->GetFree();
  if (Stereo()) n = std::min(n, m_pOut1->GetFree());
  return n;
}

void CPlayFilter::Finish() {
  m_pOut0->m_nState = STATE_END;
  if (Stereo()) m_pOut1->m_nState = STATE_END;
  m_nState = STATE_FINISHED;
}

void CPlayFilter::WriteOut(const float* pLeft, const float* pRight, int32_t n) {
  m_pOut0->Store(m_pOut0->Write(n), pLeft, n);
  if (Stereo()) m_pOut1->Store(m_pOut1->Write(n), pRight, n);
}

// The caller keeps n within what is pending on the inputs, and within kBufferSamples when the
// scratch arrays are used. Playback ignores bKeep and caches dropped frames too; that keeps a
// cache index equal to its stream index.
void CPlayFilter::TakeInput(int32_t n, bool bKeep) {
  const int32_t nStart0 = m_pIn0->Read(n, this);
  const int32_t nStart1 = Stereo() ? m_pIn1->Read(n, this) : 0;
  if (m_bPlayback) {
    const size_t nOld = m_cacheL.size();
    m_cacheL.resize(nOld + static_cast<size_t>(n));
    m_pIn0->Load(nStart0, m_cacheL.data() + nOld, n);
    if (Stereo()) {
      m_cacheR.resize(nOld + static_cast<size_t>(n));
      m_pIn1->Load(nStart1, m_cacheR.data() + nOld, n);
    }
  } else if (bKeep) {
    m_pIn0->Load(nStart0, m_scratchL, n);
    if (Stereo()) m_pIn1->Load(nStart1, m_scratchR, n);
  }
  m_nInputFrames += n;
}

void CPlayFilter::Replay() {
  if (m_nPosition >= m_nSelEnd) {
    Finish();
    return;
  }
  // A position before the selection jumps to its begin, but not past the cached frames. With begin
  // 1000, 600 frames cached and position 100 it becomes 600; nothing is left to replay, and the
  // next pass streams from there.
  if (m_nPosition < m_nSelBegin) m_nPosition = std::min(m_nSelBegin, m_nInputFrames);
  const int64_t nCached = m_nInputFrames - m_nPosition;
  const int32_t n = static_cast<int32_t>(
      std::min<int64_t>({nCached, m_nSelEnd - m_nPosition, FreeFrames(), int64_t{kBufferSamples}}));
  if (n <= 0) return;
  const auto i = static_cast<size_t>(m_nPosition);
  WriteOut(m_cacheL.data() + i, Stereo() ? m_cacheR.data() + i : nullptr, n);
  m_nPosition += n;
}

void CPlayFilter::SkipTo(int32_t nAvail) {
  const auto n = static_cast<int32_t>(std::min<int64_t>(nAvail, m_nPosition - m_nInputFrames));
  TakeInput(n, false);
}

// Expects m_nPosition to equal m_nInputFrames and moves both by the same amounts. With begin 1000,
// position 900 and 300 frames available, 100 are dropped and 200 remain to pass on.
void CPlayFilter::Stream(int32_t nAvail) {
  if (m_nPosition >= m_nSelEnd) {
    Finish();
    return;
  }
  // Frames before the selection are dropped without waiting for room downstream.
  const auto nSkip =
      static_cast<int32_t>(std::clamp<int64_t>(m_nSelBegin - m_nPosition, 0, nAvail));
  if (nSkip > 0) {
    TakeInput(nSkip, false);
    m_nPosition += nSkip;
    nAvail -= nSkip;
  }
  const int32_t n = static_cast<int32_t>(
      std::min<int64_t>({nAvail, m_nSelEnd - m_nPosition, FreeFrames(), int64_t{kBufferSamples}}));
  if (n <= 0) return;
  TakeInput(n, true);
  if (m_bPlayback) {
    const auto i = static_cast<size_t>(m_nPosition);
    WriteOut(m_cacheL.data() + i, Stereo() ? m_cacheR.data() + i : nullptr, n);
  } else {
    WriteOut(m_scratchL, m_scratchR, n);
  }
  m_nPosition += n;
}

void CPlayFilter::Run() {
  // Replay comes before the look at the inputs, so cached frames still go out when nothing is
  // pending there.
  if (m_nPosition < m_nInputFrames) {
    if (m_bPlayback) {
      Replay();
      return;
    }
    // Nothing is kept to replay from; a conversion never seeks back, so just go on.
    m_nPosition = m_nInputFrames;
  }

  int32_t nAvail = m_pIn0->GetPending(this);
  if (Stereo()) nAvail = std::min(nAvail, m_pIn1->GetPending(this));
  if (nAvail <= 0) {
    const bool bLive =
        m_pIn0->m_nState == STATE_LIVE && (!Stereo() || m_pIn1->m_nState == STATE_LIVE);
    // The end counts only once the pending frames are used up; one stereo input that is no longer
    // live is enough.
    if (!bLive) Finish();
    return;
  }

  if (m_nPosition > m_nInputFrames) {
    // A seek beyond what was decoded: take the input up to the position without passing it on.
    if (m_nPosition >= m_nSelEnd) {
      Finish();
      return;
    }
    const int64_t nBefore = m_nInputFrames;
    SkipTo(nAvail);
    nAvail -= static_cast<int32_t>(m_nInputFrames - nBefore);
    if (m_nPosition > m_nInputFrames || nAvail <= 0) return;
  }
  Stream(nAvail);
}

}  // namespace zdx
