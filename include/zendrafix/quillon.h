// CQuillon: the control object through which a host drives the whole audio library.
//
// A host sets the conversion settings as properties, starts a conversion (ConvertTo*) or a playback
// (PlayStart) with one call, and hears about begin, progress, position and end through the
// IQuillonEvents sinks it connected. The work runs on a worker thread of its own; every property,
// method and event belongs to the host thread, the thread that created the control.
//
// Events reach the host through the control's mailbox: the worker waits while the host runs them,
// so the host must pump the mailbox for a job to move on. Call ProcessMessages() from an event loop
// that watches NotifyFd() (readable while messages wait), or block in WaitMessages(). Begin events
// are raised directly inside the start call.
//
// Errors: start methods return false and leave a code with its English text in the process-wide
// last error (LastErrorCode / LastErrorDesc), shared by every control of the process.
//
// The output formats, their settings and the input description are the C interface's records
// (zendrafix/zendrafix.h), under C++ names here.
//
// The boundary: no standard library type crosses it, so a host may use another compiler or
// standard library than the library's. The methods the library exports take and answer C types
// (const char*, the C records); the std::string and std::vector forms beside them are inline and
// compiled into the host. Needs C++17 or later.
#pragma once

#if __cplusplus < 201703L
#error "zendrafix/quillon.h needs C++17 or later"
#endif

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zendrafix/error_codes.h"
#include "zendrafix/zendrafix.h"

namespace zdx {

class CControl;

using SOutputSettings = zdx_output_settings;
using SOutputFormat = zdx_output_format;
using SInputInfo = zdx_input_info;
using SInputCoding = zdx_input_coding;
using SOutcome = zdx_outcome;
using SAnalysis = zdx_analysis;
using SBitrateChoice = zdx_bitrate_choice;
using SCompareInfo = zdx_compare_info;

// Receives a control's events, on the host thread. Override what you need.
class IQuillonEvents {
 public:
  virtual ~IQuillonEvents() = default;
  // Inside a ConvertTo* call, after both files were opened, before the worker starts.
  virtual void OnConvertBegin() {}
  // A conversion has ended (also after a failure; see LastErrorCode: kWrite, kOutputFile when the
  // output could not be put in place, kInvalidHeader for an input that gave no audio although its
  // header promised some, kUndetermined when the job broke down). Not after a cancel. A good output
  // is complete under its name when this is raised.
  virtual void OnConvertEnd() {}
  // The conversion's percentage changed (0 .. 100).
  virtual void OnConvertProgress(int32_t /*nPercentDone*/) {}
  // Inside PlayStart, and at each restart of a looped playback.
  virtual void OnPlayBegin() {}
  // A playback has ended by itself. Not after PlayStop.
  virtual void OnPlayEnd() {}
  // The play position (ms) moved by 50 ms or more since the last report.
  virtual void OnPlayPosition(int32_t /*nTimeMSec*/) {}
  // An outside converter failed and explains why (MMF output: caption "MMF Encoding Error", one
  // line per reason, each ending in "\r\n"). The host shows it; the library opens no window. The
  // conversion still ends with OnConvertEnd; no output is written (a file that was there stays).
  // Both texts are valid during the call.
  virtual void OnConverterMessage(const char* /*pszCaption*/, const char* /*pszText*/) {}
  // An analysis: inside Analyze; its percentage (0 .. 100); its end (also after a failure, with
  // Outcome() telling why; not after a cancel). The result is ready when the end is raised.
  virtual void OnAnalyzeBegin() {}
  virtual void OnAnalyzeProgress(int32_t /*nPercentDone*/) {}
  virtual void OnAnalyzeEnd() {}
};

// Caption of the message an MMF conversion raises when the SMAF converter refuses the audio.
inline constexpr const char* kMmfMessageCaption = "MMF Encoding Error";

class ZDX_API CQuillon {
 public:
  CQuillon();
  // Stops a running job (as PlayStop does) and waits for its worker; raises no event. Must not run
  // inside one of this control's own event handlers.
  ~CQuillon();
  CQuillon(const CQuillon&) = delete;
  CQuillon& operator=(const CQuillon&) = delete;

  // Event sinks are called in the order of connection; the control does not own them.
  void Connect(IQuillonEvents* pSink);
  void Disconnect(IQuillonEvents* pSink);

  // Properties. Writes never fail and are allowed while busy (a running job keeps its files). A
  // null path stores the empty one. The C strings answered live until the property's next write.
  const char* InputFileCStr() const;
  void SetInputFile(const char* pszFile);
  const char* OutputFileCStr() const;
  void SetOutputFile(const char* pszFile);
  std::string InputFile() const { return InputFileCStr(); }
  void SetInputFile(const std::string& strFile) { SetInputFile(strFile.c_str()); }
  std::string OutputFile() const { return OutputFileCStr(); }
  void SetOutputFile(const std::string& strFile) { SetOutputFile(strFile.c_str()); }
  // Text of the process-wide last error, and its code.
  std::string LastErrorDesc() const { return TakeString(zdx_quillon_get_last_error_desc()); }
  EError LastErrorCode() const;
  // This control's own last error: what its last call or its last job's end left, untouched by
  // other controls running at the same time. Hosts that run several controls read this one. The C
  // string lives until the control's next call that sets an error or its next job's end.
  const char* JobErrorCStr() const;
  std::string JobErrorDesc() const { return JobErrorCStr(); }
  EError JobErrorCode() const;
  // Clamped to 10 .. 500; a running playback follows a change.
  int32_t VolumePercent() const;
  void SetVolumePercent(int32_t nPercent);
  // Milliseconds from the start of the input; an end not after the begin means to the end. A
  // running playback follows a change.
  int32_t SelectionBegin() const;
  void SetSelectionBegin(int32_t nMs);
  int32_t SelectionEnd() const;
  void SetSelectionEnd(int32_t nMs);
  // The selection of the next conversion in frames of the input's rate, exact to the sample (a
  // track of an album image, GetInputTracks); an end not after the begin means to the end. It
  // stands until SetSelectionBegin or SetSelectionEnd is called, or (-1, -1) clears it. Playback
  // keeps to the milliseconds.
  void SetSelectionFrames(int64_t nBeginFrame, int64_t nEndFrame);
  // Length of InputFile in ms; 0 when it has no decoder or cannot be read.
  int32_t Duration() const;
  // Opens InputFile and describes it; false with the last error set when it cannot be read. The
  // format is told by the file's contents (info.named_as: what a misleading name suggested). Every
  // start reads the input the same way; a file that is no audio this library reads fails with
  // kInvalidHeader and a description of what the file looks like.
  bool GetInputInfo(SInputInfo& info) const;
  // How InputFile's audio is coded (sample size, MP3 stereo mode and VBR); false with the last
  // error set when it cannot be read.
  bool GetInputCoding(SInputCoding& coding) const;
  // The tracks of InputFile when it is an album image: a CUE sheet beside it (the same stem with
  // .cue, or a .cue in its folder whose FILE line names it), a text sheet in its CUESHEET tag, or a
  // FLAC file's CUESHEET block, in that order. Each track is a cut in frames of the input's rate
  // (SetSelectionFrames) and the tags its output gets on top of the image's (SetTag; an empty value
  // removes the field). The cuts meet, so the tracks add up to the whole image: a pregap (INDEX 00)
  // stays with the track before it, and whatever precedes the first track's INDEX 01 with the
  // first. True with no tracks when the input has no sheet; false with the last error set
  // (kCueSheet and the reason, or the input's own error) when it cannot be read. strSource says
  // where the sheet was found ("'album.cue'", "its CUESHEET block").
  struct STrackInfo {
    int32_t nNumber = 0;  // 1 .. the number of tracks, in the order they play
    int64_t nBeginFrame = 0;
    int64_t nEndFrame = -1;  // -1: to the end of the input
    std::vector<std::pair<std::string, std::string>> tags;
  };
  bool GetInputTracks(std::vector<STrackInfo>& tracks, std::string* pSource = nullptr) const {
    tracks.clear();
    const int nTracks = ReadInputTracks();
    if (nTracks < 0) return false;
    for (int i = 0; i < nTracks; ++i) {
      STrackInfo track;
      int nTags = 0;
      InputTrackAt(i, track.nNumber, track.nBeginFrame, track.nEndFrame, nTags);
      for (int j = 0; j < nTags; ++j) {
        const char* pszKey = "";
        const char* pszValue = "";
        InputTrackTagAt(i, j, pszKey, pszValue);
        track.tags.emplace_back(pszKey, pszValue);
      }
      tracks.push_back(std::move(track));
    }
    if (pSource) *pSource = InputTracksSourceCStr();
    return true;
  }
  // The calls GetInputTracks makes. ReadInputTracks reads InputFile's sheet now: the number of
  // tracks, or -1 with the last error set. The others answer what it read; their strings live
  // until its next call or the control's end.
  int ReadInputTracks() const;
  bool InputTrackAt(int nIndex, int32_t& nNumber, int64_t& nBeginFrame, int64_t& nEndFrame,
                    int& nTags) const;
  bool InputTrackTagAt(int nIndex, int nTag, const char*& pszKey, const char*& pszValue) const;
  const char* InputTracksSourceCStr() const;
  // Replay a playback from its start position each time it ends, until PlayStop.
  bool PlayLoop() const;
  void SetPlayLoop(bool bLoop);

  // A file to compare InputFile with (an encoding of it): while set, PlayStart decodes both whole
  // and plays them as one level-matched stream through an A/B switch (see
  // zdx_quillon_set_compare_file). Empty ends the comparison.
  const char* CompareFileCStr() const;
  void SetCompareFile(const char* pszFile);
  std::string CompareFile() const { return CompareFileCStr(); }
  void SetCompareFile(const std::string& strFile) { SetCompareFile(strFile.c_str()); }
  // 0: InputFile is heard, 1: CompareFile; a running comparison flips at the same place with a
  // short crossfade. False (nothing changed) for another value.
  int32_t PlaySource() const;
  bool SetPlaySource(int32_t nSource);
  // The comparison last started: lengths, levels and the matching gains; false when none has
  // started since CompareFile was set, or the size is too small.
  bool GetCompareInfo(SCompareInfo& info) const;

  // Plays InputFile through the sound device from the play position.
  bool PlayStart();
  // Stops the running conversion or playback; its end event is not raised. A stopped conversion
  // leaves a file that was at OutputFile as it was; where there was none, it completes its
  // shorter file there (Outcome() tells which).
  void PlayStop();
  void CancelConversion() { PlayStop(); }
  // Converts InputFile into OutputFile in the named output format (FindOutputFormat) with the
  // settings it reads. The output may not be the input file itself (EError::kOutputFile).
  // The output is written beside OutputFile under a hidden name (".<name>.zdx-XXXXXX", locked
  // while it is written; unlocked ones that interrupted runs left for the same output are removed
  // first) and takes OutputFile's place when the job ends well, before the end event. A refused
  // start, a failed job, or a cancel where a file was already at OutputFile removes it, leaving
  // that file as it was; a job cancelled where none was leaves its shorter, valid file. A start
  // that cannot read the input or write the output says which file and why after the code's text
  // ("Cannot access output file.\ncannot write '<path>': Permission denied").
  // settings.size must be set (see the top of zendrafix/zendrafix.h): a record that is too small
  // fails with EError::kEncodingParameters.
  bool Convert(const char* pszFormat, const SOutputSettings& settings);
  bool Convert(const std::string& strFormat, const SOutputSettings& settings) {
    return Convert(strFormat.c_str(), settings);
  }
  // Copies InputFile to OutputFile byte for byte, for an input that already is what a conversion
  // would make: the same way (hidden file, then its place), with the tags changed as a conversion
  // changes them (CopyTags, SetTag, RemoveTag; without changes the copy is the input's bytes) and
  // KeepDates. Runs on the calling thread and raises no event; Outcome() tells how it ended, with
  // ZDX_OUTPUT_WRITTEN for a copy in place. False with the last error set (as for Convert).
  bool CopyInput();
  // Whether InputFile already is what Convert(strFormat, settings) would make, so that CopyInput
  // may stand in for it and spare a generation of loss: the same lossy format, asked for by a bit
  // rate at or above the input's (the average its frames add up to), at the input's rate and
  // channel count, with no selection and the volume at 100 %. Never for lossless or PCM inputs
  // (they are always encoded) nor for formats set by a quality scale.
  bool InputFitsAsIs(const char* pszFormat, const SOutputSettings& settings) const;
  bool InputFitsAsIs(const std::string& strFormat, const SOutputSettings& settings) const {
    return InputFitsAsIs(strFormat.c_str(), settings);
  }
  // Convert with fixed formats, as the methods were always called.
  bool ConvertToWav(int32_t nSamplesPerSec, int16_t nChannels, int16_t wBitsPerSample);
  bool ConvertToMp3(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate, bool bVBR);
  // InputFitsAsIs for what ConvertToMp3 with the same arguments would make.
  bool Mp3FitsAsIs(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate, bool bVBR) const;
  // Ogg Vorbis, nQuality 0 .. 100.
  bool ConvertToOgg(int32_t nSamplesPerSec, int16_t nChannels, int32_t nQuality);
  // AMR-NB, always 8000 Hz mono; nMode 0 .. 7 (4.75 .. 12.2 kbit/s), bDTX non-zero for
  // discontinuous transmission.
  bool ConvertToAmr(int16_t nMode, int16_t bDTX);
  // AAC-LC, nQuality 10 .. 500: as a raw stream with ADTS headers, or in an MP4 file.
  bool ConvertToAac(int32_t nSamplesPerSec, int16_t nChannels, int32_t nQuality);
  bool ConvertToMp4(int32_t nSamplesPerSec, int16_t nChannels, int32_t nQuality);
  // Windows Media audio at nBitrate kbit/s; the rate, channels and bit rate must name a format the
  // codec offers (EError::kConversionImpossible otherwise, and always for bVBR non-zero).
  bool ConvertToWma(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate, int16_t bVBR);
  // SMAF through the converter plug-ins (MmfConverterDirectory); bADPCM non-zero for 4-bit ADPCM.
  // A converter that refuses the audio raises OnConverterMessage.
  bool ConvertToMmf(int32_t nSamplesPerSec, int16_t nChannels, int16_t bADPCM);
  // FLAC, 16 or 24 bits, nLevel 0 (fastest) .. 8 (smallest), lossless at every level.
  bool ConvertToFlac(int32_t nSamplesPerSec, int16_t nChannels, int16_t wBitsPerSample,
                     int32_t nLevel);
  // Ogg Opus, always 48000 Hz; nBitrate 6 .. 510 kbit/s, bVBR false for a constant bit rate.
  bool ConvertToOpus(int16_t nChannels, int32_t nBitrate, bool bVBR);
  // Reads InputFile (its selection, when one is set) through the same chain as a conversion, at its
  // own rate and channels, and measures it without writing anything: the spectrogram, the
  // bandwidth and whether a lossy encoder cut it (see zdx_analysis). Begin, progress and end come
  // as OnAnalyze* events; the outcome says how it ended (output NONE); PlayStop cancels it and
  // keeps the last whole analysis.
  bool Analyze();
  // The last analysis that ran to its end, as GetOutcome fills its record; false when there is
  // none yet or the size is too small. Its arrays live until the next analysis ends.
  bool GetAnalysis(SAnalysis& analysis) const;
  // The spectrogram's size for the next analyses (600 x 256 unless told; each 1 .. 4096).
  void SetSpectrogramSize(int32_t nColumns, int32_t nRows);

  // Current play position in ms; 0 when nothing plays.
  int32_t GetPlayPosition() const;
  // Where the next playback (and every loop replay) starts, and a seek of the running one. Values
  // before SelectionBegin are ignored.
  void SetPlayPosition(int32_t nTimeMSec);
  // Whether a conversion or playback runs.
  bool IsBusy() const;

  // Whether WMA files can be read, WMA written and MMF written (the SMAF converter plug-ins are
  // present). Allowed while busy; they start nothing.
  bool CanDecodeWma() const;
  bool CanEncodeWma() const;
  bool CanEncodeMmf() const;
  // Where ConvertToMmf and CanEncodeMmf look for the SMAF converter plug-ins; empty (the default)
  // means PluginDirectory(), zendrafix/plugins/ beside the library's own file.
  const char* MmfConverterDirectoryCStr() const;
  void SetMmfConverterDirectory(const char* pszDir);
  std::string MmfConverterDirectory() const { return MmfConverterDirectoryCStr(); }
  void SetMmfConverterDirectory(const std::string& strDir) {
    SetMmfConverterDirectory(strDir.c_str());
  }
  // How MP3 output codes two channels: ZDX_MP3_STEREO_PLAIN (the default) or ZDX_MP3_STEREO_JOINT;
  // one channel is always mono. False (nothing changed) for any other value.
  int32_t Mp3StereoMode() const;
  bool SetMp3StereoMode(int32_t nMode);
  // True: MP3 output has exactly the rate ConvertToMp3 names. False (the default): LAME may pick a
  // lower MPEG rate at a low bit rate (32000 Hz for 96 kbit/s from 44100 Hz).
  bool Mp3ExactRate() const;
  void SetMp3ExactRate(bool bExact);

  // Tags. A conversion copies the input's tags and pictures into its output (CopyTags, on by
  // default), then applies the changes made with SetTag and RemoveTag (also with CopyTags off:
  // then only those are written). Keys are field names as Vorbis comments spell them ("TITLE",
  // "TRACKNUMBER"; any letter case); removing "PICTURE" drops the pictures. ReplayGain fields are
  // dropped when VolumePercent is not 100. Tags never fail a conversion: a damaged input tag, a
  // format without tags (AMR, MMF: "amr holds no tags; they were dropped") or a failed tag write
  // keeps the audio and says why in LastTagWarning, set before the end event.
  bool CopyTags() const;
  void SetCopyTags(bool bCopy);
  // False (nothing changed) for an empty key or one with '=', control or non-ASCII characters.
  // An empty value removes the field.
  bool SetTag(const char* pszKey, const char* pszValue);
  bool RemoveTag(const char* pszKey);
  bool SetTag(const std::string& strKey, const std::string& strValue) {
    return SetTag(strKey.c_str(), strValue.c_str());
  }
  bool RemoveTag(const std::string& strKey) { return RemoveTag(strKey.c_str()); }
  // The image (JPEG or PNG, told by its contents; up to 8 MB) every output gets as its front
  // cover, in place of the input's front covers and pictures of type "other"; null or "": none.
  // False (nothing changed; CoverRefusalCStr says why until the next call) for another kind of
  // file, a larger one or one that cannot be read. ClearTagChanges drops it too.
  bool SetCover(const char* pszImageFile);
  const char* CoverRefusalCStr() const;
  bool SetCover(const std::string& strImageFile, std::string* pWhy = nullptr) {
    const bool bTaken = SetCover(strImageFile.c_str());
    if (!bTaken && pWhy) *pWhy = CoverRefusalCStr();
    return bTaken;
  }
  void ClearTagChanges();
  // Empty when the last conversion's output holds every tag it was meant to. The C string lives
  // until the next conversion starts.
  const char* LastTagWarningCStr() const;
  std::string LastTagWarning() const { return LastTagWarningCStr(); }

  // InputFile's tags, one pair per value (upper-case key, UTF-8 value), and its pictures; false
  // with the last error set when it cannot be read. pWarning (when given) says what of a damaged
  // tag could not be read.
  struct SPictureInfo {
    int nType = 3;            // the ID3v2 picture type: 3 front cover, 4 back cover, 0 other ...
    std::string strTypeName;  // "front cover"
    std::string strMime;      // may be empty
    std::string strDescription;
    size_t nBytes = 0;
  };
  bool GetInputTags(std::vector<std::pair<std::string, std::string>>& fields,
                    std::vector<SPictureInfo>* pPictures = nullptr,
                    std::string* pWarning = nullptr) const {
    fields.clear();
    if (pPictures) pPictures->clear();
    const int nFields = ReadInputTags();
    if (nFields < 0) return false;
    for (int i = 0; i < nFields; ++i) {
      const char* pszKey = "";
      const char* pszValue = "";
      InputTagAt(i, pszKey, pszValue);
      fields.emplace_back(pszKey, pszValue);
    }
    for (int i = 0; pPictures && i < InputPictureCount(); ++i) {
      SInputPicture picture;
      InputPictureAt(i, picture);
      pPictures->push_back({picture.nType, picture.pszTypeName, picture.pszMime,
                            picture.pszDescription, static_cast<size_t>(picture.nBytes)});
    }
    if (pWarning) *pWarning = InputTagWarningCStr();
    return true;
  }
  // The calls GetInputTags makes. ReadInputTags reads InputFile's tags now: the number of field
  // values, or -1 with the last error set. The others answer what it read; their strings live
  // until its next call or the control's end.
  struct SInputPicture {
    int nType = 3;
    const char* pszTypeName = "";
    const char* pszMime = "";
    const char* pszDescription = "";
    int64_t nBytes = 0;
  };
  int ReadInputTags() const;
  bool InputTagAt(int nIndex, const char*& pszKey, const char*& pszValue) const;
  int InputPictureCount() const;
  bool InputPictureAt(int nIndex, SInputPicture& picture) const;
  const char* InputTagWarningCStr() const;

  // How the last job that ended did: completed, cancelled or failed (with the precise reason), what
  // stands at OutputFile now, and what a damaged input lost (see zdx_outcome). Ready when the end
  // event is raised, and after a cancel once the control is idle again. GetOutcome fills a record
  // up to outcome.size (false when that is too small); Outcome() fills a whole one. Its strings
  // live until the next job of this control ends.
  bool GetOutcome(SOutcome& outcome) const;
  SOutcome Outcome() const;
  // True: a conversion whose input turns out damaged fails (EError::kDamagedInput) and writes
  // nothing, leaving a file that was at OutputFile as it was. False (the default): it completes,
  // and Outcome() says what was lost.
  bool RejectDamaged() const;
  void SetRejectDamaged(bool bReject);
  // True: an output takes its input's modification time before it is put in place, so that a
  // host can tell later whether the input changed since (a library kept in step with another).
  // False (the default): the output is dated when it was written. A date that cannot be set is
  // said in LastTagWarning and never fails the job.
  bool KeepDates() const;
  void SetKeepDates(bool bKeep);
  // True: a conversion measures the audio it encodes (no second decode) and tags the output with
  // its ReplayGain 2.0 track gain and peak (R128_TRACK_GAIN for Opus), replacing any gain tag of
  // the input. TakeLoudness() then hands the measurement over for an album's gain.
  bool ReplayGain() const;
  void SetReplayGain(bool bOn);
  // A fixed gain in dB that conversions apply on top of the volume (0 by default), e.g. to bring an
  // input measured with MeasureLoudness() to a target loudness. Any gain tag of the input is
  // dropped, as it no longer fits.
  double GainDb() const;
  void SetGainDb(double fDb);
  // An analysis that measures the loudness alone (GetAnalysis: the loudness fields; no spectrum,
  // no bandwidth): the same events as Analyze. nChannels 1 or 2 hears the input as a conversion
  // to that many channels would (a mix to mono is softer); 0 as it is.
  bool MeasureLoudness(int32_t nChannels = 0);
  // The last completed conversion's measurement (ReplayGain on), for zdx_album_gain; the caller
  // frees it with zdx_loudness_free. Null when there is none.
  zdx_loudness* TakeLoudness();

  // The host's side of the mailbox (see the top of this file).
  int ProcessMessages();
  int WaitMessages(int nTimeoutMs);
  int NotifyFd() const;

 private:
  // A string the C interface allocated, as a std::string of the host's; the C string is freed.
  static std::string TakeString(char* psz) {
    std::string str = psz ? psz : "";
    zdx_quillon_free_string(psz);
    return str;
  }

  // Only the library's code touches it; its size and layout are the library's.
  std::unique_ptr<CControl> m_pControl;
};

// The output formats the library writes, in the order it lists them (zdx_output_format_at).
inline int OutputFormatCount() {
  return zdx_output_format_count();
}
inline const SOutputFormat* OutputFormatAt(int nIndex) {
  return zdx_output_format_at(nIndex);
}
// By short name ("mp3") or by a path's extension; null when none matches.
inline const SOutputFormat* FindOutputFormat(const std::string& strName) {
  return zdx_output_format_find(strName.c_str());
}
inline const SOutputFormat* OutputFormatForPath(const std::string& strPath) {
  return zdx_output_format_for_path(strPath.c_str());
}
// What a host writes when the user names no format: MP3.
inline const SOutputFormat* DefaultOutputFormat() {
  return zdx_output_format_default();
}
// The constant MP3 bit rate an analysed input needs (see zdx_choose_mp3_bitrate); nSourceKbps: the
// input's own rate when it is lossy, else 0.
inline SBitrateChoice ChooseMp3Bitrate(const SAnalysis& analysis, int32_t nSourceKbps) {
  SBitrateChoice choice{};
  zdx_choose_mp3_bitrate(&analysis, nSourceKbps, &choice);
  return choice;
}
// Where the MP3 encoder's low-pass cuts at a constant nKbps.
inline int32_t Mp3LowpassHz(int32_t nKbps) {
  return zdx_mp3_lowpass_hz(nKbps);
}
// Where the library looks for its plug-ins (the SMAF converter pair) unless a control is pointed
// elsewhere: zendrafix/plugins/ in the directory of the library's own file.
inline std::string PluginDirectory() {
  char* psz = zdx_plugin_directory();
  std::string str = psz ? psz : "";
  zdx_quillon_free_string(psz);
  return str;
}

}  // namespace zdx
