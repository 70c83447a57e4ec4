// A read-ahead wrapper for a stdio file that knows the file has ended as soon as it hands out the
// last bytes, so a caller can append an end guard to the very block that holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zdx {

class CLookaheadReader {
 public:
  static constexpr size_t kLookaheadBytes = 8192;

  explicit CLookaheadReader(FILE* pFile = nullptr) : m_pFile(pFile) {}
  CLookaheadReader(const CLookaheadReader&) = delete;
  CLookaheadReader& operator=(const CLookaheadReader&) = delete;

  // Starts over on another file (or the same one after a seek): the look-ahead is dropped.
  void Attach(FILE* pFile);

  // Delivers up to nSize * nCount bytes; returns how many. Errors are reported the stdio way:
  // errno 9 without a file, 14 without a destination, 22 for an empty request; a read error of the
  // file is remembered and handed back (as errno) by every later call.
  size_t Read(void* pDestination, size_t nSize, size_t nCount);
  // True once the file has delivered its last byte.
  bool AtEnd() const { return m_bEnd; }

 private:
  FILE* m_pFile = nullptr;
  uint8_t m_ahead[kLookaheadBytes] = {};
  size_t m_nPos = 0;    // next byte to hand out in m_ahead
  size_t m_nAhead = 0;  // bytes still held in m_ahead
  bool m_bEnd = false;
  int m_nError = 0;
};

}  // namespace zdx
