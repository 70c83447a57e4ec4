// The machinery the back-ends share: a device thread that owns the back-end, a queue of written
// buffers, pause and reset requests carried out on that thread, and the return of played buffers
// through the done callback.
//
// Only the device thread touches the back-end between Open and Close, so a back-end needs no
// locking of its own; callers of Pause, Restart and Reset wait until the device thread has carried
// them out, which is what lets Reset promise that every earlier buffer is back when it returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "playback/audio_device.h"

namespace zdx {

class CQueuedDevice : public CAudioDevice {
 public:
  using Clock = std::chrono::steady_clock;

  // A written buffer with its place in the stream: frames [nStartFrame, nEndFrame) counted since
  // Open or the last Reset.
  struct SEntry {
    WAVEHDR* pHeader;
    int64_t nStartFrame;
    int64_t nEndFrame;
  };

  // Every back-end's destructor calls Close(), so the device thread has ended before the
  // back-end it drives is destroyed.
  ~CQueuedDevice() override = default;

  bool Open(const WAVEFORMATEX& wfx, DoneCallback pfnDone, void* pInstance,
            std::string& strReason) final;
  bool Write(WAVEHDR* pHeader) final;
  void Pause() final;
  void Restart() final;
  void Reset() final;
  bool GetPosition(MMTIME& time) final;
  void Close() final;

 protected:
  // Back-end hooks. OpenDevice runs on the opening thread before the device thread starts and
  // CloseDevice after it has ended; the others run on the device thread only.
  virtual bool OpenDevice(const WAVEFORMATEX& wfx, std::string& strReason) = 0;
  virtual void CloseDevice() = 0;
  // Moves the stream on: plays what it can of entries (oldest first, the back-end keeps its own
  // cursor) and returns the frames played since the last DropDevice. entries may be empty.
  virtual int64_t Pump(const std::deque<SEntry>& entries, int64_t nQueuedEnd) = 0;
  // Latest time for the next Pump. The device thread also wakes for every write and request.
  virtual Clock::time_point NextPump(const std::deque<SEntry>& entries) = 0;
  // Waits for the device itself instead of the thread's own timer; false when the back-end has
  // nothing to wait for.
  virtual bool WaitForDevice() { return false; }
  // Discards everything written; the stream restarts at frame 0.
  virtual void DropDevice() = 0;
  virtual void PauseDevice(bool bPause) = 0;

  WAVEFORMATEX m_wfx{};

 private:
  void ThreadMain();
  // Hands the buffers back; only the device thread and Close call it.
  void ReturnBuffers(std::deque<SEntry>& entries, int64_t nUpToFrame);
  // Queues a request and waits until the device thread has carried it out.
  void Request(std::unique_lock<std::mutex>& lock);

  std::mutex m_mutex;
  std::condition_variable m_wake;    // device thread: writes, requests, quit
  std::condition_variable m_served;  // requesters: a request was carried out
  std::deque<WAVEHDR*> m_incoming;   // written, not yet seen by the device thread
  bool m_bRunning = false;           // the device thread accepts writes and requests
  bool m_bOpen = false;              // OpenDevice succeeded and CloseDevice has not run
  bool m_bQuit = false;
  bool m_bResetWanted = false;
  bool m_bPauseWanted = false;
  uint64_t m_nRequested = 0;
  uint64_t m_nServed = 0;

  // Device thread only (and Close after the join).
  std::deque<SEntry> m_entries;
  int64_t m_nQueuedEnd = 0;
  bool m_bPaused = false;

  std::atomic<int64_t> m_nPlayedFrames{0};
  DoneCallback m_pfnDone = nullptr;
  void* m_pInstance = nullptr;
  std::thread m_thread;
};

}  // namespace zdx
