#include "formats/amr_frames.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zdx {
namespace {

// Headers that must chain up: to go on with the next frame, and to take a place after damage.
constexpr size_t kNextChain = 2;
constexpr size_t kResyncChain = 4;

size_t FrameSize(uint8_t nHeader) {
  return 1 + static_cast<size_t>(kAmrFrameBytes[AmrFrameType(nHeader)]);
}

}  // namespace

bool CAmrFrameReader::Begin(FILE* pFile, int64_t nOffset) {
  m_fAverageBytes = kAmrMaxFrameBytes;
  m_nSkipped = 0;
  return m_window.Attach(pFile, nOffset);
}

bool CAmrFrameReader::ChainsAt(size_t i, size_t nChain, bool bResync) const {
  const size_t nHave = m_window.Available();
  const uint8_t* p = m_window.Data();
  // Going on, one whole frame before the end of the file will do. After damage, a stray byte that
  // looks like a header with its frame reaching the end exactly is too easily met: two must.
  const size_t nBeforeEnd = bResync ? 2 : 1;
  for (size_t k = 0; k < nChain; ++k) {
    if (i == nHave && m_window.AtEnd()) return k >= nBeforeEnd;
    if (i >= nHave || !IsAmrHeader(p[i])) return false;
    i += FrameSize(p[i]);
    // A frame after the first cut short by the end of the file.
    if (i > nHave) return !bResync && k > 0 && m_window.AtEnd();
  }
  return true;
}

bool CAmrFrameReader::Resync() {
  return m_window.SkipToFirst(
      kResyncChain * kAmrMaxFrameBytes, 1,
      [this](size_t i) { return ChainsAt(i, kResyncChain, true); }, m_nSkipped);
}

const uint8_t* CAmrFrameReader::Next(int32_t* pBytes, int32_t* pLost) {
  *pBytes = 0;
  *pLost = 0;
  m_window.Want(kNextChain * kAmrMaxFrameBytes);
  if (m_window.Available() == 0) return nullptr;
  if (m_window.AtEnd() && IsAmrHeader(m_window.Data()[0]) &&
      FrameSize(m_window.Data()[0]) > m_window.Available()) {
    m_bCutShort = true;
    return nullptr;
  }
  if (!ChainsAt(0, kNextChain, false)) {
    // The frame that should start here is damaged (or cut short by the end of the file).
    m_window.Skip(1);
    ++m_nSkipped;
    if (!Resync()) return nullptr;
  }
  const uint8_t* pFrame = m_window.Data();
  const size_t nSize = FrameSize(pFrame[0]);
  if (nSize > m_window.Available()) return nullptr;
  if (m_nSkipped > 0) {
    // Damage replaces bytes without adding any, so the skipped stretch held at least one frame.
    const double fLost = std::round(static_cast<double>(m_nSkipped) / m_fAverageBytes);
    *pLost = static_cast<int32_t>(std::clamp(fLost, 1.0, static_cast<double>(INT32_MAX)));
    m_nSkipped = 0;
  }
  m_fAverageBytes += (static_cast<double>(nSize) - m_fAverageBytes) / 8.0;
  *pBytes = static_cast<int32_t>(nSize);
  // The frame stays where it is in the window until the next call moves on.
  m_window.Skip(static_cast<int64_t>(nSize));
  return pFrame;
}

int64_t CountAmrFrames(FILE* pFile, int64_t nOffset) {
  CAmrFrameReader reader;
  if (!reader.Begin(pFile, nOffset)) return 0;
  int64_t nFrames = 0;
  int32_t nBytes = 0, nLost = 0;
  while (reader.Next(&nBytes, &nLost)) nFrames += 1 + nLost;
  return nFrames;
}

}  // namespace zdx
