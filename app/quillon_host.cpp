#include "app/quillon_host.h"

#include <QFile>
#include <QSocketNotifier>

#include "zendrafix/quillon.h"

namespace zdx {
namespace {

// File names cross to the control in the file system's own encoding.
std::string FileName(const QString& strFile) {
  return QFile::encodeName(strFile).toStdString();
}

// The outcomes an end event reports as a failure: the output was not written, not put in place, or
// the input gave no audio; the file at the target is then not the job's.
bool JobFailed(EError code) {
  return code == EError::kWrite || code == EError::kOutputFile || code == EError::kInvalidHeader ||
         code == EError::kUndetermined;
}

}  // namespace

// The sink turns the control's events into the host's signals; it runs on the GUI thread, inside
// ProcessMessages() or a start call.
struct CQuillonHost::SImpl : public IQuillonEvents {
  explicit SImpl(CQuillonHost& host) : m_host(host) {}

  void OnConvertBegin() override { emit m_host.ConvertBegin(); }
  void OnConvertEnd() override {
    m_bLastJobFailed = JobFailed(m_control.JobErrorCode());
    emit m_host.ConvertEnd();
  }
  void OnConvertProgress(int32_t nPercentDone) override {
    emit m_host.ConvertProgress(nPercentDone);
  }
  void OnPlayBegin() override { emit m_host.PlayBegin(); }
  void OnPlayEnd() override {
    m_bLastJobFailed = JobFailed(m_control.JobErrorCode());
    emit m_host.PlayEnd();
  }
  void OnPlayPosition(int32_t nTimeMSec) override { emit m_host.PlayPosition(nTimeMSec); }

  CQuillonHost& m_host;
  CQuillon m_control;
  QSocketNotifier* m_pNotifier = nullptr;
  bool m_bLastJobFailed = false;
};

CQuillonHost::CQuillonHost(QObject* pParent)
    : QObject(pParent), m_pImpl(std::make_unique<SImpl>(*this)) {
  m_pImpl->m_control.Connect(m_pImpl.get());
  m_pImpl->m_pNotifier =
      new QSocketNotifier(m_pImpl->m_control.NotifyFd(), QSocketNotifier::Read, this);
  connect(m_pImpl->m_pNotifier, &QSocketNotifier::activated, this,
          [this]() { m_pImpl->m_control.ProcessMessages(); });
}

CQuillonHost::~CQuillonHost() {
  // The control's destructor stops the job and answers its worker until it ends; no event is
  // raised any more, so nothing reaches the window that is being destroyed.
  m_pImpl->m_pNotifier->setEnabled(false);
  m_pImpl->m_control.Disconnect(m_pImpl.get());
}

void CQuillonHost::SetInputFile(const QString& strFile) {
  m_pImpl->m_control.SetInputFile(FileName(strFile));
}

void CQuillonHost::SetOutputFile(const QString& strFile) {
  m_pImpl->m_control.SetOutputFile(FileName(strFile));
}

void CQuillonHost::SetSelectionEnd(int32_t nMs) {
  m_pImpl->m_control.SetSelectionEnd(nMs);
}

void CQuillonHost::SetPlayLoop(bool bLoop) {
  m_pImpl->m_control.SetPlayLoop(bLoop);
}

int32_t CQuillonHost::Duration() {
  return m_pImpl->m_control.Duration();
}

QString CQuillonHost::LastErrorDesc() const {
  return QString::fromStdString(m_pImpl->m_control.LastErrorDesc());
}

QString CQuillonHost::JobErrorDesc() const {
  return QString::fromStdString(m_pImpl->m_control.JobErrorDesc());
}

bool CQuillonHost::LastJobFailed() const {
  return m_pImpl->m_bLastJobFailed;
}

bool CQuillonHost::IsBusy() const {
  return m_pImpl->m_control.IsBusy();
}

bool CQuillonHost::ConvertToMp3(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate,
                                bool bVBR) {
  return m_pImpl->m_control.ConvertToMp3(nSamplesPerSec, nChannels, nBitrate, bVBR);
}

bool CQuillonHost::ConvertToWav(int32_t nSamplesPerSec, int16_t nChannels, int16_t wBitsPerSample) {
  return m_pImpl->m_control.ConvertToWav(nSamplesPerSec, nChannels, wBitsPerSample);
}

bool CQuillonHost::PlayStart() {
  return m_pImpl->m_control.PlayStart();
}

void CQuillonHost::PlayStop() {
  m_pImpl->m_control.PlayStop();
}

void CQuillonHost::CancelConversion() {
  m_pImpl->m_control.CancelConversion();
}

int32_t CQuillonHost::GetPlayPosition() {
  return m_pImpl->m_control.GetPlayPosition();
}

}  // namespace zdx
