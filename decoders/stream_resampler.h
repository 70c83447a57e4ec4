// Brings the samples of a stream part whose rate differs from the rate a decoder announced (a
// later link of a chained Ogg file) to the announced rate, so they play at the right speed and
// pitch. libsamplerate's fastest sinc converter, as in the conversion's own resampler; with equal
// rates the samples pass unchanged.
#pragma once

#include <samplerate.h>

#include <cstdint>
#include <vector>

namespace zdx {

class CStreamResampler {
 public:
  CStreamResampler() = default;
  ~CStreamResampler();
  CStreamResampler(const CStreamResampler&) = delete;
  CStreamResampler& operator=(const CStreamResampler&) = delete;

  // Starts a part of nChannels (1, or 2 for any wider output) channels at nFromRate, delivered at
  // nToRate. The previous part's tail is dropped, so take it with Drain() first. False when the
  // converter refuses the ratio or cannot be created; the part's samples are then dropped.
  bool Start(int nChannels, int32_t nFromRate, int32_t nToRate);
  // Converts n frames (pRight unused for mono) and appends what comes out to outLeft (and
  // outRight in stereo). The converter keeps a few frames back until the next call or Drain().
  void Process(const float* pLeft, const float* pRight, int32_t n, std::vector<float>& outLeft,
               std::vector<float>& outRight);
  // The end of the part: appends the frames the converter still holds.
  void Drain(std::vector<float>& outLeft, std::vector<float>& outRight);

 private:
  // Runs the converter over m_staging; false when it fails.
  bool Convert(bool bEnd, std::vector<float>& outLeft, std::vector<float>& outRight);

  SRC_STATE* m_pSrc = nullptr;
  int m_nChannels = 1;
  double m_fRatio = 1.0;
  bool m_bPassThrough = true;
  bool m_bRefused = false;
  std::vector<float> m_staging;    // interleaved input not yet taken by the converter
  std::vector<float> m_converted;  // interleaved converter output
};

}  // namespace zdx
