// The sound device as the player sees it: the wave-out operations (open with a format, write a
// buffer that comes back through a done callback once played, pause and restart, reset, position,
// close) over interchangeable back-ends.
//
// Rules every back-end keeps:
//  - Buffers come back through the done callback, each exactly once, in the order written; the
//    callback runs on the device's own thread (or on the thread that calls Reset or Close) and
//    must call no device operation.
//  - Reset() stops the sound, hands every buffer written before it back through the callback
//    before it returns, and restarts the position at 0. The device stays open and accepts writes.
//  - Every operation may be called from any thread; Open and Close not concurrently with others.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/wave_format.h"

namespace zdx {

// One buffer of interleaved PCM in the device's format; the writer owns it, the device only
// borrows it from Write until the done callback.
struct WAVEHDR {
  uint8_t* lpData = nullptr;
  uint32_t dwBufferLength = 0;  // bytes, a whole number of frames
};

// Position units: a query asks for one and the device may answer in another.
inline constexpr uint32_t TIME_MS = 0x0001;
inline constexpr uint32_t TIME_SAMPLES = 0x0002;
inline constexpr uint32_t TIME_BYTES = 0x0004;

struct MMTIME {
  uint32_t wType = TIME_SAMPLES;
  uint64_t nValue = 0;  // in the unit of wType
};

class CAudioDevice {
 public:
  using DoneCallback = void (*)(void* pInstance, WAVEHDR* pHeader);

  CAudioDevice() = default;
  CAudioDevice(const CAudioDevice&) = delete;
  CAudioDevice& operator=(const CAudioDevice&) = delete;
  virtual ~CAudioDevice() = default;

  // Opens the device for 8-bit unsigned or 16-bit signed little-endian PCM. On failure the
  // back-end's own reason is left in strReason.
  virtual bool Open(const WAVEFORMATEX& wfx, DoneCallback pfnDone, void* pInstance,
                    std::string& strReason) = 0;
  // Queues a buffer behind the ones already written; false when the device refuses it (the
  // buffer is then not returned through the callback).
  virtual bool Write(WAVEHDR* pHeader) = 0;
  virtual void Pause() = 0;
  virtual void Restart() = 0;
  virtual void Reset() = 0;
  // What has been played since Open or the last Reset, in a unit of the device's choice; false
  // when the device cannot tell.
  virtual bool GetPosition(MMTIME& time) = 0;
  // Stops the sound and returns buffers still held through the callback; safe to call twice.
  virtual void Close() = 0;
};

// The device named by ZENDRAFIX_AUDIO_DEVICE: "null" for the clock-paced device without sound,
// any other value an ALSA device name; unset or empty means ALSA "default".
std::unique_ptr<CAudioDevice> CreateAudioDevice();
// The same choice for an explicit name.
std::unique_ptr<CAudioDevice> CreateAudioDevice(const std::string& strName);

}  // namespace zdx
