/*
 * Lets Qt code drive one CQuillon control. Calls go down with file names turned into bytes, and
 * the records that come back have their C strings copied into QStrings. SImpl is the control's
 * event sink: every event passes through Raise, which counts running handlers and emits the
 * matching signal. WaitUntilIdle reads that count to decide whether it may wait. The notifier's
 * lambda pumps the control's messages from the event loop and compares its busy state before and
 * after to raise JobEnded.
 */
#include "app/quillon_host.h"

#include <QFile>
#include <QSocketNotifier>

#include "app/mp3_estimate.h"
#include "zendrafix/quillon.h"

namespace zdx {
namespace {

// File names cross to the control in the file system's own encoding.
std::string FileName(const QString& strFile) {
  // Used for names going down only; texts that come back from the control are read as UTF-8
  // instead.
  return QFile::encodeName(strFile).toStdString();
}

}  // namespace

bool SHostOutcome::Failed() const {
  // Tests for this one result only, so false does not by itself mean success; a caller that needs
  // more has to look at nResult.
  return nResult == ZDX_RESULT_FAILED;
}

// The sink turns the control's events into the host's signals; it runs on the GUI thread, inside
// ProcessMessages() or a start call.
struct CQuillonHost::SImpl : public IQuillonEvents {
  explicit SImpl(CQuillonHost& host) : m_host(host) {}

  void OnConvertBegin() override {
    Raise([this] { emit m_host.ConvertBegin(); });
  }
  void OnConvertEnd() override {
    Raise([this] { emit m_host.ConvertEnd(); });
  }
  void OnConvertProgress(int32_t nPercentDone) override {
    Raise([this, nPercentDone] { emit m_host.ConvertProgress(nPercentDone); });
  }
  void OnAnalyzeEnd() override {
    Raise([this] { emit m_host.AnalyzeEnd(); });
  }
  void OnPlayBegin() override {
    Raise([this] { emit m_host.PlayBegin(); });
  }
  void OnPlayEnd() override {
    Raise([this] { emit m_host.PlayEnd(); });
  }
  void OnPlayPosition(int32_t nTimeMSec) override {
    Raise([this, nTimeMSec] { emit m_host.PlayPosition(nTimeMSec); });
  }

  // While a handler runs, the worker waits for it: nothing can wait for the worker then.
  template <typename F>
  void Raise(F raise) {
    // A count rather than a flag, since a slot may cause another event before it returns: the
    // count goes 1, 2, 1 and reaches 0 only when the outermost handler is done.
    ++m_nInHandlers;
    raise();
    --m_nInHandlers;
  }

  CQuillonHost& m_host;
  CQuillon m_control;
  // Owned by the host as its QObject child, not by this struct. The struct goes first, so for a
  // moment the notifier outlives the control whose descriptor it watches.
  QSocketNotifier* m_pNotifier = nullptr;
  int m_nInHandlers = 0;
};

CQuillonHost::CQuillonHost(QObject* pParent)
    : QObject(pParent), m_pImpl(std::make_unique<SImpl>(*this)) {
  m_pImpl->m_control.Connect(m_pImpl.get());
  // The descriptor is fetched once, so the notifier depends on it staying the same for the
  // control's whole life.
  m_pImpl->m_pNotifier =
      new QSocketNotifier(m_pImpl->m_control.NotifyFd(), QSocketNotifier::Read, this);
  connect(m_pImpl->m_pNotifier, &QSocketNotifier::activated, this, [this]() {
    // JobEnded marks the step from busy to idle within this one call. A progress message leaves
    // the state busy on both sides and raises nothing. A job already finished by WaitUntilIdle is
    // idle on both sides, so a late wake-up raises nothing either.
    const bool bBusy = m_pImpl->m_control.IsBusy();
    m_pImpl->m_control.ProcessMessages();
    if (bBusy && !m_pImpl->m_control.IsBusy()) emit JobEnded();
  });
}

CQuillonHost::~CQuillonHost() {
  // The control's destructor stops the job and answers its worker until it ends; no event is
  // raised any more, so nothing reaches the window that is being destroyed.
  m_pImpl->m_pNotifier->setEnabled(false);
  // m_pImpl, and the control in it, is destroyed only after this body has run, so the sink is
  // already detached when the control's destructor answers the worker.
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

SHostOutcome CQuillonHost::Outcome() const {
  // The record carries plain char pointers. Copying them into QStrings here lets the result
  // outlive whatever the control does next, and a null pointer becomes an empty text.
  const SOutcome outcome = m_pImpl->m_control.Outcome();
  SHostOutcome host;
  host.nResult = outcome.result;
  host.nOutput = outcome.output;
  host.strError = QString::fromUtf8(outcome.error_text ? outcome.error_text : "");
  host.strDamage = QString::fromUtf8(outcome.damage_text ? outcome.damage_text : "");
  return host;
}

bool CQuillonHost::IsBusy() const {
  return m_pImpl->m_control.IsBusy();
}

// The state is tested again after each WaitMessages call, because one return from it does not
// prove that the job has ended. Inside a handler the loop is never entered and the current state
// is the answer.
bool CQuillonHost::WaitUntilIdle() {
  if (m_pImpl->m_nInHandlers > 0) return !IsBusy();
  while (m_pImpl->m_control.IsBusy()) m_pImpl->m_control.WaitMessages(-1);
  return true;
}

bool CQuillonHost::DescribeInput(SInputDescription& description) {
  SInputInfo info;
  // On failure nothing has been written yet, so the caller's description keeps its former
  // contents.
  if (!m_pImpl->m_control.GetInputInfo(info)) return false;
  description.strFormat = QString::fromUtf8(info.format ? info.format : "");
  description.nSampleRate = info.samples_per_sec;
  description.nChannels = info.channels;
  description.nDurationMs = info.duration_ms;
  description.nKbps = info.bitrate_kbps;
  // An MP3's first frame may not tell its average rate (VBR without a frame count): its frames do.
  SInputCoding coding;
  // The coding is asked for only when the format is mp3, and is used only when it gives a positive
  // rate. Rate and duration are then replaced together, so the two always come from the same
  // source: 128 from the first frame and 190 from the coding gives 190 with the coding's duration.
  if (description.strFormat == QLatin1String("mp3") && m_pImpl->m_control.GetInputCoding(coding) &&
      coding.bitrate_kbps > 0) {
    description.nKbps = coding.bitrate_kbps;
    description.nDurationMs = coding.duration_ms;
  }
  return true;
}

// An estimate built from the field values and, for each picture, its type, description and byte
// count; the picture data itself is not fetched. Input whose tags cannot be read counts as 0
// bytes.
int64_t CQuillonHost::CopiedTagBytes() {
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<CQuillon::SPictureInfo> pictures;
  if (!m_pImpl->m_control.GetInputTags(fields, &pictures)) return 0;
  std::vector<QString> values;
  // Only the value is passed on; the field's name plays no part in the estimate.
  for (const auto& field : fields) values.push_back(QString::fromStdString(field.second));
  std::vector<SId3Picture> id3Pictures;
  for (const CQuillon::SPictureInfo& picture : pictures)
    id3Pictures.push_back({QString::fromStdString(picture.strMime),
                           QString::fromStdString(picture.strDescription),
                           static_cast<int64_t>(picture.nBytes)});
  return EstimateId3Bytes(values, id3Pictures);
}

bool CQuillonHost::ConvertToMp3(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate,
                                bool bVBR) {
  return m_pImpl->m_control.ConvertToMp3(nSamplesPerSec, nChannels, nBitrate, bVBR);
}

bool CQuillonHost::Mp3FitsAsIs(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate,
                               bool bVBR) const {
  return m_pImpl->m_control.Mp3FitsAsIs(nSamplesPerSec, nChannels, nBitrate, bVBR);
}

bool CQuillonHost::CopyInput() {
  return m_pImpl->m_control.CopyInput();
}

void CQuillonHost::SetKeepDates(bool bKeep) {
  m_pImpl->m_control.SetKeepDates(bKeep);
}

bool CQuillonHost::ConvertToWav(int32_t nSamplesPerSec, int16_t nChannels, int16_t wBitsPerSample) {
  return m_pImpl->m_control.ConvertToWav(nSamplesPerSec, nChannels, wBitsPerSample);
}

bool CQuillonHost::Analyze() {
  return m_pImpl->m_control.Analyze();
}

bool CQuillonHost::BandFacts(SBandFacts& facts) const {
  SAnalysis analysis{};
  // The size member has to be filled in before the call, after the record has been zeroed;
  // GetAnalysis and CompareInfo do the same.
  analysis.size = sizeof analysis;
  if (!m_pImpl->m_control.GetAnalysis(analysis)) return false;
  facts.bSilent = analysis.silent != 0;
  facts.nBandwidthHz = analysis.bandwidth_hz;
  facts.bLossy = analysis.lossy_likely != 0;
  facts.nLossyKbps = analysis.lossy_bitrate_kbps;
  facts.strLossyCodec = QString::fromUtf8(analysis.lossy_codec ? analysis.lossy_codec : "");
  // The rate the content itself needs; the source's own rate is the note's business.
  const SBitrateChoice choice = ChooseMp3Bitrate(analysis, 0);
  // 0 stands for "no particular rate". A choice of 320 made for the full-band reason becomes 0,
  // while 128 chosen for another reason stays 128.
  facts.nKeepingKbps = choice.reason == ZDX_BITRATE_FULL_BAND ? 0 : choice.kbps;
  facts.fLoudnessLufs = analysis.loudness_lufs;
  facts.fTruePeakDbtp = analysis.true_peak_dbtp;
  return true;
}

bool CQuillonHost::GetAnalysis(SAnalysis& analysis) const {
  // The caller's record is cleared before the call, so old results are gone even when this returns
  // false. BandFacts, by contrast, leaves its argument alone on failure.
  analysis = SAnalysis{};
  analysis.size = sizeof analysis;
  return m_pImpl->m_control.GetAnalysis(analysis);
}

void CQuillonHost::SetCompareFile(const QString& strFile) {
  m_pImpl->m_control.SetCompareFile(FileName(strFile));
}

bool CQuillonHost::SetPlaySource(int32_t nSource) {
  return m_pImpl->m_control.SetPlaySource(nSource);
}

int32_t CQuillonHost::PlaySource() const {
  return m_pImpl->m_control.PlaySource();
}

bool CQuillonHost::CompareInfo(SCompareInfo& info) const {
  info = SCompareInfo{};
  info.size = sizeof info;
  return m_pImpl->m_control.GetCompareInfo(info);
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
