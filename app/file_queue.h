// The bookkeeping of converting several files at once: which file starts next, how many may run
// side by side, the overall progress, the status line and what failed. It knows nothing of the
// window or the control, so the rules can be checked without either.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zdx {

struct SQueueItem {
  std::string strInput;
  std::string strOutput;
  // The file's share of the overall progress (its length); 0 or less when unknown, which counts
  // as the average of the known ones.
  double fWeight = 0.0;
};

struct SQueueFailure {
  size_t nIndex = 0;
  std::string strInput;
  std::string strReason;
};

class CFileQueue {
 public:
  // At most nParallel files run at once (at least one). A file whose output is already the output
  // of an earlier file, or is an input of the queue, is refused before anything starts: converting
  // it would overwrite that file.
  CFileQueue(std::vector<SQueueItem> items, int nParallel);

  size_t Count() const { return m_items.size(); }
  const SQueueItem& Item(size_t nIndex) const { return m_items[nIndex]; }

  // Takes the next waiting file and counts it as running; empty when none waits, the queue was
  // cancelled, or nParallel files run already.
  std::optional<size_t> StartNext();
  // What a running file reports; calls for files that do not run (any more) are ignored.
  void SetPercent(size_t nIndex, int nPercent);
  void Succeeded(size_t nIndex);
  void Failed(size_t nIndex, const std::string& strReason);
  // No waiting file starts any more, and the running ones count as stopped.
  void Cancel();

  bool IsCancelled() const { return m_bCancelled; }
  // Nothing runs and nothing more will start.
  bool IsFinished() const;
  size_t RunningCount() const;
  // 0 .. 100: the files' percentages weighted by their lengths; ended files count as whole.
  int OverallPercent() const;
  // "File 2 of 7: name.mp3" for the lowest running file; empty when none runs.
  std::string StatusText() const;
  // In queue order.
  std::vector<SQueueFailure> Failures() const;
  // One line per failure, "name.wav: reason"; empty when nothing failed.
  std::string FailureText() const;

 private:
  enum EState { kWaiting, kRunning, kSucceeded, kFailed, kStopped };
  struct SProgress {
    EState state = kWaiting;
    int nPercent = 0;
    std::string strReason;
  };

  void RefuseCollisions();
  void End(size_t nIndex, EState state, const std::string& strReason);

  std::vector<SQueueItem> m_items;
  std::vector<SProgress> m_progress;
  std::vector<double> m_weights;
  size_t m_nParallel;
  size_t m_nNext = 0;
  bool m_bCancelled = false;
};

}  // namespace zdx
