/*
 * Keeps one state per file: StartNext moves it from waiting to running, and a report or Cancel
 * moves it to an end state it does not leave. The caller does the converting and reports by index;
 * reports on a file that is not running are dropped, so late ones after a cancel change nothing.
 * Items, progress and weights are parallel vectors that share that index. Nothing here locks, so
 * calls from several threads must be put in order outside.
 */
#include "app/file_queue.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace zdx {
namespace {

std::string FileNameOf(const std::string& strPath) {
  const size_t nSlash = strPath.find_last_of('/');
  return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// A reason that spans lines (the control adds the file and the system's words on a second line)
// stays on its file's line of the list.
std::string OneLine(std::string strText) {
  while (!strText.empty() && strText.back() == '\n') strText.pop_back();
  // Breaks at the end are gone by now, so they do not turn into trailing spaces: "a\nb\n" becomes
  // "a b".
  std::replace(strText.begin(), strText.end(), '\n', ' ');
  return strText;
}

}  // namespace

// m_progress is sized from m_items, which works because m_items is declared first and so already
// holds the moved files. A limit below 1 becomes 1, as StartNext would otherwise start nothing.
CFileQueue::CFileQueue(std::vector<SQueueItem> items, int nParallel)
    : m_items(std::move(items)),
      m_progress(m_items.size()),
      m_nParallel(static_cast<size_t>(std::max(1, nParallel))) {
  // Files of unknown length weigh as much as an average one, so they still move the bar.
  double fKnown = 0.0;
  size_t nKnown = 0;
  for (const SQueueItem& item : m_items)
    if (item.fWeight > 0.0) {
      fKnown += item.fWeight;
      ++nKnown;
    }
  // Lengths of 100 and 300 give an unknown file 200. With no length known, each file weighs 1 and
  // the shares are equal.
  const double fDefault = nKnown ? fKnown / static_cast<double>(nKnown) : 1.0;
  for (const SQueueItem& item : m_items)
    m_weights.push_back(item.fWeight > 0.0 ? item.fWeight : fDefault);
  RefuseCollisions();
}

void CFileQueue::RefuseCollisions() {
  // All inputs are collected before the check, so an output that hits the input of a later file is
  // caught as well.
  const std::set<std::string> inputs = [this]() {
    std::set<std::string> names;
    for (const SQueueItem& item : m_items) names.insert(item.strInput);
    return names;
  }();
  std::set<std::string> outputs;
  for (size_t i = 0; i < m_items.size(); ++i) {
    const std::string& strOutput = m_items[i].strOutput;
    // The file's own input as its output is the control's to refuse, with its own reason.
    if (strOutput != m_items[i].strInput && inputs.count(strOutput)) {
      m_progress[i].result.strReason =
          "its output " + FileNameOf(strOutput) + " is another file of the queue";
      End(i, EFileState::kFailed);
    } else if (!outputs.insert(strOutput).second) {
      // The first file in queue order keeps the output and later ones with the same path fail.
      m_progress[i].result.strReason =
          "its output " + FileNameOf(strOutput) + " is written by another file";
      End(i, EFileState::kFailed);
    }
  }
}

std::optional<size_t> CFileQueue::StartNext() {
  if (m_bCancelled || RunningCount() >= m_nParallel) return std::nullopt;
  // Skips files that RefuseCollisions has already failed. m_nNext can move forward only, because
  // no file returns to waiting.
  while (m_nNext < m_items.size() && m_progress[m_nNext].result.state != EFileState::kWaiting)
    ++m_nNext;
  if (m_nNext == m_items.size()) return std::nullopt;
  m_progress[m_nNext].result.state = EFileState::kRunning;
  return m_nNext++;
}

bool CFileQueue::IsRunning(size_t nIndex) const {
  return nIndex < m_progress.size() && m_progress[nIndex].result.state == EFileState::kRunning;
}

void CFileQueue::SetPercent(size_t nIndex, int nPercent) {
  if (IsRunning(nIndex)) m_progress[nIndex].nPercent = std::clamp(nPercent, 0, 100);
}

void CFileQueue::Succeeded(size_t nIndex, int64_t nBytes, const std::string& strDamage) {
  if (!IsRunning(nIndex)) return;
  m_progress[nIndex].result.nBytes = nBytes;
  m_progress[nIndex].result.strDamage = strDamage;
  End(nIndex, EFileState::kSucceeded);
}

void CFileQueue::Copied(size_t nIndex, int64_t nBytes) {
  if (!IsRunning(nIndex)) return;
  // Must be set before Succeeded, which ends the file. The check above keeps a late report from
  // marking a stopped file as copied.
  m_progress[nIndex].result.bCopied = true;
  Succeeded(nIndex, nBytes);
}

void CFileQueue::Failed(size_t nIndex, const std::string& strReason) {
  if (!IsRunning(nIndex)) return;
  m_progress[nIndex].result.strReason = strReason;
  End(nIndex, EFileState::kFailed);
}

// Failed files also go to 100, so the overall progress can reach its end despite failures. The
// state is not checked here: RefuseCollisions ends files that never ran.
void CFileQueue::End(size_t nIndex, EFileState state) {
  m_progress[nIndex].result.state = state;
  m_progress[nIndex].nPercent = 100;
}

void CFileQueue::Cancel() {
  m_bCancelled = true;
  // Stopped files bypass End and so keep the percentage they had reached; waiting ones stay
  // waiting.
  for (SProgress& progress : m_progress)
    if (progress.result.state == EFileState::kRunning) progress.result.state = EFileState::kStopped;
}

void CFileQueue::EarlierFileKept(size_t nIndex) {
  if (nIndex < m_progress.size() && m_progress[nIndex].result.state == EFileState::kStopped)
    m_progress[nIndex].result.bEarlierKept = true;
}

size_t CFileQueue::CountIn(EFileState state) const {
  return static_cast<size_t>(
      std::count_if(m_progress.begin(), m_progress.end(),
                    [state](const SProgress& p) { return p.result.state == state; }));
}

size_t CFileQueue::RunningCount() const {
  return CountIn(EFileState::kRunning);
}

bool CFileQueue::IsFinished() const {
  if (RunningCount() > 0) return false;
  // After a cancel, files may still be waiting but will not start, so the flag alone is enough.
  return m_bCancelled || CountIn(EFileState::kWaiting) == 0;
}

int CFileQueue::OverallPercent() const {
  double fDone = 0.0, fTotal = 0.0;
  for (size_t i = 0; i < m_items.size(); ++i) {
    // Weights of 100 and 300 at 100 and 50 percent give 25000 / 400 = 62.5, shown as 62.
    fDone += m_weights[i] * m_progress[i].nPercent;
    fTotal += m_weights[i];
  }
  // Covers an empty queue, which has no weight to divide by.
  if (fTotal <= 0.0) return 0;
  // Rounded down, so 100 shows only once every file has ended; the small slack keeps a sum that
  // is whole in exact arithmetic from falling one below.
  return std::clamp(static_cast<int>(std::floor(fDone / fTotal + 1e-9)), 0, 100);
}

std::string CFileQueue::StatusText() const {
  // The first running index wins, so with several files running the text stays on the lowest until
  // that one ends.
  for (size_t i = 0; i < m_progress.size(); ++i) {
    if (!IsRunning(i)) continue;
    const std::string strName = FileNameOf(m_items[i].strOutput);
    if (m_items.size() == 1) return "Converting " + strName + "...";
    return "File " + std::to_string(i + 1) + " of " + std::to_string(m_items.size()) + ": " +
           strName;
  }
  return std::string();
}

std::vector<SQueueFailure> CFileQueue::Failures() const {
  std::vector<SQueueFailure> failures;
  for (size_t i = 0; i < m_progress.size(); ++i)
    if (m_progress[i].result.state == EFileState::kFailed)
      failures.push_back({i, m_items[i].strInput, m_progress[i].result.strReason});
  return failures;
}

std::string CFileQueue::FailureText() const {
  std::string strText;
  for (const SQueueFailure& failure : Failures()) {
    // The break goes between entries, so the text does not end in one.
    if (!strText.empty()) strText += '\n';
    strText += FileNameOf(failure.strInput) + ": " + OneLine(failure.strReason);
  }
  return strText;
}

}  // namespace zdx
