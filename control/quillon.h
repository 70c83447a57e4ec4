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
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zdx {

class CEncoder;
class CMailbox;
class CPlayer;
class CWorkerQueue;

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
  // A conversion has ended (also after a write error; see LastErrorCode). Not after a cancel.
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
  // conversion still ends with OnConvertEnd, its output file empty.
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
  const std::string& InputFile() const { return m_strInputFile; }
  void SetInputFile(const std::string& strFile) { m_strInputFile = strFile; }
  const std::string& OutputFile() const { return m_strOutputFile; }
  void SetOutputFile(const std::string& strFile) { m_strOutputFile = strFile; }
  // Text of the process-wide last error, and its code (0 .. 29).
  std::string LastErrorDesc() const;
  int32_t LastErrorCode() const;
  // Clamped to 10 .. 500; a running playback follows a change.
  int32_t VolumePercent() const { return m_nVolumePercent; }
  void SetVolumePercent(int32_t nPercent);
  // Milliseconds from the start of the input; an end not after the begin means to the end. A
  // running playback follows a change.
  int32_t SelectionBegin() const { return m_nSelectionBegin; }
  void SetSelectionBegin(int32_t nMs);
  int32_t SelectionEnd() const { return m_nSelectionEnd; }
  void SetSelectionEnd(int32_t nMs);
  // Length of InputFile in ms; 0 when it has no decoder or cannot be read.
  int32_t Duration() const;
  // Replay a playback from its start position each time it ends, until PlayStop.
  bool PlayLoop() const { return m_bPlayLoop; }
  void SetPlayLoop(bool bLoop) { m_bPlayLoop = bLoop; }

  // Plays InputFile through the sound device from the play position.
  bool PlayStart();
  // Stops the running conversion or playback; its end event is not raised. A stopped conversion
  // still completes its (shorter) file.
  void PlayStop();
  void CancelConversion() { PlayStop(); }
  // Convert InputFile into OutputFile. The output may not be the input file itself (code 2).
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
  // codec offers (code 14 otherwise, and always for bVBR non-zero).
  bool ConvertToWma(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate, int16_t bVBR);
  // SMAF through the converter plug-ins (MmfConverterDirectory); bADPCM non-zero for 4-bit ADPCM.
  // A converter that refuses the audio raises OnConverterMessage.
  bool ConvertToMmf(int32_t nSamplesPerSec, int16_t nChannels, int16_t bADPCM);
  // Current play position in ms; 0 when nothing plays.
  int32_t GetPlayPosition() const;
  // Where the next playback (and every loop replay) starts, and a seek of the running one. Values
  // before SelectionBegin are ignored.
  void SetPlayPosition(int32_t nTimeMSec);
  // Whether a conversion or playback runs.
  bool IsBusy() const { return m_bBusy; }

  // Whether WMA files can be read, WMA written and MMF written (the SMAF converter plug-ins are
  // present). Allowed while busy; they start nothing.
  bool CanDecodeWma() const;
  bool CanEncodeWma() const;
  bool CanEncodeMmf() const;
  // Where ConvertToMmf and CanEncodeMmf look for the SMAF converter plug-ins; empty (the default)
  // means the directory of the library's own file.
  const std::string& MmfConverterDirectory() const { return m_strMmfConverterDir; }
  void SetMmfConverterDirectory(const std::string& strDir) { m_strMmfConverterDir = strDir; }

  // The host's side of the mailbox (see the top of this file).
  int ProcessMessages();
  int WaitMessages(int nTimeoutMs);
  int NotifyFd() const;

 private:
  using MakeEncoder = std::function<CEncoder*(const char* pszOutputFile)>;

  // The common start of every conversion method: refuses while busy, builds the encoder for
  // OutputFile and hands it with the method's settings record to StartJob.
  bool StartConversion(const MakeEncoder& make, const void* pSettings);
  // Opens the decoder and the sink, raises the begin event and starts the worker. pSink is the
  // encoder, or m_pPlayer; the sink and the decoder are deleted when the start fails. pInputFile
  // replaces InputFile when given (loop replay).
  bool StartJob(CEncoder* pSink, const void* pSettings, const std::string* pInputFile);
  // Whether a new job may start; sets code 4 and answers false while one runs.
  bool CheckIdle();
  int64_t HandleMessage(uint32_t nMsg, int64_t wParam, int64_t lParam);
  void OnJobDone(bool bWriteError);
  // Joins workers that have finished for good.
  void ReapWorkers(bool bAll);

  void FireConvertBegin();
  void FireConvertEnd();
  void FireConvertProgress(int32_t nPercent);
  void FirePlayBegin();
  void FirePlayEnd();
  void FirePlayPosition(int32_t nTimeMSec);
  void FireConverterMessage(const std::string& strCaption, const std::string& strText);
  template <class F>
  void Fire(F event);

  struct SWorker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> pFinished;
  };

  std::string m_strInputFile;
  std::string m_strOutputFile;
  int32_t m_nVolumePercent = 100;
  int32_t m_nSelectionBegin = 0;
  int32_t m_nSelectionEnd = 0;
  int32_t m_nPlayPosition = 0;
  bool m_bPlayLoop = false;
  CPlayer* m_pPlayer = nullptr;  // the running playback's player; owned by its worker
  bool m_bBusy = false;
  std::string m_strLoopFile;
  bool m_bCancelled = false;
  bool m_bClosing = false;  // the destructor runs: answer the worker, raise nothing
  std::string m_strMmfConverterDir;

  std::shared_ptr<CWorkerQueue> m_pQueue;  // the running worker's queue
  std::vector<SWorker> m_workers;          // the running one last, then those still finishing
  std::unique_ptr<CMailbox> m_pMailbox;
  std::vector<IQuillonEvents*> m_sinks;
};

}  // namespace zdx
