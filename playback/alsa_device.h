// The sound device through ALSA, opened by name ("default" reaches PulseAudio or PipeWire where
// they run). The device thread feeds the PCM without blocking and hands each buffer back once the
// PCM reports its last frame played.
#pragma once

#include <deque>
#include <string>

#include "playback/queued_device.h"

typedef struct _snd_pcm snd_pcm_t;

namespace zdx {

class CAlsaDevice : public CQueuedDevice {
 public:
  // ALSA's version as linked, e.g. "1.2.8" (zdx_codec_versions gathers it).
  static std::string LibraryVersion();
  // ALSA's own error lines on stderr ("ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM
  // default"): off by default, since the reason comes back with the failed open anyway.
  static void SetLibraryLog(bool bEnabled);
  explicit CAlsaDevice(std::string strName) : m_strName(std::move(strName)) {}
  ~CAlsaDevice() override { Close(); }

  const std::string& Name() const { return m_strName; }

 protected:
  bool OpenDevice(const WAVEFORMATEX& wfx, std::string& strReason) override;
  void CloseDevice() override;
  int64_t Pump(const std::deque<SEntry>& entries, int64_t nQueuedEnd) override;
  Clock::time_point NextPump(const std::deque<SEntry>& entries) override;
  bool WaitForDevice() override;
  void DropDevice() override;
  void PauseDevice(bool bPause) override;

 private:
  // Hands entries to the PCM until it is full or everything is written.
  void Feed(const std::deque<SEntry>& entries);
  // Brings the PCM back after an error of a transfer or a query; false when it cannot be.
  bool Recover(long nError);
  void UpdatePlayed();

  std::string m_strName;
  snd_pcm_t* m_pPcm = nullptr;
  int64_t m_nBufferFrames = 0;
  int64_t m_nWritten = 0;  // frames handed to the PCM since the last drop
  int64_t m_nPlayed = 0;   // frames the PCM has played since the last drop
  bool m_bCanPause = false;
  bool m_bFull = false;    // the last write found no room
  bool m_bBroken = false;  // the PCM failed for good: buffers are returned unplayed
};

}  // namespace zdx
