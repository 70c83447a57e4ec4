// Brings the samples of a stream part whose rate differs from the rate a decoder announced (a
// later link of a chained Ogg file) to the announced rate, so they play at the right speed and
// pitch. The same engine as the conversion's own resampler (core/rate_converter.h), so a part of
// n frames becomes round(n x to / from); with equal rates the samples pass unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/rate_converter.h"

namespace zdx {

class CStreamResampler {
 public:
  CStreamResampler() = default;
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
  // Appends n interleaved frames of m_converted to the outputs.
  void Append(size_t n, std::vector<float>& outLeft, std::vector<float>& outRight) const;

  std::unique_ptr<CRateConverter> m_pConverter;
  int m_nChannels = 1;
  bool m_bPassThrough = true;
  bool m_bRefused = false;
  std::vector<float> m_staging;    // interleaved input of one call
  std::vector<float> m_converted;  // interleaved converter output
};

}  // namespace zdx
