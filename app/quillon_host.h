// One conversion control owned by the window: its calls, and its events turned into Qt signals.
// The control's host mailbox is driven by a socket notifier on its notification descriptor, so
// every event arrives on the GUI thread while the worker waits for it.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

namespace zdx {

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
  // Whether the last conversion or playback that ended met an error on its way (a write error, a
  // broken input); valid inside and after the end signal.
  bool LastJobFailed() const;
  // Whether a conversion or playback runs (until its end has been handled).
  bool IsBusy() const;

  bool ConvertToMp3(int32_t nSamplesPerSec, int16_t nChannels, int32_t nBitrate, bool bVBR);
  bool ConvertToWav(int32_t nSamplesPerSec, int16_t nChannels, int16_t wBitsPerSample);
  bool PlayStart();
  void PlayStop();
  void CancelConversion();
  int32_t GetPlayPosition();

 signals:
  void ConvertBegin();
  void ConvertProgress(int nPercentDone);
  void ConvertEnd();
  void PlayBegin();
  void PlayEnd();
  void PlayPosition(int nTimeMSec);

 private:
  struct SImpl;
  std::unique_ptr<SImpl> m_pImpl;
};

}  // namespace zdx
