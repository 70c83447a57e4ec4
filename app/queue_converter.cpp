#include "app/queue_converter.h"

#include "app/quillon_host.h"

namespace zdx {
namespace {

// The same fixed parameters as the window's single conversion: CD rate, stereo, constant rate.
constexpr int32_t kSamplesPerSec = 44100;
constexpr int16_t kChannels = 2;
constexpr bool kConstantBitrate = false;

QString Q(const std::string& str) {
  return QString::fromStdString(str);
}

}  // namespace

CQueueConverter::CQueueConverter(QObject* pParent) : QObject(pParent) {}

// The running instances are children: each stops its job and waits for its worker as it is
// destroyed, raising no event, so nothing reaches a window that is going away.
CQueueConverter::~CQueueConverter() {
  m_bRunning = false;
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
  StartMore();
  return true;
}

void CQueueConverter::StartMore() {
  while (m_bRunning) {
    const std::optional<size_t> nIndex = m_queue->StartNext();
    if (!nIndex) break;
    StartOne(*nIndex);
  }
  if (!m_bRunning) return;
  Report();
  // A handler of the reports may have cancelled the queue, which then has finished already.
  if (m_bRunning && m_queue->IsFinished()) {
    m_bRunning = false;
    emit Finished();
  }
}

bool CQueueConverter::StartOne(size_t nIndex) {
  const SQueueItem& item = m_queue->Item(nIndex);
  auto* pHost = new CQuillonHost(this);
  pHost->SetInputFile(Q(item.strInput));
  pHost->SetOutputFile(Q(item.strOutput));
  connect(pHost, &CQuillonHost::ConvertProgress, this, [this, nIndex](int nPercentDone) {
    m_queue->SetPercent(nIndex, nPercentDone);
    Report();
  });
  connect(pHost, &CQuillonHost::ConvertEnd, this,
          [this, nIndex, pHost]() { OnEnd(nIndex, pHost); });
  m_running[nIndex] = pHost;
  if (pHost->ConvertToMp3(kSamplesPerSec, kChannels, m_nBitrate, kConstantBitrate)) return true;
  m_queue->Failed(nIndex, pHost->JobErrorDesc().toStdString());
  Release(nIndex);
  return false;
}

// Runs inside the instance's end event: its own error tells this file's outcome, whatever the
// other instances met meanwhile.
void CQueueConverter::OnEnd(size_t nIndex, CQuillonHost* pHost) {
  if (!m_bRunning || m_running.count(nIndex) == 0) return;
  if (pHost->LastJobFailed())
    m_queue->Failed(nIndex, pHost->JobErrorDesc().toStdString());
  else
    m_queue->Succeeded(nIndex);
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
  if (!m_bRunning) return;
  m_bRunning = false;
  m_queue->Cancel();
  while (!m_running.empty()) {
    const size_t nIndex = m_running.begin()->first;
    m_running.begin()->second->CancelConversion();
    Release(nIndex);
  }
  emit Finished();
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
