// The public control: every call goes to its implementation, CControl.
#include "zendrafix/quillon.h"

#include "control/control.h"
#include "core/last_error.h"
#include "core/library_dir.h"
#include "jobs/input_formats.h"
#include "jobs/output_formats.h"

namespace zdx {

CQuillon::CQuillon() : m_pControl(std::make_unique<CControl>()) {}
CQuillon::~CQuillon() = default;

void CQuillon::Connect(IQuillonEvents* pSink) {
  m_pControl->Connect(pSink);
}
void CQuillon::Disconnect(IQuillonEvents* pSink) {
  m_pControl->Disconnect(pSink);
}

const std::string& CQuillon::InputFile() const {
  return m_pControl->m_strInputFile;
}
void CQuillon::SetInputFile(const std::string& strFile) {
  m_pControl->m_strInputFile = strFile;
}
const std::string& CQuillon::OutputFile() const {
  return m_pControl->m_strOutputFile;
}
void CQuillon::SetOutputFile(const std::string& strFile) {
  m_pControl->m_strOutputFile = strFile;
}
std::string CQuillon::LastErrorDesc() const {
  return GetLastErrorDesc();
}
EError CQuillon::LastErrorCode() const {
  return GetLastErrorCode();
}
std::string CQuillon::JobErrorDesc() const {
  return m_pControl->OwnError().strDesc;
}
EError CQuillon::JobErrorCode() const {
  return m_pControl->OwnError().code;
}
int32_t CQuillon::VolumePercent() const {
  return m_pControl->m_nVolumePercent;
}
void CQuillon::SetVolumePercent(int32_t nPercent) {
  m_pControl->SetVolumePercent(nPercent);
}
int32_t CQuillon::SelectionBegin() const {
  return m_pControl->m_nSelectionBegin;
}
void CQuillon::SetSelectionBegin(int32_t nMs) {
  m_pControl->SetSelectionBegin(nMs);
}
int32_t CQuillon::SelectionEnd() const {
  return m_pControl->m_nSelectionEnd;
}
void CQuillon::SetSelectionEnd(int32_t nMs) {
  m_pControl->SetSelectionEnd(nMs);
}
int32_t CQuillon::Duration() const {
  return m_pControl->Duration();
}
bool CQuillon::GetInputInfo(SInputInfo& info) const {
  return m_pControl->GetInputInfo(info);
}
bool CQuillon::GetInputCoding(SInputCoding& coding) const {
  return m_pControl->GetInputCoding(coding);
}
bool CQuillon::PlayLoop() const {
  return m_pControl->m_bPlayLoop;
}
void CQuillon::SetPlayLoop(bool bLoop) {
  m_pControl->m_bPlayLoop = bLoop;
}
bool CQuillon::CopyTags() const {
  return m_pControl->m_bCopyTags;
}
void CQuillon::SetCopyTags(bool bCopy) {
  m_pControl->m_bCopyTags = bCopy;
}
bool CQuillon::SetTag(const std::string& strKey, const std::string& strValue) {
  return m_pControl->SetTag(strKey, strValue);
}
bool CQuillon::RemoveTag(const std::string& strKey) {
  return m_pControl->RemoveTag(strKey);
}
bool CQuillon::SetCover(const std::string& strImageFile, std::string* pWhy) {
  std::string strWhy;
  const bool bTaken = m_pControl->SetCover(strImageFile, strWhy);
  if (pWhy) *pWhy = strWhy;
  return bTaken;
}
void CQuillon::ClearTagChanges() {
  m_pControl->ClearTagChanges();
}
const std::string& CQuillon::LastTagWarning() const {
  return m_pControl->LastTagWarning();
}
bool CQuillon::GetInputTags(std::vector<std::pair<std::string, std::string>>& fields,
                            std::vector<SPictureInfo>* pPictures, std::string* pWarning) const {
  fields.clear();
  if (pPictures) pPictures->clear();
  STags tags;
  if (!m_pControl->GetInputTags(tags, pWarning)) return false;
  for (const auto& [strKey, values] : tags.m_fields)
    for (const std::string& strValue : values) fields.emplace_back(strKey, strValue);
  if (pPictures) {
    for (const STagPicture& picture : tags.m_pictures)
      pPictures->push_back({picture.nType, PictureTypeName(picture.nType), picture.strMime,
                            picture.strDescription, picture.data.size()});
  }
  return true;
}
bool CQuillon::PlayStart() {
  return m_pControl->PlayStart();
}
void CQuillon::PlayStop() {
  m_pControl->PlayStop();
}

bool CQuillon::Convert(const std::string& strFormat, const SOutputSettings& settings) {
  return m_pControl->Convert(strFormat, settings);
}
bool CQuillon::ConvertToWav(int32_t nSamplesPerSec, int16_t nChannels, int16_t wBitsPerSample) {
  return Convert(outname::kWav, {.samples_per_sec = nSamplesPerSec,
                                 .channels = nChannels,
                                 .bits_per_sample = wBitsPerSample});
}
bool CQuillon::ConvertToMp3(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate,
                            bool bVBR) {
  // The control's MP3 properties fill what the typed call has no argument for.
  return Convert(outname::kMp3,
                 {.samples_per_sec = nSamplesPerSec,
                  .channels = nChannels,
                  .bitrate_kbps = nBitrate,
                  .vbr = bVBR ? int16_t{1} : int16_t{0},
                  .stereo_mode = static_cast<int16_t>(m_pControl->m_nMp3StereoMode),
                  .exact_rate = m_pControl->m_bMp3ExactRate ? int16_t{1} : int16_t{0}});
}
bool CQuillon::ConvertToOgg(int32_t nSamplesPerSec, int16_t nChannels, int32_t nQuality) {
  return Convert(outname::kOgg,
                 {.samples_per_sec = nSamplesPerSec, .channels = nChannels, .quality = nQuality});
}
bool CQuillon::ConvertToAmr(int16_t nMode, int16_t bDTX) {
  return Convert(outname::kAmr, {.mode = nMode, .dtx = bDTX});
}
bool CQuillon::ConvertToAac(int32_t nSamplesPerSec, int16_t nChannels, int32_t nQuality) {
  return Convert(outname::kAac,
                 {.samples_per_sec = nSamplesPerSec, .channels = nChannels, .quality = nQuality});
}
bool CQuillon::ConvertToMp4(int32_t nSamplesPerSec, int16_t nChannels, int32_t nQuality) {
  return Convert(outname::kMp4,
                 {.samples_per_sec = nSamplesPerSec, .channels = nChannels, .quality = nQuality});
}
bool CQuillon::ConvertToWma(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate,
                            int16_t bVBR) {
  return Convert(outname::kWma, {.samples_per_sec = nSamplesPerSec,
                                 .channels = nChannels,
                                 .bitrate_kbps = nBitrate,
                                 .vbr = bVBR});
}
bool CQuillon::ConvertToMmf(int32_t nSamplesPerSec, int16_t nChannels, int16_t bADPCM) {
  return Convert(outname::kMmf,
                 {.samples_per_sec = nSamplesPerSec, .channels = nChannels, .adpcm = bADPCM});
}
bool CQuillon::ConvertToFlac(int32_t nSamplesPerSec, int16_t nChannels, int16_t wBitsPerSample,
                             int32_t nLevel) {
  return Convert(outname::kFlac, {.samples_per_sec = nSamplesPerSec,
                                  .channels = nChannels,
                                  .bits_per_sample = wBitsPerSample,
                                  .quality = nLevel});
}
bool CQuillon::ConvertToOpus(int16_t nChannels, int32_t nBitrate, bool bVBR) {
  return Convert(
      outname::kOpus,
      {.channels = nChannels, .bitrate_kbps = nBitrate, .vbr = bVBR ? int16_t{1} : int16_t{0}});
}

int32_t CQuillon::GetPlayPosition() const {
  return m_pControl->GetPlayPosition();
}
void CQuillon::SetPlayPosition(int32_t nTimeMSec) {
  m_pControl->SetPlayPosition(nTimeMSec);
}
bool CQuillon::IsBusy() const {
  return m_pControl->m_bBusy;
}
bool CQuillon::CanDecodeWma() const {
  return m_pControl->CanDecode(inname::kWma);
}
bool CQuillon::CanEncodeWma() const {
  return m_pControl->CanEncode(outname::kWma);
}
bool CQuillon::CanEncodeMmf() const {
  return m_pControl->CanEncode(outname::kMmf);
}
const std::string& CQuillon::MmfConverterDirectory() const {
  return m_pControl->m_strMmfConverterDir;
}
void CQuillon::SetMmfConverterDirectory(const std::string& strDir) {
  m_pControl->m_strMmfConverterDir = strDir;
}
int32_t CQuillon::Mp3StereoMode() const {
  return m_pControl->m_nMp3StereoMode;
}
bool CQuillon::SetMp3StereoMode(int32_t nMode) {
  if (nMode != ZDX_MP3_STEREO_PLAIN && nMode != ZDX_MP3_STEREO_JOINT) return false;
  m_pControl->m_nMp3StereoMode = nMode;
  return true;
}
bool CQuillon::Mp3ExactRate() const {
  return m_pControl->m_bMp3ExactRate;
}
void CQuillon::SetMp3ExactRate(bool bExact) {
  m_pControl->m_bMp3ExactRate = bExact;
}
bool CQuillon::GetOutcome(SOutcome& outcome) const {
  return m_pControl->Outcome().Fill(outcome);
}
SOutcome CQuillon::Outcome() const {
  SOutcome outcome{};
  outcome.size = sizeof outcome;
  m_pControl->Outcome().Fill(outcome);
  return outcome;
}
bool CQuillon::RejectDamaged() const {
  return m_pControl->m_bRejectDamaged;
}
void CQuillon::SetRejectDamaged(bool bReject) {
  m_pControl->m_bRejectDamaged = bReject;
}
int CQuillon::ProcessMessages() {
  return m_pControl->ProcessMessages();
}
int CQuillon::WaitMessages(int nTimeoutMs) {
  return m_pControl->WaitMessages(nTimeoutMs);
}
int CQuillon::NotifyFd() const {
  return m_pControl->NotifyFd();
}

int OutputFormatCount() {
  return OutputRowCount();
}
const SOutputFormat* OutputFormatAt(int nIndex) {
  if (nIndex < 0 || nIndex >= OutputRowCount()) return nullptr;
  return &OutputRowAt(nIndex).format;
}
const SOutputFormat* FindOutputFormat(const std::string& strName) {
  const SOutputRow* pRow = FindOutputRow(strName.c_str());
  return pRow ? &pRow->format : nullptr;
}
const SOutputFormat* OutputFormatForPath(const std::string& strPath) {
  const SOutputRow* pRow = OutputRowForPath(strPath.c_str());
  return pRow ? &pRow->format : nullptr;
}
const SOutputFormat* DefaultOutputFormat() {
  return &DefaultOutputRow().format;
}
std::string PluginDirectory() {
  return BundledPluginDirectory();
}

}  // namespace zdx
