/*
 * Turns the results in a queue into the closing texts in two stages. Gather sorts the files by
 * state into lists of finished phrases and running totals. MakeEndReport then joins these into a
 * full message and a shorter status, or passes them to Cancelled, which fills the status alone.
 * The queue is read and never changed, and the states are taken as they stand at the call.
 */
#include "app/end_report.h"

#include <QFileInfo>
#include <QStringList>

#include "app/window_logic.h"

namespace zdx {
namespace {

constexpr int kListedDone = 10;  // written files named one by one; the rest are counted

QString NameOf(const std::string& strPath) {
  return QFileInfo(QString::fromStdString(strPath)).fileName();
}

QString Files(size_t n) {
  return QString::number(n) + (n == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

// done stops growing at kListedDone while nDone counts every success, so totals must come from
// nDone and not from the list's size. nBytes covers all successes, nUnlistedBytes just those past
// the limit.
struct SGathered {
  QStringList done, damaged, failed, stopped;
  size_t nDone = 0, nNotStarted = 0;
  int64_t nBytes = 0, nUnlistedBytes = 0;
};

SGathered Gather(const CFileQueue& queue) {
  SGathered g;
  for (size_t i = 0; i < queue.Count(); ++i) {
    const SFileResult& result = queue.Result(i);
    const QString strOutput = NameOf(queue.Item(i).strOutput);
    const QString strInput = NameOf(queue.Item(i).strInput);
    switch (result.state) {
      case EFileState::kSucceeded:
        ++g.nDone;
        g.nBytes += result.nBytes;
        if (g.done.size() < kListedDone)
          g.done.push_back(strOutput +
                           (result.bCopied ? QStringLiteral(" (copied, ") : QStringLiteral(" (")) +
                           FormatSize(result.nBytes) + u')');
        else
          g.nUnlistedBytes += result.nBytes;
        // A damaged input still counts as done, so such a file shows up in both lists.
        if (!result.strDamage.empty())
          g.damaged.push_back(strInput +
                              QStringLiteral(": converted, but the input was damaged: ") +
                              QString::fromStdString(result.strDamage));
        break;
      case EFileState::kFailed:
        // Trimming removes a line break at the end of the reason, which would leave an empty line
        // when the list is joined with line breaks. Breaks inside the reason stay.
        g.failed.push_back(strInput + QStringLiteral(": ") +
                           QString::fromStdString(result.strReason).trimmed());
        break;
      case EFileState::kStopped:
        g.stopped.push_back(strOutput + (result.bEarlierKept
                                             ? QStringLiteral(" (the earlier file is kept)")
                                             : QStringLiteral(" (removed)")));
        break;
      // CFileQueue::Cancel turns running files into stopped ones, so in a cancelled queue this
      // counts the waiting files. The number is used only in Cancelled.
      case EFileState::kWaiting:
      case EFileState::kRunning:
        ++g.nNotStarted;
        break;
    }
  }
  return g;
}

QString DoneLine(const SGathered& g) {
  QString strLine = QStringLiteral("Done: ") + g.done.join(QStringLiteral(", "));
  const auto nListed = static_cast<size_t>(g.done.size());
  // With 13 successes, ten are named and the line ends in "and 3 files more", followed by the size
  // of those three together.
  if (g.nDone > nListed)
    strLine += QStringLiteral(" and ") + Files(g.nDone - nListed) + QStringLiteral(" more (") +
               FormatSize(g.nUnlistedBytes) + u')';
  return strLine;
}

SEndReport Cancelled(const SGathered& g) {
  SEndReport report;
  report.nWritten = g.nDone;
  QStringList parts;
  if (g.nDone > 0) parts.push_back(DoneLine(g));
  if (!g.stopped.isEmpty())
    parts.push_back(QStringLiteral("Stopped: ") + g.stopped.join(QStringLiteral(", ")));
  if (g.nNotStarted > 0) parts.push_back(QStringLiteral("Not started: ") + Files(g.nNotStarted));
  if (!g.failed.isEmpty()) parts.push_back(QStringLiteral("Failed: ") + g.failed.join(u'\n'));
  // Each part is added only when it has content, so a cancel before any file started reads
  // "Stopped." and the count not started.
  report.strStatus = QStringLiteral("Stopped.\n") + parts.join(u'\n');
  report.bWarning = !g.failed.isEmpty();
  return report;
}

}  // namespace

SEndReport MakeEndReport(const CFileQueue& queue) {
  const SGathered g = Gather(queue);
  // Tested first: a cancelled queue takes the short form even if all its files had already ended.
  if (queue.IsCancelled()) return Cancelled(g);

  SEndReport report;
  report.nWritten = g.nDone;
  report.bWarning = !g.failed.isEmpty() || !g.damaged.isEmpty();
  QStringList blocks;
  if (!g.failed.isEmpty()) {
    const QString strHead = queue.Count() == 1
                                ? QStringLiteral("Compression failed.")
                                : QStringLiteral("Compression failed for %1 of %2 files.")
                                      .arg(g.failed.size())
                                      .arg(queue.Count());
    blocks.push_back(strHead + QStringLiteral("\n\n") + g.failed.join(u'\n'));
  }
  if (!g.damaged.isEmpty()) blocks.push_back(g.damaged.join(u'\n'));
  if (g.nDone > 0) blocks.push_back(DoneLine(g));
  // Failures come first, then damage, then what was written, with a blank line between. An empty
  // queue leaves no blocks and so an empty message.
  report.strMessage = blocks.join(QStringLiteral("\n\n"));

  // The status area keeps the outcome in short: what was written, and what went wrong.
  QStringList status;
  // A single file is named with its size. Otherwise counts are given: five successes out of seven
  // read "Done: 5 of 7 files" and the total size.
  if (g.nDone == 1 && queue.Count() == 1)
    status.push_back(DoneLine(g));
  else if (g.nDone > 0)
    status.push_back(QStringLiteral("Done: ") +
                     (g.nDone == queue.Count() ? Files(g.nDone)
                                               : QString::number(g.nDone) + QStringLiteral(" of ") +
                                                     Files(queue.Count())) +
                     QStringLiteral(" (") + FormatSize(g.nBytes) + u')');
  // For a single file the gathered line already holds its name and reason, so it is reused whole.
  if (!g.failed.isEmpty())
    status.push_back(queue.Count() == 1 ? QStringLiteral("Compression failed: ") + g.failed.front()
                                        : QStringLiteral("Failed: ") + Files(g.failed.size()));
  if (!g.damaged.isEmpty())
    status.push_back(queue.Count() == 1
                         ? g.damaged.front()
                         : QStringLiteral("Damaged inputs: ") + QString::number(g.damaged.size()));
  report.strStatus = status.join(u'\n');
  return report;
}

}  // namespace zdx
