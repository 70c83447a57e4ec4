// A window over a file read forwards: bytes from the current position stay in memory so a frame
// reader can look several frames ahead (to check that headers chain up) before it takes one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zdx {

class CByteWindow {
 public:
  // Room for the longest look-ahead a reader may ask for.
  static constexpr size_t kCapacity = 64 * 1024;
  // Zero bytes kept after the last valid byte, for decoders that read a little ahead.
  static constexpr size_t kPadding = 64;

  CByteWindow() : m_bytes(kCapacity + kPadding, 0) {}

  // Starts reading pFile at nOffset; false when the file cannot be positioned there.
  bool Attach(FILE* pFile, int64_t nOffset);
  // Makes up to nBytes (at most kCapacity) from the current position available and returns how
  // many are: fewer only at the end of the file.
  size_t Want(size_t nBytes);
  // The bytes from the current position on; Available() of them are valid, then zeros.
  const uint8_t* Data() const { return m_bytes.data() + m_nBegin; }
  size_t Available() const { return m_nEnd - m_nBegin; }
  // Moves the position forward by nBytes (beyond the bytes held, the file is read over).
  void Skip(int64_t nBytes);
  // True once the file has no bytes beyond those held.
  bool AtEnd() const { return m_bEof; }
  // File offset of the current position.
  int64_t Position() const { return m_nBase + static_cast<int64_t>(m_nBegin); }

  // Moves on to the first place i (counted from the current position) where found(i) holds: a
  // frame reader's resync after damage. found may look up to nLookAhead bytes beyond i; places
  // whose look would reach past the window are tried again after the next refill. A window of
  // fewer than nMinimum bytes holds no place. Adds the bytes passed over to nSkipped; false at
  // the end of the file.
  template <class Found>
  bool SkipToFirst(size_t nLookAhead, size_t nMinimum, Found found, int64_t& nSkipped) {
    for (;;) {
      const size_t nHave = Want(kCapacity);
      if (nHave < nMinimum || nHave == 0) return false;
      const size_t nLast = AtEnd() ? nHave : nHave - nLookAhead;
      for (size_t i = 0; i < nLast; ++i) {
        if (found(i)) {
          Skip(static_cast<int64_t>(i));
          nSkipped += static_cast<int64_t>(i);
          return true;
        }
      }
      if (AtEnd()) return false;
      Skip(static_cast<int64_t>(nLast));
      nSkipped += static_cast<int64_t>(nLast);
    }
  }

 private:
  FILE* m_pFile = nullptr;
  std::vector<uint8_t> m_bytes;
  size_t m_nBegin = 0;  // current position in m_bytes
  size_t m_nEnd = 0;    // end of the valid bytes in m_bytes
  int64_t m_nBase = 0;  // file offset of m_bytes[0]
  bool m_bEof = false;
};

}  // namespace zdx
