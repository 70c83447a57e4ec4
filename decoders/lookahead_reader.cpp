#include "decoders/lookahead_reader.h"

#include <cerrno>
#include <cstring>

namespace zdx {

void CLookaheadReader::Attach(FILE* pFile) {
  m_pFile = pFile;
  m_nPos = m_nAhead = 0;
  m_bEnd = false;
  m_nError = 0;
}

size_t CLookaheadReader::Read(void* pDestination, size_t nSize, size_t nCount) {
  if (!m_pFile) {
    errno = EBADF;
    return 0;
  }
  if (!pDestination) {
    errno = EFAULT;
    return 0;
  }
  if (nSize == 0 || nCount == 0 || nCount > SIZE_MAX / nSize) {
    errno = EINVAL;
    return 0;
  }
  if (m_bEnd) return 0;
  if (m_nError != 0) {
    errno = m_nError;
    return 0;
  }
  const int nEntryErrno = errno;
  const size_t nWanted = nSize * nCount;
  auto* pDst = static_cast<uint8_t*>(pDestination);

  // Strictly more than wanted: the look-ahead keeps at least one byte, so the end is not near.
  if (m_nAhead > nWanted) {
    std::memcpy(pDst, m_ahead + m_nPos, nWanted);
    m_nPos += nWanted;
    m_nAhead -= nWanted;
    return nWanted;
  }

  size_t nDone = m_nAhead;
  std::memcpy(pDst, m_ahead + m_nPos, nDone);
  m_nPos = m_nAhead = 0;
  bool bFileGaveNothing = false;
  if (nDone < nWanted) {
    const size_t nDirect = std::fread(pDst + nDone, 1, nWanted - nDone, m_pFile);
    nDone += nDirect;
    bFileGaveNothing = nDirect == 0;
  }
  if (!bFileGaveNothing) {
    // Looking one block ahead tells whether the bytes just delivered were the last ones.
    m_nAhead = std::fread(m_ahead, 1, kLookaheadBytes, m_pFile);
    if (m_nAhead > 0) return nDone;
  }
  if (std::feof(m_pFile)) {
    m_bEnd = true;
  } else {
    m_nError = errno != 0 ? errno : EIO;
    errno = nEntryErrno;
  }
  return nDone;
}

}  // namespace zdx
