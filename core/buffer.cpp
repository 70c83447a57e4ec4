/*
 * Keeps the positions of a sample ring with one writer and several readers. Write advances the
 * wrapped index and adds to each reader's pending count; Read steps back from that index by the
 * count to find its start. Store and Load move the samples separately, at the index those calls
 * return. Callers must keep n within GetFree() when writing and within their pending count when
 * reading.
 */
#include "core/buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zdx {

void SBuffer::Reset() {
  m_nState = STATE_READY;
  m_nWritePos = 0;
  for (auto& entry : m_readers) entry.second = 0;
}

int32_t& SBuffer::GetPending(SBlock* pReader) {
  for (auto& entry : m_readers)
    if (entry.first == pReader) return entry.second;
  m_readers.emplace_back(pReader, 0);
  return m_readers.back().second;
}

int32_t SBuffer::PendingOf(const SBlock* pReader) const {
  for (const auto& entry : m_readers)
    if (entry.first == pReader) return entry.second;
  return 0;
}

int32_t SBuffer::Write(int32_t n) {
  const int32_t nStart = m_nWritePos;
  m_nWritePos = Wrap(nStart + n);
  for (auto& entry : m_readers) entry.second += n;
  return nStart;
}

int32_t SBuffer::Read(int32_t n, SBlock* pReader) {
  int32_t& nPending = GetPending(pReader);
  // With a ring of 8, write index 2 and 5 pending, 2 - 5 = -3 wraps to 5, the oldest unread
  // sample.
  const int32_t nStart = Wrap(m_nWritePos - nPending);
  nPending -= n;
  // Another reader's Read lowers only its own count, so the election can wait until the slowest
  // one reads.
  if (pReader == m_pSlowest && !m_readers.empty()) {
    // The first entry wins ties; only a strictly larger count replaces it.
    auto best = m_readers.begin();
    for (auto it = m_readers.begin() + 1; it != m_readers.end(); ++it)
      if (it->second > best->second) best = it;
    m_pSlowest = best->first;
  }
  return nStart;
}

void SRingBuffer::Reset() {
  SBuffer::Reset();
  if (m_nSize <= 0) m_nSize = 2048;
  // Wrapping by mask needs a power of two: 3000 becomes 4096, with mask 4095.
  m_nSize = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(m_nSize)));
  m_pData = std::make_unique<float[]>(static_cast<size_t>(m_nSize));
  m_nMask = m_nSize - 1;
}

void SRingBuffer::Store(int32_t nStart, const float* pSrc, int32_t n) {
  const int32_t i = nStart & m_nMask;
  // With size 8, i = 6 and n = 5, two samples fit before the end and three continue at index 0.
  const int32_t nFirst = std::min(n, m_nSize - i);
  std::memcpy(m_pData.get() + i, pSrc, sizeof(float) * static_cast<size_t>(nFirst));
  if (n > nFirst)
    std::memcpy(m_pData.get(), pSrc + nFirst, sizeof(float) * static_cast<size_t>(n - nFirst));
}

void SRingBuffer::Load(int32_t nStart, float* pDst, int32_t n) const {
  const int32_t i = nStart & m_nMask;
  const int32_t nFirst = std::min(n, m_nSize - i);
  std::memcpy(pDst, m_pData.get() + i, sizeof(float) * static_cast<size_t>(nFirst));
  if (n > nFirst)
    std::memcpy(pDst + nFirst, m_pData.get(), sizeof(float) * static_cast<size_t>(n - nFirst));
}

}  // namespace zdx
