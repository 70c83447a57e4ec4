// Conversion progress on stderr: a live bar with percent, speed and time left on a terminal, one
// line per 10 % otherwise, nothing when quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace zdx::cli {

class CProgress {
 public:
  enum class Style { kQuiet, kLines, kBar };

  // The bar on a terminal, lines otherwise.
  static Style StyleFor(FILE* pStream, bool bQuiet);

  // nEndMs: where the conversion's percentages are measured to (the selection end, or the input's
  // length); nBeginMs: where the converted part starts. Both only feed speed and time left.
  CProgress(Style style, FILE* pStream, int32_t nBeginMs, int32_t nEndMs);

  void Update(int32_t nPercent);
  // Ends the bar's line so that later messages start on a fresh one.
  void Finish();

 private:
  void DrawBar(int32_t nPercent);

  Style m_style;
  FILE* m_pStream;
  int32_t m_nBeginMs;
  int32_t m_nEndMs;
  int32_t m_nLastDecade = 0;
  bool m_bDrawn = false;
  std::chrono::steady_clock::time_point m_start;
};

// "m:ss.d" for a time in milliseconds.
void FormatTime(char* pszOut, size_t nSize, int64_t nMs);

}  // namespace zdx::cli
