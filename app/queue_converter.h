// Converts a queue of files to MP3, one or several at once: one control instance per running file,
// each driven on the GUI thread like the window's own, with the queue's status line, overall
// progress and the end reported as signals. A stopped file leaves nothing cut short behind: a file
// that was at its output stays as it was, and the shorter file the control completes where there
// was none is removed. An input that already is an MP3 at or below the bit rate is copied instead,
// and every output takes its input's modification time.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "app/file_queue.h"

namespace zdx {

class CQuillonHost;

class CQueueConverter : public QObject {
  Q_OBJECT

 public:
  explicit CQueueConverter(QObject* pParent = nullptr);
  // Stops what runs as Cancel does, without raising Finished.
  ~CQueueConverter() override;

  // Starts converting the files at nBitrate kbit/s, up to nParallel at once; the files' lengths
  // weigh the overall progress. False (nothing done) while an earlier queue runs. Finished may be
  // raised before this returns, when no file could start.
  bool Start(std::vector<SQueueItem> items, int32_t nBitrate, int nParallel);
  // Stops the running files and starts no more. Each file ends on its worker (a handler of its own
  // report may be what asks), so the queue runs on until all have ended and been cleaned up, then
  // raises Finished. Nothing happens when no queue runs.
  void Cancel();
  // From Start until Finished, the stopping after Cancel included.
  bool IsRunning() const { return m_bRunning; }
  bool IsStopping() const { return m_bStopping; }
  // The last queue's outcome (also inside and after Finished).
  const std::optional<CFileQueue>& Queue() const { return m_queue; }

 signals:
  // Inside Start, before the first file starts.
  void Started();
  void StatusChanged(const QString& strStatus);
  void ProgressChanged(int nPercent);
  // Every file has ended, or the queue was cancelled.
  void Finished();

 private:
  void StartMore();
  bool StartOne(size_t nIndex);
  void OnEnd(size_t nIndex, CQuillonHost* pHost);
  void Release(size_t nIndex);
  void OnStopped(size_t nIndex, CQuillonHost* pHost);
  void CleanUpStopped(size_t nIndex, CQuillonHost* pHost);
  void StopAll();
  void Report();

  std::optional<CFileQueue> m_queue;
  std::map<size_t, CQuillonHost*> m_running;
  int32_t m_nBitrate = 0;
  bool m_bRunning = false;
  bool m_bStopping = false;
  QString m_strStatus;
  int m_nPercent = -1;
};

}  // namespace zdx
