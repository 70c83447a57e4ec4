/*
 * Keeps a sliding stretch of a file in one buffer, tracked by the file offset of its first byte
 * and two indices. Want refills it, Skip moves inside it or seeks beyond it, and refills continue
 * from wherever the FILE stands, so nobody else may move it in between.
 */
#include "formats/byte_window.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

namespace zdx {

bool CByteWindow::Attach(FILE* pFile, int64_t nOffset) {
  m_pFile = pFile;
  m_nBegin = m_nEnd = 0;
  m_nBase = nOffset;
  m_bEof = false;
  std::fill(m_bytes.begin(), m_bytes.end(), 0);
  return pFile && nOffset >= 0 && fseeko(pFile, static_cast<off_t>(nOffset), SEEK_SET) == 0;
}

size_t CByteWindow::Want(size_t nBytes) {
  nBytes = std::min(nBytes, kCapacity);
  if (Available() >= nBytes || m_bEof || !m_pFile) return Available();
  // Keep what is held at the front, then fill up to the capacity.
  const size_t nHeld = Available();
  // Source and target may overlap, hence memmove. Position() stays the same: base 1000 with begin
  // 300 becomes base 1300 with begin 0.
  std::memmove(m_bytes.data(), m_bytes.data() + m_nBegin, nHeld);
  m_nBase += static_cast<int64_t>(m_nBegin);
  m_nBegin = 0;
  m_nEnd = nHeld;
  while (m_nEnd < kCapacity) {
    const size_t n = std::fread(m_bytes.data() + m_nEnd, 1, kCapacity - m_nEnd, m_pFile);
    if (n == 0) {
      m_bEof = true;
      break;
    }
    m_nEnd += n;
  }
  std::fill(m_bytes.begin() + static_cast<long>(m_nEnd), m_bytes.end(), 0);
  return Available();
}

void CByteWindow::Skip(int64_t nBytes) {
  if (nBytes <= 0) return;
  if (static_cast<uint64_t>(nBytes) <= Available()) {
    // The bytes stay put, so a pointer from Data() remains good until the next refill.
    m_nBegin += static_cast<size_t>(nBytes);
    return;
  }
  // Beyond the window: drop it and read on from the new position.
  const int64_t nTarget = Position() + nBytes;
  m_nBegin = m_nEnd = 0;
  m_nBase = nTarget;
  std::fill(m_bytes.begin(), m_bytes.end(), 0);
  if (m_bEof || !m_pFile || fseeko(m_pFile, static_cast<off_t>(nTarget), SEEK_SET) != 0)
    m_bEof = true;
}

}  // namespace zdx
