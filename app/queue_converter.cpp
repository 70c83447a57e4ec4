#include "app/queue_converter.h"

#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "app/quillon_host.h"
#include "zendrafix/zendrafix.h"

namespace zdx {
namespace {

// The same fixed parameters as the window's single conversion: CD rate, stereo, constant rate.
constexpr int32_t kSamplesPerSec = 44100;
constexpr int16_t kChannels = 2;
constexpr bool kConstantBitrate = false;

QString Q(const std::string& str) {
  return QString::fromStdString(str);
}

// The shorter file a stopped conversion completed where none was. Only a plain file is removed: an
// output written in place (a device, a pipe) is not ours to delete.
void RemoveCutShort(const std::string& strPath) {
  std::error_code error;
  const std::filesystem::path path(strPath);
  if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular)
    std::filesystem::remove(path, error);
}

}  // namespace

CQueueConverter::CQueueConverter(QObject* pParent) : QObject(pParent) {}

// Nothing is reported to a window that is going away, and nothing cut short is left behind.
CQueueConverter::~CQueueConverter() {
  m_bRunning = false;
  StopAll();
}

bool CQueueConverter::Start(std::vector<SQueueItem> items, int32_t nBitrate, int nParallel) {
  if (m_bRunning) return false;
  {
    // Each start reads its input's length anyway; reading them all first gives the bar its scale.
    CQuillonHost probe;
    for (SQueueItem& item : items) {
      probe.SetInputFile(Q(item.strInput));
      item.fWeight = probe.Duration();
    }
  }
  m_queue.emplace(std::move(items), nParallel);
  m_nBitrate = nBitrate;
  m_bRunning = true;
  m_strStatus.clear();
  m_nPercent = -1;
  emit Started();
  StartMore();
  return true;
}

void CQueueConverter::StartMore() {
  while (m_bRunning) {
    const std::optional<size_t> nIndex = m_queue->StartNext();
    if (!nIndex) break;
    StartOne(*nIndex);
  }
  if (!m_bRunning || m_bStopping) return;
  Report();
  // A handler of the reports may have cancelled the queue, which then ends on its own.
  if (m_bRunning && !m_bStopping && m_queue->IsFinished()) {
    m_bRunning = false;
    emit Finished();
  }
}

bool CQueueConverter::StartOne(size_t nIndex) {
  const SQueueItem& item = m_queue->Item(nIndex);
  auto* pHost = new CQuillonHost(this);
  pHost->SetInputFile(Q(item.strInput));
  pHost->SetOutputFile(Q(item.strOutput));
  // A folder kept in step by converting it again needs outputs dated as their inputs.
  pHost->SetKeepDates(true);
  m_running[nIndex] = pHost;
  // An MP3 already at or below the bit rate would only lose more and grow: it is copied, at once.
  if (pHost->Mp3FitsAsIs(kSamplesPerSec, kChannels, m_nBitrate, kConstantBitrate)) {
    if (pHost->CopyInput())
      m_queue->Copied(nIndex, QFileInfo(Q(item.strOutput)).size());
    else
      m_queue->Failed(nIndex, pHost->JobErrorDesc().toStdString());
    Release(nIndex);
    return true;
  }
  connect(pHost, &CQuillonHost::ConvertProgress, this, [this, nIndex](int nPercentDone) {
    m_queue->SetPercent(nIndex, nPercentDone);
    Report();
  });
  connect(pHost, &CQuillonHost::ConvertEnd, this,
          [this, nIndex, pHost]() { OnEnd(nIndex, pHost); });
  if (pHost->ConvertToMp3(kSamplesPerSec, kChannels, m_nBitrate, kConstantBitrate)) return true;
  m_queue->Failed(nIndex, pHost->JobErrorDesc().toStdString());
  Release(nIndex);
  return false;
}

// Runs inside the instance's end event: its own outcome tells this file's, whatever the other
// instances met meanwhile.
void CQueueConverter::OnEnd(size_t nIndex, CQuillonHost* pHost) {
  if (!m_bRunning || m_running.count(nIndex) == 0) return;
  const SHostOutcome outcome = pHost->Outcome();
  if (outcome.Failed()) {
    m_queue->Failed(nIndex, outcome.strError.isEmpty() ? pHost->JobErrorDesc().toStdString()
                                                       : outcome.strError.toStdString());
  } else {
    const std::string& strOutput = m_queue->Item(nIndex).strOutput;
    m_queue->Succeeded(nIndex, QFileInfo(Q(strOutput)).size(), outcome.strDamage.toStdString());
  }
  Release(nIndex);
  StartMore();
}

// An instance may not be destroyed inside its own event, so it goes once the event has returned.
void CQueueConverter::Release(size_t nIndex) {
  const auto it = m_running.find(nIndex);
  if (it == m_running.end()) return;
  CQuillonHost* pHost = it->second;
  m_running.erase(it);
  disconnect(pHost, nullptr, this, nullptr);
  pHost->deleteLater();
}

void CQueueConverter::Cancel() {
  if (!m_bRunning || m_bStopping) return;
  m_bStopping = true;
  m_queue->Cancel();
  for (const auto& [nIndex, pHost] : m_running) {
    disconnect(pHost, nullptr, this, nullptr);
    connect(pHost, &CQuillonHost::JobEnded, this,
            [this, nIndex = nIndex, pHost = pHost]() { OnStopped(nIndex, pHost); });
    pHost->CancelConversion();
  }
  if (!m_running.empty()) return;
  m_bStopping = false;
  m_bRunning = false;
  emit Finished();
}

void CQueueConverter::OnStopped(size_t nIndex, CQuillonHost* pHost) {
  if (!m_bStopping || m_running.count(nIndex) == 0) return;
  CleanUpStopped(nIndex, pHost);
  if (!m_running.empty()) return;
  m_bStopping = false;
  m_bRunning = false;
  emit Finished();
}

// A stopped file's outcome says whether the file that was at its output stayed, or whether a
// shorter one of its own took the place.
void CQueueConverter::CleanUpStopped(size_t nIndex, CQuillonHost* pHost) {
  const SHostOutcome outcome = pHost->Outcome();
  if (outcome.nOutput == ZDX_OUTPUT_PARTIAL) RemoveCutShort(m_queue->Item(nIndex).strOutput);
  if (outcome.nOutput == ZDX_OUTPUT_KEPT) m_queue->EarlierFileKept(nIndex);
  Release(nIndex);
}

// Every running file is stopped and answered until it has ended, here and now.
void CQueueConverter::StopAll() {
  if (!m_queue) return;
  m_queue->Cancel();
  for (const auto& [nIndex, pHost] : m_running) {
    disconnect(pHost, nullptr, this, nullptr);
    pHost->CancelConversion();
  }
  while (!m_running.empty()) {
    CQuillonHost* pHost = m_running.begin()->second;
    pHost->WaitUntilIdle();
    CleanUpStopped(m_running.begin()->first, pHost);
  }
}

void CQueueConverter::Report() {
  const QString strStatus = Q(m_queue->StatusText());
  if (!strStatus.isEmpty() && strStatus != m_strStatus) {
    m_strStatus = strStatus;
    emit StatusChanged(strStatus);
  }
  const int nPercent = m_queue->OverallPercent();
  if (nPercent != m_nPercent) {
    m_nPercent = nPercent;
    emit ProgressChanged(nPercent);
  }
}

}  // namespace zdx
