/*
 * Shows a conversion's progress in one of three styles fixed at construction, and formats times
 * for this and other commands. Update clamps the percentage and either drops it, prints a line for
 * a new decade or redraws the bar. Finish belongs after the last Update, since the bar leaves the
 * cursor on its line.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>

namespace zdx::cli {
namespace {

constexpr int kBarWidth = 30;

}  // namespace

// Digits are cut, not rounded: 83456 ms gives "1:23.4". Negative times show as zero.
void FormatTime(char* pszOut, size_t nSize, int64_t nMs) {
  if (nMs < 0) nMs = 0;
  std::snprintf(pszOut, nSize, "%" PRId64 ":%02" PRId64 ".%" PRId64, nMs / 60000, nMs / 1000 % 60,
                nMs / 100 % 10);
}

CProgress::Style CProgress::StyleFor(FILE* pStream, bool bQuiet) {
  if (bQuiet) return Style::kQuiet;
  return isatty(fileno(pStream)) ? Style::kBar : Style::kLines;
}

CProgress::CProgress(Style style, FILE* pStream, int32_t nBeginMs, int32_t nEndMs)
    : m_style(style),
      m_pStream(pStream),
      m_nBeginMs(nBeginMs),
      m_nEndMs(nEndMs),
      m_start(std::chrono::steady_clock::now()) {}

void CProgress::Update(int32_t nPercent) {
  nPercent = std::clamp(nPercent, 0, 100);
  switch (m_style) {
    case Style::kQuiet:
      return;
    case Style::kLines:
      // The last decade starts at 0, so nothing is printed below 10 %, and a jump from 8 to 35
      // prints just the 30 % line.
      if (nPercent / 10 > m_nLastDecade) {
        m_nLastDecade = nPercent / 10;
        std::fprintf(m_pStream, "zendrafix: %d %%\n", m_nLastDecade * 10);
        std::fflush(m_pStream);
      }
      return;
    case Style::kBar:
      DrawBar(nPercent);
      return;
  }
}

void CProgress::DrawBar(int32_t nPercent) {
  char bar[kBarWidth + 1];
  const int nFilled = nPercent * kBarWidth / 100;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < nFilled ? '#' : '-';
  bar[kBarWidth] = '\0';

  // Speed: media time converted so far against the wall-clock time it took.
  const double fElapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
  // Percentages count from the input's start, not from the selection's. With begin 30000, end
  // 60000 and 75 %, the position is 45000 and 15000 ms are done; after 5000 ms of work that is
  // 3.0x with 0:05.0 left.
  const double fPositionMs = static_cast<double>(m_nEndMs) * nPercent / 100.0;
  const double fDoneMs = fPositionMs - m_nBeginMs;
  char speed[32] = "   --";
  char left[32] = "--";
  if (m_nEndMs > 0 && fElapsedMs > 100.0 && fDoneMs > 0.0) {
    const double fSpeed = fDoneMs / fElapsedMs;
    std::snprintf(speed, sizeof speed, "%6.1fx", fSpeed);
    FormatTime(left, sizeof left, static_cast<int64_t>((m_nEndMs - fPositionMs) / fSpeed));
  }
  std::fprintf(m_pStream, "\r[%s] %3d %%  %s  %s left\033[K", bar, nPercent, speed, left);
  std::fflush(m_pStream);
  m_bDrawn = true;
}

void CProgress::Finish() {
  if (m_style == Style::kBar && m_bDrawn) {
    std::fputc('\n', m_pStream);
    std::fflush(m_pStream);
  }
  m_bDrawn = false;
}

}  // namespace zdx::cli
