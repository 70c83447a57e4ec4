// An A/B comparison as a job's input: the stream of a CAbSwitch made to look like a decoder, so a
// playback of it runs through the ordinary chain and player; and the reading of a whole file into
// a clip, which such a comparison is made of.
#pragma once

#include <memory>
#include <string>

#include "decoders/decoder.h"
#include "playback/ab_switch.h"

namespace zdx {

class CAbDecoder : public CDecoder {
 public:
  explicit CAbDecoder(std::shared_ptr<CAbSwitch> pSwitch);

  bool Open() override;
  void Run() override;
  int32_t GetProgress() override;
  int32_t GetDuration() override;
  bool LooksWhole() override { return true; }

 private:
  std::shared_ptr<CAbSwitch> m_pSwitch;
  float m_left[kBufferSamples];
  float m_right[kBufferSamples];
};

// Decodes strPath whole, at its own channels and at nToRate (0: its own rate); false with the
// last error set (the decoder's, kPlaybackFormat for more than two channels,
// kConversionImpossible for a ratio the rate converter refuses) when it cannot be read.
bool DecodeToClip(const std::string& strPath, SPcmClip& clip, int32_t nToRate = 0);

}  // namespace zdx
