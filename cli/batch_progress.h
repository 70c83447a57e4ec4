// What a batch shows while it runs, on stderr. On a terminal: one overall bar (files done of all,
// speed as a multiple of real time, time left from the audio still to convert) with a line per
// running file beneath it, redrawn in place. Otherwise: one line per finished file. Quiet: only
// failures. Failures and warnings always get a line of their own above the bar.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "cli/progress.h"

namespace zdx::cli {

class CBatchProgress {
 public:
  // nFiles: files to convert; nTotalAudioMs: their summed length, 0 when unknown (the time left
  // is then estimated from the lengths seen so far).
  CBatchProgress(CProgress::Style style, FILE* pStream, size_t nFiles, int64_t nTotalAudioMs);
  CBatchProgress(const CBatchProgress&) = delete;
  CBatchProgress& operator=(const CBatchProgress&) = delete;

  void Started(size_t nId, const std::string& strName, int32_t nDurationMs);
  void Progress(size_t nId, int32_t nPercent);
  // A file has ended: bOk with the output written, else strReason says why it failed.
  void Finished(size_t nId, const std::string& strInput, const std::string& strOutput, bool bOk,
                const std::string& strReason);
  // A running file was cancelled: it leaves the display without counting as done.
  void Dropped(size_t nId) { m_running.erase(nId); }
  // A line that stands above the bar ("warning: ...").
  void Note(const std::string& strLine);
  // Redraws the bar when it is due (a few times a second).
  void Tick();
  // Takes the bar away, so that the summary follows on clean lines.
  void Finish();

  size_t Done() const { return m_nDone; }
  // Audio converted so far and the wall-clock seconds since the start.
  double AudioDoneMs() const;
  double ElapsedSeconds() const;

 private:
  struct SRunning {
    std::string strName;
    int32_t nDurationMs = 0;
    int32_t nPercent = 0;
  };
  void Draw();
  void Erase();
  void PrintAbove(const std::string& strLine);

  CProgress::Style m_style;
  FILE* m_pStream;
  size_t m_nFiles;
  int64_t m_nTotalAudioMs;
  size_t m_nDone = 0;
  size_t m_nStarted = 0;
  int64_t m_nStartedAudioMs = 0;  // lengths of the files started, for estimates
  double m_fFinishedAudioMs = 0;
  std::map<size_t, SRunning> m_running;
  int m_nDrawnLines = 0;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastDraw;
};

}  // namespace zdx::cli
