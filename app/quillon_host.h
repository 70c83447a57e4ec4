// One conversion control owned by the window: its calls, and its events turned into Qt signals.
// The control's host mailbox is driven by a socket notifier on its notification descriptor, so
// every event arrives on the GUI thread while the worker waits for it.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

#include "app/bandwidth_note.h"
#include "zendrafix/quillon.h"

namespace zdx {

// How the last job ended, as the control's outcome record tells it (zdx_outcome), in Qt's terms.
struct SHostOutcome {
  int32_t nResult = 0;  // ZDX_RESULT_*
  int32_t nOutput = 0;  // ZDX_OUTPUT_*
  QString strError;     // the precise reason of a failure
  QString strDamage;    // what a damaged input lost, in words; empty for a clean one
  bool Failed() const;
};

// What the control reads from an input file.
struct SInputDescription {
  QString strFormat;  // the short name, "mp3"
  int32_t nSampleRate = 0;
  int16_t nChannels = 0;
  int32_t nDurationMs = 0;
  int32_t nKbps = 0;  // average; 0 when unknown
};

class CQuillonHost : public QObject {
  Q_OBJECT

 public:
  explicit CQuillonHost(QObject* pParent = nullptr);
  // Stops the instance's work and waits for its worker to end.
  ~CQuillonHost() override;

  void SetInputFile(const QString& strFile);
  void SetOutputFile(const QString& strFile);
  void SetSelectionEnd(int32_t nMs);
  void SetPlayLoop(bool bLoop);
  int32_t Duration();
  // The process-wide last error, which every control of the program writes.
  QString LastErrorDesc() const;
  // This instance's own last error: what its last call or its last job's end left, whatever other
  // instances did meanwhile.
  QString JobErrorDesc() const;
  // How the last conversion or playback ended: valid inside and after the end signal, and after a
  // cancel once WaitUntilIdle returned.
  SHostOutcome Outcome() const;
  // Whether a conversion or playback runs (until its end has been handled).
  bool IsBusy() const;
  // Answers the worker until the job has ended (after CancelConversion: at once, as it stops).
  // Inside one of this control's own event handlers the worker waits for the handler, so nothing
  // is waited for there: false when the job still runs.
  bool WaitUntilIdle();
  // Describes the input file by its contents; false, with JobErrorDesc saying why, when it is no
  // audio the library reads.
  bool DescribeInput(SInputDescription& description);
  // The bytes the input's tags and pictures add to an MP3 made from it.
  int64_t CopiedTagBytes();

  bool ConvertToMp3(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate, bool bVBR);
  // Whether the input already is what ConvertToMp3 with these arguments would make (an MP3 at or
  // below the bit rate, at the rate and channels asked), so that CopyInput stands in for it.
  bool Mp3FitsAsIs(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate, bool bVBR) const;
  // Copies the input to the output as it is, on this thread; Outcome() tells how it went.
  bool CopyInput();
  // Outputs take their input's modification time.
  void SetKeepDates(bool bKeep);
  bool ConvertToWav(int32_t nSamplesPerSec, int16_t nChannels, int16_t wBitsPerSample);
  // Reads the input (the selection) and measures it, writing nothing; AnalyzeEnd when the result
  // is ready.
  bool Analyze();
  // What the last analysis found, for the bit-rate note; false when there is none.
  bool BandFacts(SBandFacts& facts) const;
  // The last finished analysis; its arrays live until the next one ends.
  bool GetAnalysis(SAnalysis& analysis) const;
  // The A/B comparison: while a compare file is set, PlayStart plays the input and it as a pair
  // through a switch (0 the input, 1 the compare file).
  void SetCompareFile(const QString& strFile);
  bool SetPlaySource(int32_t nSource);
  int32_t PlaySource() const;
  bool CompareInfo(SCompareInfo& info) const;
  bool PlayStart();
  void PlayStop();
  void CancelConversion();
  int32_t GetPlayPosition();

 signals:
  void ConvertBegin();
  void ConvertProgress(int nPercentDone);
  void ConvertEnd();
  void AnalyzeEnd();
  void PlayBegin();
  void PlayEnd();
  void PlayPosition(int nTimeMSec);
  // The job has ended and the control is idle again: after the end event, and after a cancel,
  // which raises none. Raised from the event loop (not from WaitUntilIdle).
  void JobEnded();

 private:
  struct SImpl;
  std::unique_ptr<SImpl> m_pImpl;
};

}  // namespace zdx
