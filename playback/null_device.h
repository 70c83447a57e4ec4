// A sound device without sound: it takes the same calls as a real one and plays in real time by
// the clock, so everything paced by a device (the player, the position, the play events) behaves
// as it would with speakers. Used by tests and machines without a sound server.
#pragma once

#include <deque>
#include <string>

#include "playback/queued_device.h"

namespace zdx {

class CNullDevice : public CQueuedDevice {
 public:
  CNullDevice() = default;
  ~CNullDevice() override { Close(); }

 protected:
  bool OpenDevice(const WAVEFORMATEX& wfx, std::string& strReason) override;
  void CloseDevice() override {}
  int64_t Pump(const std::deque<SEntry>& entries, int64_t nQueuedEnd) override;
  Clock::time_point NextPump(const std::deque<SEntry>& entries) override;
  void DropDevice() override;
  void PauseDevice(bool bPause) override;

 private:
  // Moves the play clock up to now; it stops when everything queued has been played, so a buffer
  // written after a gap starts when it arrives.
  void Advance(int64_t nQueuedEnd);

  double m_dRate = 0.0;    // frames per second
  double m_dPlayed = 0.0;  // frames played since the last drop, with the fraction the clock covered
  int64_t m_nQueuedEnd = 0;
  Clock::time_point m_tLast{};
  bool m_bClockRunning = false;
};

}  // namespace zdx
