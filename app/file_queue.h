// The bookkeeping of converting files, one or several at once: which file starts next, how many may
// run side by side, the overall progress, the status line, and how each file ended. It knows
// nothing of the window or the control, so the rules can be checked without either.
#pragma once

#include <cstddef>
#include <cstdint>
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

enum class EFileState {
  kWaiting,  // not started (also after a cancel)
  kRunning,
  kSucceeded,  // its output is complete (see strDamage)
  kFailed,     // see strReason
  kStopped,    // running when the queue was cancelled; its output was not written
};

struct SFileResult {
  EFileState state = EFileState::kWaiting;
  std::string strReason;      // kFailed
  int64_t nBytes = 0;         // kSucceeded: the size of the output
  std::string strDamage;      // kSucceeded: what the input lost, in words; empty for a clean one
  bool bCopied = false;       // kSucceeded: the input already was as asked and was copied
  bool bEarlierKept = false;  // kStopped: a file that was at the output before stays there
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
  void Succeeded(size_t nIndex, int64_t nBytes = 0, const std::string& strDamage = {});
  // Succeeded by a copy of the input instead of a conversion.
  void Copied(size_t nIndex, int64_t nBytes);
  void Failed(size_t nIndex, const std::string& strReason);
  // No waiting file starts any more, and the running ones count as stopped.
  void Cancel();
  // A stopped file left the file that was at its output before as it was.
  void EarlierFileKept(size_t nIndex);

  bool IsCancelled() const { return m_bCancelled; }
  // Nothing runs and nothing more will start.
  bool IsFinished() const;
  size_t RunningCount() const;
  // 0 .. 100: the files' percentages weighted by their lengths; ended files count as whole.
  int OverallPercent() const;
  // "File 2 of 7: name.mp3" for the lowest running file ("Converting name.mp3..." when the queue
  // holds one); empty when none runs.
  std::string StatusText() const;
  const SFileResult& Result(size_t nIndex) const { return m_progress[nIndex].result; }
  size_t CountIn(EFileState state) const;
  // In queue order.
  std::vector<SQueueFailure> Failures() const;
  // One line per failure, "name.wav: reason"; empty when nothing failed.
  std::string FailureText() const;

 private:
  struct SProgress {
    SFileResult result;
    int nPercent = 0;
  };

  void RefuseCollisions();
  bool IsRunning(size_t nIndex) const;
  void End(size_t nIndex, EFileState state);

  std::vector<SQueueItem> m_items;
  std::vector<SProgress> m_progress;
  std::vector<double> m_weights;
  size_t m_nParallel;
  size_t m_nNext = 0;
  bool m_bCancelled = false;
};

}  // namespace zdx
