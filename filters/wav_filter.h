// Converts the channel count (mono to stereo, stereo to mono) and applies the volume. Nothing is
// clipped here: louder values travel on and the encoders limit them.
#pragma once

#include <cstdint>

#include "core/block.h"
#include "core/buffer.h"
#include "core/loudness_meter.h"
#include "core/wave_format.h"

namespace zdx {

class CWavFilter : public SBlock {
 public:
  // wfx: the decoder's format (input channel count); nOutChannels: the encoder's (1 or 2).
  CWavFilter(const WAVEFORMATEX& wfx, int32_t nOutChannels, int32_t nVolumePercent);

  void Reset() override;
  void Run() override;

  WAVEFORMATEX m_wfx{};
  int32_t m_nOutChannels = 2;
  bool m_bRemix = false;
  // VolumePercent / 100; the worker may replace it between passes (volume during playback).
  float m_fGain = 1.0f;
  // Fed with every block as it leaves, when set (ReplayGain measured during a conversion); not
  // owned, started by whoever set it.
  CLoudnessMeter* m_pMeter = nullptr;

  SBuffer* m_pIn0 = nullptr;
  SBuffer* m_pIn1 = nullptr;
  SBuffer* m_pOut0 = nullptr;
  SBuffer* m_pOut1 = nullptr;

 private:
  bool StereoIn() const { return m_wfx.nChannels == 2; }
  bool StereoOut() const { return m_nOutChannels == 2; }
  void Finish();

  float m_left[kBufferSamples] = {};
  float m_right[kBufferSamples] = {};
};

}  // namespace zdx
