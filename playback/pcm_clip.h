// Audio held in memory: a clip decoded once and played as often as wanted, and the sink that
// records one from a chain.
#pragma once

#include <cstdint>
#include <vector>

#include "encoders/encoder.h"

namespace zdx {

struct SPcmClip {
  int32_t nSamplesPerSec = 0;
  int16_t nChannels = 0;
  std::vector<float> left;
  std::vector<float> right;  // empty for mono
  int64_t Frames() const { return static_cast<int64_t>(left.size()); }
};

// A sink that keeps every frame it reads, at the format of the chain that feeds it.
class CClipRecorder : public CEncoder {
 public:
  CClipRecorder() : CEncoder(nullptr) {}

  // Takes the decoder's rate and channels (1 or 2); kPlaybackFormat for any other count.
  bool Open(const WAVEFORMATEX& format);
  void Run() override;
  SPcmClip& Clip() { return m_clip; }

 private:
  SPcmClip m_clip;
  float m_left[kBufferSamples];
  float m_right[kBufferSamples];
};

}  // namespace zdx
