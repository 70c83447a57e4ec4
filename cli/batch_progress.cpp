/*
 * Turns the events of a running batch, reported by file id, into text on a stream. Started puts a
 * file in m_running, Finished or Dropped takes it out, and Draw works out the bar, speed and time
 * left from what they leave. Messages and bar share the screen, so printing and redrawing both
 * begin with Erase, which trusts m_nDrawnLines to match the last Draw. Between events only Tick
 * redraws. Nothing is locked: calls must not overlap.
 */
#include "cli/batch_progress.h"

#include <algorithm>

#include "cli/commands.h"

namespace zdx::cli {
namespace {

constexpr int kBarWidth = 30;
// In bytes. Draw puts 9 characters before the name, so a file's row stays within 69 and fits one
// row of an 80-column terminal, as Erase's count of rows expects.
constexpr size_t kNameWidth = 60;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// The end of a long name, which tells files apart better than its start.
std::string Shortened(const std::string& strName) {
  if (strName.size() <= kNameWidth) return strName;
  // A 70-byte name is cut at byte 13, leaving 57 bytes after the dots. A cut inside a UTF-8
  // character moves on past its continuation bytes (10xxxxxx).
  size_t nCut = strName.size() - (kNameWidth - 3);
  while (nCut < strName.size() && (static_cast<unsigned char>(strName[nCut]) & 0xC0) == 0x80)
    ++nCut;
  return "..." + strName.substr(nCut);
}

}  // namespace

CBatchProgress::CBatchProgress(CProgress::Style style, FILE* pStream, size_t nFiles,
                               int64_t nTotalAudioMs)
    : m_style(style),
      m_pStream(pStream),
      m_nFiles(nFiles),
      m_nTotalAudioMs(nTotalAudioMs),
      m_start(std::chrono::steady_clock::now()) {}

double CBatchProgress::AudioDoneMs() const {
  double fMs = m_fFinishedAudioMs;
  for (const auto& [nId, running] : m_running)
    fMs += static_cast<double>(running.nDurationMs) * running.nPercent / 100.0;
  return fMs;
}

double CBatchProgress::ElapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void CBatchProgress::Started(size_t nId, const std::string& strName, int32_t nDurationMs) {
  m_running[nId] = {strName, nDurationMs, 0};
  ++m_nStarted;
  m_nStartedAudioMs += nDurationMs;
  if (m_style == CProgress::Style::kBar) Draw();
}

void CBatchProgress::Progress(size_t nId, int32_t nPercent) {
  if (const auto it = m_running.find(nId); it != m_running.end())
    it->second.nPercent = std::clamp(nPercent, 0, 100);
}

void CBatchProgress::Finished(size_t nId, const std::string& strInput, const std::string& strOutput,
                              bool bOk, const std::string& strReason) {
  // A file that failed before Started was called is not in the map, yet still counts as done.
  if (const auto it = m_running.find(nId); it != m_running.end()) {
    // A failed file counts as handled: its length no longer waits to be converted.
    m_fFinishedAudioMs += it->second.nDurationMs;
    m_running.erase(it);
  }
  ++m_nDone;
  const std::string strCount =
      "[" + std::to_string(m_nDone) + "/" + std::to_string(m_nFiles) + "] ";
  if (!bOk) {
    if (m_style != CProgress::Style::kQuiet)
      PrintAbove("zendrafix: " + strCount + "failed: " + strInput + ": " + strReason);
  } else if (m_style == CProgress::Style::kLines) {
    PrintAbove("zendrafix: " + strCount + strInput + " -> " + strOutput);
  }
  if (m_style == CProgress::Style::kBar) Draw();
}

void CBatchProgress::Note(const std::string& strLine) {
  PrintAbove("zendrafix: " + strLine);
  if (m_style == CProgress::Style::kBar) Draw();
}

void CBatchProgress::Tick() {
  if (m_style != CProgress::Style::kBar) return;
  if (std::chrono::steady_clock::now() - m_lastDraw >= kRedrawInterval) Draw();
}

void CBatchProgress::Erase() {
  // Up by the rows drawn, to the first column, then clear to the end of the screen. Terminals take
  // a count of 0 as 1, hence the check.
  if (m_nDrawnLines > 0) std::fprintf(m_pStream, "\033[%dA\r\033[J", m_nDrawnLines);
  m_nDrawnLines = 0;
}

void CBatchProgress::PrintAbove(const std::string& strLine) {
  Erase();
  std::fprintf(m_pStream, "%s\n", strLine.c_str());
  std::fflush(m_pStream);
}

void CBatchProgress::Draw() {
  m_lastDraw = std::chrono::steady_clock::now();
  const double fDoneMs = AudioDoneMs();
  const double fElapsedMs = ElapsedSeconds() * 1000.0;
  // What is still to convert: the known total, or the files not yet started at the mean length of
  // those started.
  double fTotalMs = static_cast<double>(m_nTotalAudioMs);
  // With 4 of 10 files started, 600000 ms in all, the mean is 150000 ms and the total 600000 + 6 *
  // 150000 = 1500000 ms.
  if (fTotalMs <= 0 && m_nStarted > 0)
    fTotalMs = static_cast<double>(m_nStartedAudioMs) +
               static_cast<double>(m_nStartedAudioMs) / static_cast<double>(m_nStarted) *
                   static_cast<double>(m_nFiles - std::min(m_nFiles, m_nStarted));
  char speed[32] = "   --";
  char left[32] = "--";
  // The speed divides below, so it must not be 0. 120000 ms of audio in 4000 ms gives 30.0x;
  // 600000 ms still to do then take 20000 ms.
  if (fElapsedMs > 200.0 && fDoneMs > 0.0) {
    const double fSpeed = fDoneMs / fElapsedMs;
    std::snprintf(speed, sizeof speed, "%6.1fx", fSpeed);
    FormatTime(left, sizeof left, static_cast<int64_t>(std::max(0.0, fTotalMs - fDoneMs) / fSpeed));
  }
  // With no lengths known the bar follows the files done instead.
  const double fShare = fTotalMs > 0 ? std::min(1.0, fDoneMs / fTotalMs)
                                     : static_cast<double>(m_nDone) /
                                           static_cast<double>(std::max<size_t>(m_nFiles, 1));
  char bar[kBarWidth + 1];
  const int nFilled = static_cast<int>(fShare * kBarWidth);
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < nFilled ? '#' : '-';
  bar[kBarWidth] = '\0';

  Erase();
  std::fprintf(m_pStream, "[%s] %zu/%zu files  %s  %s left\033[K\n", bar, m_nDone, m_nFiles, speed,
               left);
  int nLines = 1;
  for (const auto& [nId, running] : m_running) {
    std::fprintf(m_pStream, "  %3d %%  %s\033[K\n", running.nPercent,
                 Shortened(running.strName).c_str());
    ++nLines;
  }
  m_nDrawnLines = nLines;
  std::fflush(m_pStream);
}

void CBatchProgress::Finish() {
  if (m_style == CProgress::Style::kBar) {
    Draw();  // the final figures stay on screen above the summary
    // A later Erase now moves nothing, so what is printed next lands below the bar.
    m_nDrawnLines = 0;
  }
}

}  // namespace zdx::cli
