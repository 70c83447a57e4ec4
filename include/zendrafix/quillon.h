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
#pragma once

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

// Dispatch ids of the control's properties and methods, fixed for bindings to other languages.
enum : int32_t {
  kDispIdInputFile = 1,
  kDispIdOutputFile = 2,
  kDispIdLastErrorDesc = 3,
  kDispIdVolumePercent = 7,
  kDispIdSelectionBegin = 8,
  kDispIdSelectionEnd = 9,
  kDispIdDuration = 10,
  kDispIdPlayStart = 12,
  kDispIdCancelConversion = 13,
  kDispIdPlayStop = 14,
  kDispIdConvertToWav = 16,
  kDispIdConvertToOgg = 17,
  kDispIdConvertToMp3 = 18,
  kDispIdConvertToWma = 19,
  kDispIdConvertToAac = 20,
  kDispIdConvertToMmf = 21,
  kDispIdConvertToAmr = 22,
  kDispIdPlayLoop = 31,
  kDispIdCanDecodeWma = 33,
  kDispIdCanEncodeWma = 34,
  kDispIdCanEncodeMmf = 35,
  kDispIdConvertToMp4 = 36,
  kDispIdGetPlayPosition = 37,
  kDispIdSetPlayPosition = 38,
};

// Dispatch ids of the events.
enum : int32_t {
  kDispIdOnConvertBegin = 1,
  kDispIdOnConvertEnd = 2,
  kDispIdOnConvertProgress = 3,
  kDispIdOnPlayBegin = 4,
  kDispIdOnPlayEnd = 5,
  kDispIdOnPlayPosition = 6,
};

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
  virtual void OnConverterMessage(const std::string& /*strCaption*/,
                                  const std::string& /*strText*/) {}
};

// Caption of the message an MMF conversion raises when the SMAF converter refuses the audio.
inline constexpr const char* kMmfMessageCaption = "MMF Encoding Error";

class CQuillon {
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

  // Properties. Writes never fail and are allowed while busy (a running job keeps its files).
  const std::string& InputFile() const;
  void SetInputFile(const std::string& strFile);
  const std::string& OutputFile() const;
  void SetOutputFile(const std::string& strFile);
  // Text of the process-wide last error, and its code.
  std::string LastErrorDesc() const;
  EError LastErrorCode() const;
  // This control's own last error: what its last call or its last job's end left, untouched by
  // other controls running at the same time. Hosts that run several controls read this one.
  std::string JobErrorDesc() const;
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
  // Replay a playback from its start position each time it ends, until PlayStop.
  bool PlayLoop() const;
  void SetPlayLoop(bool bLoop);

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
  bool Convert(const std::string& strFormat, const SOutputSettings& settings);
  // Convert with fixed formats, as the methods were always called.
  bool ConvertToWav(int32_t nSamplesPerSec, int16_t nChannels, int16_t wBitsPerSample);
  bool ConvertToMp3(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate, bool bVBR);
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
  // means the directory of the library's own file.
  const std::string& MmfConverterDirectory() const;
  void SetMmfConverterDirectory(const std::string& strDir);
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
  bool SetTag(const std::string& strKey, const std::string& strValue);
  bool RemoveTag(const std::string& strKey);
  // The image (JPEG or PNG, told by its contents; up to 8 MB) every output gets as its front
  // cover, in place of the input's front covers and pictures of type "other"; an empty name: none.
  // False (nothing changed, the reason in *pWhy when given) for another kind of file, a larger one
  // or one that cannot be read. ClearTagChanges drops it too.
  bool SetCover(const std::string& strImageFile, std::string* pWhy = nullptr);
  void ClearTagChanges();
  // Empty when the last conversion's output holds every tag it was meant to.
  const std::string& LastTagWarning() const;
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
                    std::string* pWarning = nullptr) const;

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

  // The host's side of the mailbox (see the top of this file).
  int ProcessMessages();
  int WaitMessages(int nTimeoutMs);
  int NotifyFd() const;

 private:
  std::unique_ptr<CControl> m_pControl;
};

// The output formats the library writes, in the order it lists them (zdx_output_format_at).
int OutputFormatCount();
const SOutputFormat* OutputFormatAt(int nIndex);
// By short name ("mp3") or by a path's extension; null when none matches.
const SOutputFormat* FindOutputFormat(const std::string& strName);
const SOutputFormat* OutputFormatForPath(const std::string& strPath);
// What a host writes when the user names no format: MP3.
const SOutputFormat* DefaultOutputFormat();
// Where the library looks for its plug-ins (the SMAF converter pair) unless a control is pointed
// elsewhere: the directory of the library's own file, with a trailing '/'.
std::string PluginDirectory();

}  // namespace zdx
