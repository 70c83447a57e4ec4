// The public control: every call goes to its implementation, CControl.
#include "zendrafix/quillon.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "analysis/bitrate_choice.h"
#include "control/album_gain.h"
#include "control/control.h"
#include "core/last_error.h"
#include "core/library_dir.h"
#include "formats/lossy_cutoffs.h"
#include "jobs/input_formats.h"
#include "jobs/output_formats.h"

namespace zdx {
namespace {

// The control's MP3 properties fill what the typed calls have no argument for.
SOutputSettings Mp3Settings(const CControl& control, int32_t nSamplesPerSec, int16_t nChannels,
                            int32_t nBitrate, bool bVBR) {
  // Fields not named here start at zero or at their declared default. The stereo mode and the
  // exact-rate flag are read from the control at the time of the call, so a later change of either
  // property does not alter a record already built.
  return {.size = sizeof(SOutputSettings),
          .samples_per_sec = nSamplesPerSec,
          .channels = nChannels,
          .bitrate_kbps = nBitrate,
          .vbr = bVBR ? int16_t{1} : int16_t{0},
          .stereo_mode = static_cast<int16_t>(control.m_nMp3StereoMode),
          .exact_rate = control.m_bMp3ExactRate ? int16_t{1} : int16_t{0}};
}

}  // namespace

CQuillon::CQuillon() : m_pControl(std::make_unique<CControl>()) {}
// Defaulted here rather than in a header because destroying the unique_ptr needs the complete
// CControl, which this file includes.
CQuillon::~CQuillon() = default;

void CQuillon::Connect(IQuillonEvents* pSink) {
  m_pControl->Connect(pSink);
}
void CQuillon::Disconnect(IQuillonEvents* pSink) {
  m_pControl->Disconnect(pSink);
}

// The pointer leads into the control's own string, so a caller that needs the name after the next
// SetInputFile must copy it first. The other getters here that return c_str() of a stored string
// work the same way.
const char* CQuillon::InputFileCStr() const {
  return m_pControl->m_strInputFile.c_str();
}
// A null pointer counts as an empty name, because building a std::string from null is undefined.
// The other setters that take text apply the same rule.
void CQuillon::SetInputFile(const char* pszFile) {
  m_pControl->m_strInputFile = pszFile ? pszFile : "";
}
const char* CQuillon::OutputFileCStr() const {
  return m_pControl->m_strOutputFile.c_str();
}
void CQuillon::SetOutputFile(const char* pszFile) {
  m_pControl->m_strOutputFile = pszFile ? pszFile : "";
}
// Asks a free function, not this control, so the answer can stem from work outside this object.
// JobErrorCode reads the control's own record instead.
EError CQuillon::LastErrorCode() const {
  return GetLastErrorCode();
}
const char* CQuillon::JobErrorCStr() const {
  return m_pControl->OwnError().strDesc.c_str();
}
// Code and text come from the same OwnError() record, so a host that reads both with no job in
// between gets a matching pair.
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
void CQuillon::SetSelectionFrames(int64_t nBeginFrame, int64_t nEndFrame) {
  m_pControl->SetSelectionFrames(nBeginFrame, nEndFrame);
}
// Fills the list that InputTrackAt, InputTrackTagAt and InputTracksSourceCStr read from, so it has
// to run before them. The old list is dropped first. A result of -1 means the reading failed,
// while 0 means it worked and found no tracks. The method can be const because the list lives
// behind m_pControl.
int CQuillon::ReadInputTracks() const {
  SInputTracks& read = m_pControl->m_readTracks;
  read = SInputTracks();
  if (!m_pControl->GetInputTracks(read)) return -1;
  return static_cast<int>(read.tracks.size());
}
// Indexes count from 0 in the list of the last ReadInputTracks, while nNumber is the track's own
// number and may differ from the index. The outputs are left untouched when the index is out of
// range. nTags is the upper bound for the nTag argument of InputTrackTagAt.
bool CQuillon::InputTrackAt(int nIndex, int32_t& nNumber, int64_t& nBeginFrame, int64_t& nEndFrame,
                            int& nTags) const {
  const std::vector<SInputTrack>& tracks = m_pControl->m_readTracks.tracks;
  if (nIndex < 0 || static_cast<size_t>(nIndex) >= tracks.size()) return false;
  const SInputTrack& track = tracks[static_cast<size_t>(nIndex)];
  nNumber = track.nNumber;
  nBeginFrame = track.nBeginFrame;
  nEndFrame = track.nEndFrame;
  nTags = static_cast<int>(track.tags.size());
  return true;
}
// Both indexes are checked before use, the track first, since the tag list belongs to it. The
// returned pointers lead into the stored list and become invalid when ReadInputTracks replaces it.
bool CQuillon::InputTrackTagAt(int nIndex, int nTag, const char*& pszKey,
                               const char*& pszValue) const {
  const std::vector<SInputTrack>& tracks = m_pControl->m_readTracks.tracks;
  if (nIndex < 0 || static_cast<size_t>(nIndex) >= tracks.size()) return false;
  const auto& tags = tracks[static_cast<size_t>(nIndex)].tags;
  if (nTag < 0 || static_cast<size_t>(nTag) >= tags.size()) return false;
  pszKey = tags[static_cast<size_t>(nTag)].first.c_str();
  pszValue = tags[static_cast<size_t>(nTag)].second.c_str();
  return true;
}
const char* CQuillon::InputTracksSourceCStr() const {
  return m_pControl->m_readTracks.strSource.c_str();
}
bool CQuillon::CopyInput() {
  return m_pControl->CopyInput();
}
bool CQuillon::InputFitsAsIs(const char* pszFormat, const SOutputSettings& settings) const {
  return m_pControl->InputFitsAsIs(pszFormat ? pszFormat : "", settings);
}
bool CQuillon::KeepDates() const {
  return m_pControl->m_bKeepDates;
}
void CQuillon::SetKeepDates(bool bKeep) {
  m_pControl->m_bKeepDates = bKeep;
}
bool CQuillon::ReplayGain() const {
  return m_pControl->m_bReplayGain;
}
void CQuillon::SetReplayGain(bool bOn) {
  m_pControl->m_bReplayGain = bOn;
}
double CQuillon::GainDb() const {
  return m_pControl->m_fGainDb;
}
// The test for a finite value comes first because a NaN passes through std::clamp unchanged. NaN
// and both infinities become 0 dB, while a finite -75 becomes -60.
void CQuillon::SetGainDb(double fDb) {
  // Beyond what any normalising asks for; a wild figure would only overflow the encoders.
  m_pControl->m_fGainDb = std::isfinite(fDb) ? std::clamp(fDb, -60.0, 60.0) : 0.0;
}
bool CQuillon::MeasureLoudness(int32_t nChannels) {
  return m_pControl->MeasureLoudness(nChannels);
}
// The caller owns the new handle, which shares the meter with the control through the shared_ptr,
// so the meter lives as long as either holds it. Null means that there was no meter to hand out.
zdx_loudness* CQuillon::TakeLoudness() {
  std::shared_ptr<CLoudnessMeter> pMeter = m_pControl->TrackLoudness();
  return pMeter ? new zdx_loudness{std::move(pMeter)} : nullptr;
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
bool CQuillon::SetTag(const char* pszKey, const char* pszValue) {
  return m_pControl->SetTag(pszKey ? pszKey : "", pszValue ? pszValue : "");
}
bool CQuillon::RemoveTag(const char* pszKey) {
  return m_pControl->RemoveTag(pszKey ? pszKey : "");
}
// The earlier refusal is erased before the attempt, so CoverRefusalCStr cannot show the reason for
// a previous image after this one.
bool CQuillon::SetCover(const char* pszImageFile) {
  m_pControl->m_strCoverRefusal.clear();
  return m_pControl->SetCover(pszImageFile ? pszImageFile : "", m_pControl->m_strCoverRefusal);
}
const char* CQuillon::CoverRefusalCStr() const {
  return m_pControl->m_strCoverRefusal.c_str();
}
void CQuillon::ClearTagChanges() {
  m_pControl->ClearTagChanges();
}
const char* CQuillon::LastTagWarningCStr() const {
  return m_pControl->LastTagWarning().c_str();
}
// Flattens the input's tags into one list of key and value pairs for InputTagAt, and keeps the
// pictures apart. A key with several values gives one entry for each: an artist field with two
// names adds two entries with the same key. The result counts these entries and not the pictures;
// -1 means that the tags could not be read. The old lists are cleared at the start, so a failure
// leaves no stale tags behind.
int CQuillon::ReadInputTags() const {
  CControl::SReadTags& read = m_pControl->m_readTags;
  read = {};
  STags tags;
  if (!m_pControl->GetInputTags(tags, &read.strWarning)) return -1;
  for (const auto& [strKey, values] : tags.m_fields)
    for (const std::string& strValue : values) read.fields.emplace_back(strKey, strValue);
  // The tags are a local copy about to be dropped, so the image bytes are moved rather than
  // copied.
  read.pictures = std::move(tags.m_pictures);
  // The names are stored beside the pictures, one for each at the same index, so that
  // InputPictureAt can return a pointer that outlasts its own call.
  for (const STagPicture& picture : read.pictures)
    read.pictureTypeNames.push_back(PictureTypeName(picture.nType));
  return static_cast<int>(read.fields.size());
}
// Serves the list of the last ReadInputTags; the next one invalidates the pointers. An index out
// of range answers false and leaves both of them as they were.
bool CQuillon::InputTagAt(int nIndex, const char*& pszKey, const char*& pszValue) const {
  const CControl::SReadTags& read = m_pControl->m_readTags;
  if (nIndex < 0 || static_cast<size_t>(nIndex) >= read.fields.size()) return false;
  pszKey = read.fields[static_cast<size_t>(nIndex)].first.c_str();
  pszValue = read.fields[static_cast<size_t>(nIndex)].second.c_str();
  return true;
}
int CQuillon::InputPictureCount() const {
  return static_cast<int>(m_pControl->m_readTags.pictures.size());
}
// Describes a picture without handing out its bytes: the last member is their number. The texts
// point into the stored lists and last until the next ReadInputTags.
bool CQuillon::InputPictureAt(int nIndex, SInputPicture& picture) const {
  const CControl::SReadTags& read = m_pControl->m_readTags;
  if (nIndex < 0 || static_cast<size_t>(nIndex) >= read.pictures.size()) return false;
  const STagPicture& stored = read.pictures[static_cast<size_t>(nIndex)];
  // The values are matched to the members of SInputPicture by position, so a change in their order
  // there must be repeated here.
  picture = {stored.nType, read.pictureTypeNames[static_cast<size_t>(nIndex)].c_str(),
             stored.strMime.c_str(), stored.strDescription.c_str(),
             static_cast<int64_t>(stored.data.size())};
  return true;
}
const char* CQuillon::InputTagWarningCStr() const {
  return m_pControl->m_readTags.strWarning.c_str();
}
bool CQuillon::PlayStart() {
  return m_pControl->PlayStart();
}
void CQuillon::PlayStop() {
  m_pControl->PlayStop();
}

// The typed ConvertTo* methods below all end here: each packs its arguments into a settings record
// and names its format.
bool CQuillon::Convert(const char* pszFormat, const SOutputSettings& settings) {
  return m_pControl->Convert(pszFormat ? pszFormat : "", settings);
}
// A typed call sets the record's size and the fields it has arguments for; the rest keep their
// defaults. ConvertToWav(44100, 2, 16) thus leaves the bit rate and the quality unset.
bool CQuillon::ConvertToWav(int32_t nSamplesPerSec, int16_t nChannels, int16_t wBitsPerSample) {
  return Convert(outname::kWav, {.size = sizeof(SOutputSettings),
                                 .samples_per_sec = nSamplesPerSec,
                                 .channels = nChannels,
                                 .bits_per_sample = wBitsPerSample});
}
bool CQuillon::ConvertToMp3(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate,
                            bool bVBR) {
  return Convert(outname::kMp3,
                 Mp3Settings(*m_pControl, nSamplesPerSec, nChannels, nBitrate, bVBR));
}
// Builds its settings with the same helper as ConvertToMp3, so the answer concerns exactly the
// record that a conversion with these arguments would use. Keep the two in step.
bool CQuillon::Mp3FitsAsIs(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate,
                           bool bVBR) const {
  return InputFitsAsIs(outname::kMp3,
                       Mp3Settings(*m_pControl, nSamplesPerSec, nChannels, nBitrate, bVBR));
}
bool CQuillon::ConvertToOgg(int32_t nSamplesPerSec, int16_t nChannels, int32_t nQuality) {
  return Convert(outname::kOgg, {.size = sizeof(SOutputSettings),
                                 .samples_per_sec = nSamplesPerSec,
                                 .channels = nChannels,
                                 .quality = nQuality});
}
// Takes no rate or channel count, so those fields stay unset in the record. The flag is passed on
// as the caller gave it, not reduced to 0 or 1.
bool CQuillon::ConvertToAmr(int16_t nMode, int16_t bDTX) {
  return Convert(outname::kAmr, {.size = sizeof(SOutputSettings), .mode = nMode, .dtx = bDTX});
}
bool CQuillon::ConvertToAac(int32_t nSamplesPerSec, int16_t nChannels, int32_t nQuality) {
  return Convert(outname::kAac, {.size = sizeof(SOutputSettings),
                                 .samples_per_sec = nSamplesPerSec,
                                 .channels = nChannels,
                                 .quality = nQuality});
}
// Sends the same fields as ConvertToAac; the format name alone tells the two apart.
bool CQuillon::ConvertToMp4(int32_t nSamplesPerSec, int16_t nChannels, int32_t nQuality) {
  return Convert(outname::kMp4, {.size = sizeof(SOutputSettings),
                                 .samples_per_sec = nSamplesPerSec,
                                 .channels = nChannels,
                                 .quality = nQuality});
}
// The flag is already an int16_t and goes through unchanged, unlike the bool of the MP3 and Opus
// calls, which is turned into 1 or 0.
bool CQuillon::ConvertToWma(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate,
                            int16_t bVBR) {
  return Convert(outname::kWma, {.size = sizeof(SOutputSettings),
                                 .samples_per_sec = nSamplesPerSec,
                                 .channels = nChannels,
                                 .bitrate_kbps = nBitrate,
                                 .vbr = bVBR});
}
bool CQuillon::ConvertToMmf(int32_t nSamplesPerSec, int16_t nChannels, int16_t bADPCM) {
  return Convert(outname::kMmf, {.size = sizeof(SOutputSettings),
                                 .samples_per_sec = nSamplesPerSec,
                                 .channels = nChannels,
                                 .adpcm = bADPCM});
}
// The compression level travels in the quality field, which other formats use for their own
// quality figure.
bool CQuillon::ConvertToFlac(int32_t nSamplesPerSec, int16_t nChannels, int16_t wBitsPerSample,
                             int32_t nLevel) {
  return Convert(outname::kFlac, {.size = sizeof(SOutputSettings),
                                  .samples_per_sec = nSamplesPerSec,
                                  .channels = nChannels,
                                  .bits_per_sample = wBitsPerSample,
                                  .quality = nLevel});
}
// There is no rate argument, so samples_per_sec is left unset.
bool CQuillon::ConvertToOpus(int16_t nChannels, int32_t nBitrate, bool bVBR) {
  return Convert(outname::kOpus, {.size = sizeof(SOutputSettings),
                                  .channels = nChannels,
                                  .bitrate_kbps = nBitrate,
                                  .vbr = bVBR ? int16_t{1} : int16_t{0}});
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
// Reading and writing are asked about separately, with the input name here and the output name in
// CanEncodeWma, so one can hold without the other.
bool CQuillon::CanDecodeWma() const {
  return m_pControl->CanDecode(inname::kWma);
}
bool CQuillon::CanEncodeWma() const {
  return m_pControl->CanEncode(outname::kWma);
}
bool CQuillon::CanEncodeMmf() const {
  return m_pControl->CanEncode(outname::kMmf);
}
const char* CQuillon::MmfConverterDirectoryCStr() const {
  return m_pControl->m_strMmfConverterDir.c_str();
}
void CQuillon::SetMmfConverterDirectory(const char* pszDir) {
  m_pControl->m_strMmfConverterDir = pszDir ? pszDir : "";
}
int32_t CQuillon::Mp3StereoMode() const {
  return m_pControl->m_nMp3StereoMode;
}
// An unknown mode is refused and the former one stays. What this setter stores is therefore one of
// the two named modes when Mp3Settings narrows it to an int16_t.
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
// The caller must set outcome.size before the call, since Fill uses it to decide how much to
// write. False means the record was too small and was left untouched.
bool CQuillon::GetOutcome(SOutcome& outcome) const {
  return m_pControl->Outcome().Fill(outcome);
}
// Sets the size itself to the full record, so Fill's check for a minimum size passes and its
// answer needs no test. The returned record holds its texts as pointers, not as strings of its
// own.
SOutcome CQuillon::Outcome() const {
  SOutcome outcome{};
  outcome.size = sizeof outcome;
  m_pControl->Outcome().Fill(outcome);
  return outcome;
}
const char* CQuillon::CompareFileCStr() const {
  return m_pControl->m_strCompareFile.c_str();
}
void CQuillon::SetCompareFile(const char* pszFile) {
  m_pControl->SetCompareFile(pszFile ? pszFile : "");
}
int32_t CQuillon::PlaySource() const {
  return m_pControl->PlaySource();
}
bool CQuillon::SetPlaySource(int32_t nSource) {
  return m_pControl->SetPlaySource(nSource);
}
bool CQuillon::GetCompareInfo(SCompareInfo& info) const {
  return m_pControl->GetCompareInfo(info);
}
bool CQuillon::Analyze() {
  return m_pControl->Analyze();
}
// Fill's answer goes back to the caller unchanged, so test it before using the record.
bool CQuillon::GetAnalysis(SAnalysis& analysis) const {
  return m_pControl->Analysis().Fill(analysis);
}
void CQuillon::SetSpectrogramSize(int32_t nColumns, int32_t nRows) {
  m_pControl->SetSpectrogramSize(nColumns, nRows);
}
bool CQuillon::RejectDamaged() const {
  return m_pControl->m_bRejectDamaged;
}
// A plain store with no check; it takes effect wherever the control next reads the flag.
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

}  // namespace zdx
