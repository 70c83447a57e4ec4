// The control's implementation behind CQuillon (zendrafix/quillon.h, where the behaviour of every
// property, method and event is described). It lives on the host thread; it starts one worker per
// job and hears from it through its mailbox.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/analysis_record.h"
#include "control/outcome.h"
#include "core/last_error.h"
#include "encoders/output_file.h"
#include "jobs/input_tracks.h"
#include "jobs/output_formats.h"
#include "tags/tags.h"
#include "zendrafix/quillon.h"

namespace zdx {

class CAbSwitch;
class CDecoder;
class CEncoder;
class CLoudnessMeter;
class CMailbox;
class CPlayer;
class CWorkerQueue;
struct CConvertJob;
struct SInputFormat;
struct SJobResult;

class CControl {
 public:
  CControl();
  ~CControl();
  CControl(const CControl&) = delete;
  CControl& operator=(const CControl&) = delete;

  void Connect(IQuillonEvents* pSink);
  void Disconnect(IQuillonEvents* pSink);

  void SetVolumePercent(int32_t nPercent);
  void SetSelectionBegin(int32_t nMs);
  void SetSelectionEnd(int32_t nMs);
  // Frames of the input's rate; (-1, -1) goes back to the milliseconds.
  void SetSelectionFrames(int64_t nBegin, int64_t nEnd);
  int32_t Duration() const;
  bool GetInputInfo(SInputInfo& info) const;
  bool GetInputCoding(SInputCoding& coding) const;

  bool PlayStart();
  void PlayStop();
  void SetCompareFile(const std::string& strFile);
  bool SetPlaySource(int32_t nSource);
  int32_t PlaySource() const { return m_nPlaySource; }
  bool GetCompareInfo(zdx_compare_info& info) const;
  bool Convert(const std::string& strFormat, const SOutputSettings& settings);
  // InputFile's bytes at OutputFile, tags changed as a conversion changes them (control_copy.cpp).
  bool CopyInput();
  // Whether CopyInput gives what Convert(strFormat, settings) would (control_copy.cpp).
  bool InputFitsAsIs(const std::string& strFormat, const SOutputSettings& settings) const;
  // The tracks of InputFile when it is an album image with a sheet (control_copy.cpp).
  bool GetInputTracks(SInputTracks& found) const;
  // Reads InputFile's selection through an analysis sink; see CQuillon::Analyze.
  bool Analyze();
  // The same pass with the loudness alone (the spectrum costs far more): before a normalised
  // conversion.
  bool MeasureLoudness(int32_t nChannels);
  // The loudness the last completed conversion measured with ReplayGain on; null otherwise.
  std::shared_ptr<CLoudnessMeter> TrackLoudness() const;
  void SetSpectrogramSize(int32_t nColumns, int32_t nRows);
  // The last analysis that ran to its end; empty (bValid false) before one has.
  const SAnalysisRecord& Analysis() const { return m_analysis; }
  int32_t GetPlayPosition() const;
  void SetPlayPosition(int32_t nTimeMSec);
  bool CanDecode(const char* pszFormat) const;
  bool CanEncode(const char* pszFormat) const;

  int ProcessMessages();
  int WaitMessages(int nTimeoutMs);
  int NotifyFd() const;

  // Plain properties, read and written by the facade.
  std::string m_strInputFile;
  std::string m_strOutputFile;
  int32_t m_nVolumePercent = 100;
  int32_t m_nSelectionBegin = 0;
  int32_t m_nSelectionEnd = 0;
  int64_t m_nSelectionBeginFrame = -1;  // >= 0: the selection is in frames (conversions only)
  int64_t m_nSelectionEndFrame = -1;
  bool m_bPlayLoop = false;
  std::string m_strCompareFile;
  bool m_bBusy = false;
  std::string m_strMmfConverterDir;
  bool m_bCopyTags = true;
  int32_t m_nMp3StereoMode = ZDX_MP3_STEREO_PLAIN;
  bool m_bMp3ExactRate = false;
  bool m_bRejectDamaged = false;
  bool m_bKeepDates = false;   // outputs take their input's modification time
  bool m_bReplayGain = false;  // conversions measure their audio and tag the output's gain
  double m_fGainDb = 0.0;      // conversions: a fixed gain on top of the volume (normalising)

  // Fields set or removed in every conversion's output, on top of the input's tags. False for a
  // key no tag format can name.
  bool SetTag(const std::string& strKey, const std::string& strValue);
  bool RemoveTag(const std::string& strKey);
  // The image every output gets as its front cover (tags/cover_image); empty: none. False with
  // the reason in strWhy when the file is no JPEG or PNG image, too large or unreadable.
  bool SetCover(const std::string& strImageFile, std::string& strWhy);
  std::string m_strCoverRefusal;  // the facade's last SetCover refusal, kept for its C string
  void ClearTagChanges() {
    m_tagOverrides.clear();
    m_cover.reset();
  }
  // Why the last conversion's output lacks some or all of its tags; empty when it has them all.
  const std::string& LastTagWarning() const { return m_strTagWarning; }
  // The input's tags, read as a conversion reads them; false with the last error set when the
  // input cannot be read.
  bool GetInputTags(STags& tags, std::string* pWarning) const;
  // What CQuillon::ReadInputTags read last, kept for the C strings the facade hands out.
  struct SReadTags {
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<STagPicture> pictures;
    std::vector<std::string> pictureTypeNames;
    std::string strWarning;
  };
  mutable SReadTags m_readTags;
  mutable SInputTracks m_readTracks;  // what CQuillon::ReadInputTracks found last
  // The outcome of this control's own last call or job, as the process-wide last error would tell
  // it if no other control ran at the same time.
  const SErrorRecord& OwnError() const { return m_ownError; }
  // How the last job that ended did; see zdx_outcome.
  const SJobOutcome& Outcome() const { return m_outcome; }

 private:
  // Opens the sink the way its kind needs: an encoder with its settings, the player with the
  // decoder's format.
  using OpenSink = std::function<bool(CEncoder& sink, const CDecoder& decoder)>;

  // The start of every job: opens the input and the sink, checks that one can feed the other,
  // raises the begin event and starts the worker. The sink and the decoder are deleted when the
  // start fails. pInputFile replaces InputFile when given (loop replay).
  // pGiven, when given, is the job's input instead of InputFile's decoder (opened).
  bool StartJob(std::unique_ptr<CEncoder> pSink, const OpenSink& open,
                const std::string* pInputFile, std::unique_ptr<CDecoder> pGiven = nullptr);
  // Decodes InputFile and CompareFile into the switch a comparison plays; false with the last
  // error set.
  bool MakeComparison();
  // A playback of InputFile, or of *pInputFile when given.
  bool StartPlayback(const std::string* pInputFile);
  // The input's decoder, opened, for a job (the probe's when it is current); null with the last
  // error set.
  std::unique_ptr<CDecoder> OpenInput();
  // InputFile's decoder, opened and kept in m_probe; null with the last error set. Starts nothing.
  // With bQuietWithoutRow, a file no row reads answers null and leaves the last error alone.
  CDecoder* ProbeInput(bool bQuietWithoutRow = false) const;
  // Whether the decoder's output can feed the sink; sets the last error when not.
  static bool CanFeed(const CDecoder& decoder, const CEncoder& sink);
  // A job record for this control's settings; the decoder and sink are added at the hand-over.
  std::unique_ptr<CConvertJob> PackJob(bool bPlayback) const;
  // Raises the begin event and hands the job to a new worker, which owns it, the decoder and the
  // sink from then on. False (nothing started) when no thread can be made.
  bool Launch(std::unique_ptr<CConvertJob> pJob, std::unique_ptr<CDecoder>& pDecoder,
              std::unique_ptr<CEncoder>& pSink, bool bPlayback);
  SEncoderContext EncoderContext() const;
  // Whether a new job may start; sets kBusy and answers false while one runs.
  bool CheckIdle();
  int64_t HandleMessage(uint32_t nMsg, int64_t wParam, int64_t lParam);
  void OnJobDone(int64_t nFlags, bool bOk);
  // Records how an analysis ended and keeps its result when it ran to its end.
  void FinishAnalysis(int64_t nFlags, bool bOk);
  // Moves a finished conversion's output into place, or removes it when the job failed or was
  // cancelled where a file already stood, and records how it ended in m_outcome.
  void FinishOutput(int64_t nFlags, bool bOk);
  // Starts m_outcome afresh with what the worker found (damage) and the start removed (leftovers).
  void RecordJobEnd();
  // Why a job that ran to its end failed after all, from the worker's flags; kOk when it did not.
  EError JobFailure(int64_t nFlags, bool bOk);
  // Writes the input's tags (with the changes) into the finished, still hidden output; whatever
  // fails is kept in m_strTagWarning and never fails the conversion.
  // With bReplace the output's own tags go even when nothing is written in their place (a copy of
  // the input that is to carry none).
  void WriteOutputTags(const std::string& strPath, bool bReplace = false);
  // Gives the finished, still hidden output its input's times when m_bKeepDates is set; whatever
  // fails is added to m_strTagWarning, as the date is not the audio.
  void KeepInputDates(const std::string& strPath);
  // Joins workers that have finished for good.
  void ReapWorkers(bool bAll);

  template <class F>
  void Fire(F event);

  struct SWorker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> pFinished;
  };

  int32_t m_nPlayPosition = 0;
  CPlayer* m_pPlayer = nullptr;  // the running playback's player; owned by its worker
  bool m_bAnalysis = false;      // the running (or last) job is an analysis
  // Analyses: the spectrum too (Analyze), or the loudness alone (MeasureLoudness).
  bool StartAnalysis(bool bSpectrum, int32_t nChannels = 0);
  std::shared_ptr<CLoudnessMeter> m_pLoudness;  // the running (or last) conversion's meter
  int32_t m_nSpectrogramColumns = 600;
  int32_t m_nSpectrogramRows = 256;
  // What the running analysis fills (its sink is owned by the worker), and where its span begins.
  std::shared_ptr<SAnalysisResult> m_pAnalysisResult;
  int32_t m_nAnalysisBeginMs = 0;
  SAnalysisRecord m_analysis;
  std::string m_strLoopFile;
  // The comparison's switch, shared with the running playback's input; kept for loop replays and
  // for GetCompareInfo, dropped when CompareFile changes.
  std::shared_ptr<CAbSwitch> m_pAbSwitch;
  int64_t m_nCompareFrames[2] = {0, 0};  // each file's decoded length
  int32_t m_nCompareLag = 0;             // how far the compare file's audio lay behind
  // Wider than any encoder's delay (LAME's is 576 + 529 frames at most, at its own rate).
  static constexpr int32_t kMaxCompareLag = 4096;
  int32_t m_nPlaySource = 0;
  bool m_bCancelled = false;
  bool m_bClosing = false;  // the destructor runs: answer the worker, raise nothing

  std::shared_ptr<CWorkerQueue> m_pQueue;  // the running worker's queue
  COutputFile m_output;                    // the running conversion's output, until it ends

  // What the running conversion's tags come from and go to, fixed at its start.
  struct STagJob {
    std::string strInputFile;
    std::string strOutputFormat;  // the output row's name, for messages
    int32_t nVolumePercent = 100;
    ETagContainer inputTags = ETagContainer::kByExtension;  // the input row's, as contents tell
    ETagContainer outputTags = ETagContainer::kByExtension;
    double fGainDb = 0.0;
    std::shared_ptr<CLoudnessMeter> pLoudness;  // ReplayGain: what the conversion measured
  };
  const SInputFormat* m_pOpenedFormat = nullptr;  // the input row OpenInput chose

  // The input opened once for what follows: describing it (GetInputInfo, GetInputCoding,
  // Duration) and the next start use the same decoder while InputFile names the same unchanged
  // file, so a job reads its input's head and opens its decoder once.
  struct SFileStamp {
    uint64_t nDevice = 0;
    uint64_t nInode = 0;
    int64_t nSize = 0;
    int64_t nModifiedNs = 0;
    bool operator==(const SFileStamp&) const = default;
  };
  struct SProbe {
    std::string strPath;
    SFileStamp stamp;
    const SInputFormat* pFormat = nullptr;
    const SInputFormat* pNamed = nullptr;  // what a misleading name suggested; null when it agrees
    std::unique_ptr<CDecoder> pDecoder;
  };
  mutable SProbe m_probe;
  STagJob m_tagJob;
  std::vector<STagOverride> m_tagOverrides;
  std::optional<STagPicture> m_cover;
  std::string m_strTagWarning;
  mutable SErrorRecord m_ownError;
  std::shared_ptr<SErrorRecord> m_pJobError;  // the running job's worker errors
  std::shared_ptr<SJobResult> m_pJobResult;   // what the running job's worker found
  std::vector<std::string> m_leftovers;       // hidden files of earlier runs the start removed
  SJobOutcome m_outcome;
  std::vector<SWorker> m_workers;  // the running one last, then those still finishing
  std::unique_ptr<CMailbox> m_pMailbox;
  std::vector<IQuillonEvents*> m_sinks;
};

}  // namespace zdx
