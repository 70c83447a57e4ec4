// The sink of a playback chain: instead of writing a file it hands PCM to the sound device,
// paces the worker against it and tells how much has been heard.
//
// Three threads meet here: the worker (Reset, Run, Stop, ResetDevice, destructor), the device's
// thread (OnBufferDone through the done callback) and the host's thread (Halt, GetElapsedMs).
// m_lock guards the buffer lists and is never held across a device call, because the device
// answers a reset through the callback, which takes the same lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "encoders/encoder.h"
#include "playback/audio_device.h"

namespace zdx {

class CPlayer : public CEncoder {
 public:
  static constexpr int kPrebufferCount = 4;    // buffers collected before the first write
  static constexpr int kMaxQueuedBuffers = 8;  // the worker waits while this many are queued
  static constexpr int kPollIntervalMs = 10;   // the sleep of every wait loop

  // Without a device the one named by ZENDRAFIX_AUDIO_DEVICE is opened.
  explicit CPlayer(std::unique_ptr<CAudioDevice> pDevice = nullptr);
  ~CPlayer() override;

  void Run() override;
  // Plays out everything still held and waits until the device has played it.
  void Stop() override;
  // Opens the device for the decoder's format. kPlaybackFormat for a format that cannot be played
  // (channels other than 1 or 2, rate 0); kWaveOut with the device's reason after its line break
  // when the device cannot be opened.
  bool Open(const WAVEFORMATEX& format);
  bool IsAvailable() override { return true; }
  void PositionMoved() override { ResetDevice(); }

  // Host thread: silences the device at once; the player never plays again.
  void Halt();
  // Worker: after the play position moved, drops what the device still holds and restarts the
  // elapsed time.
  void ResetDevice();
  // Milliseconds played since Open or the last reset.
  int32_t GetElapsedMs();

 private:
  static void WaveOutCallback(void* pInstance, WAVEHDR* pHeader);
  void OnBufferDone(WAVEHDR* pHeader, bool bFromDevice);
  // Recycles the returned buffers.
  void FreeDoneBuffers();
  void WritePending();
  // Hands one buffer to the device unless halted; false when it was not taken.
  bool WriteToDevice(WAVEHDR* pHeader);
  WAVEHDR* TakeFreeBuffer();
  // Asks the device for its position in nType; the device's unit comes back in time.wType.
  bool QueryPosition(uint32_t nType, MMTIME& time);

  std::unique_ptr<CAudioDevice> m_pDevice;
  bool m_bDeviceOpen = false;

  std::mutex m_lock;
  std::vector<WAVEHDR*> m_pending;                    // held back until playback starts
  std::vector<WAVEHDR*> m_done;                       // returned by the device, or refused
  std::vector<WAVEHDR*> m_free;                       // ready for reuse
  std::vector<std::unique_ptr<uint8_t[]>> m_storage;  // the data of every buffer ever made
  std::vector<std::unique_ptr<WAVEHDR>> m_headers;
  std::atomic<int32_t> m_nQueued{0};

  // Orders the worker's "still active? then write" against Halt, so no buffer reaches the device
  // after Halt has reset it (it would wait there, paused, for ever).
  std::mutex m_writeLock;
  std::atomic<bool> m_bActive{false};
  bool m_bStarted = false;  // worker only

  float m_left[kBufferSamples];
  float m_right[kBufferSamples];
};

}  // namespace zdx
