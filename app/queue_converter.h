// Converts a queue of files to MP3, several at once: one control instance per running file, each
// driven on the GUI thread like the window's own, with the queue's status line, overall progress
// and failures reported as signals.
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
  // Stops what runs and waits for its workers.
  ~CQueueConverter() override;

  // Starts converting the files at nBitrate kbit/s, up to nParallel at once; the files' lengths
  // weigh the overall progress. False (nothing done) while an earlier queue runs. Finished may be
  // raised before this returns, when no file could start.
  bool Start(std::vector<SQueueItem> items, int32_t nBitrate, int nParallel);
  // Stops the running files and starts no more; raises Finished unless nothing ran.
  void Cancel();
  bool IsRunning() const { return m_bRunning; }
  // The last queue's outcome (also inside and after Finished).
  const std::optional<CFileQueue>& Queue() const { return m_queue; }

 signals:
  void StatusChanged(const QString& strStatus);
  void ProgressChanged(int nPercent);
  // Every file has ended, or the queue was cancelled.
  void Finished();

 private:
  void StartMore();
  bool StartOne(size_t nIndex);
  void OnEnd(size_t nIndex, CQuillonHost* pHost);
  void Release(size_t nIndex);
  void Report();

  std::optional<CFileQueue> m_queue;
  std::map<size_t, CQuillonHost*> m_running;
  int32_t m_nBitrate = 0;
  bool m_bRunning = false;
  QString m_strStatus;
  int m_nPercent = -1;
};

}  // namespace zdx
