#include "analysis/band_verdict.h"

#include <algorithm>
#include <cmath>

namespace zdx {
namespace {

constexpr float kSilentDb = -120.0f;          // a spectrum whose loudest part is below: silence
constexpr float kFloorSpanDb = 60.0f;         // the floor lies at most this far under the peak
constexpr float kContentOverFloorDb = 10.0f;  // content stands this far above the floor
constexpr float kShelfDb = 30.0f;             // a lossy shelf falls at least this far
constexpr float kShelfWidthHz = 1200.0f;      // ... within this span
constexpr float kRoomAboveHz = 400.0f;        // and leaves at least this much empty band above
constexpr float kSmoothHz = 150.0f;           // the half width of the smoothing
constexpr float kLowestCutoffHz = 4000.0f;    // encoders cut no lower at rates people use
constexpr float kHighestCutoffHz = 20800.0f;  // above, a cut is the recording's own filter

// Power-averaged over +-kSmoothHz, in dB.
std::vector<float> Smoothed(const std::vector<float>& db, float fBinHz) {
  const auto nHalf = static_cast<ptrdiff_t>(std::max(1.0f, kSmoothHz / fBinHz));
  const auto nBins = static_cast<ptrdiff_t>(db.size());
  std::vector<double> power(db.size());
  for (size_t k = 0; k < db.size(); ++k) power[k] = std::pow(10.0, db[k] / 10.0);
  std::vector<double> prefix(db.size() + 1, 0.0);
  for (size_t k = 0; k < db.size(); ++k) prefix[k + 1] = prefix[k] + power[k];
  std::vector<float> out(db.size());
  for (ptrdiff_t k = 0; k < nBins; ++k) {
    const ptrdiff_t nFirst = std::max<ptrdiff_t>(0, k - nHalf);
    const ptrdiff_t nEnd = std::min(nBins, k + nHalf + 1);
    const double fMean = (prefix[static_cast<size_t>(nEnd)] - prefix[static_cast<size_t>(nFirst)]) /
                         static_cast<double>(nEnd - nFirst);
    out[static_cast<size_t>(k)] = static_cast<float>(10.0 * std::log10(std::max(fMean, 1e-15)));
  }
  return out;
}

// The p-quantile (0..1) of s[nFirst, nEnd).
float Quantile(const std::vector<float>& s, size_t nFirst, size_t nEnd, float p) {
  std::vector<float> part(s.begin() + static_cast<ptrdiff_t>(nFirst),
                          s.begin() + static_cast<ptrdiff_t>(nEnd));
  const auto nAt = static_cast<size_t>(p * static_cast<float>(part.size() - 1));
  std::nth_element(part.begin(), part.begin() + static_cast<ptrdiff_t>(nAt), part.end());
  return part[nAt];
}

}  // namespace

SBandVerdict JudgeBand(const std::vector<float>& spectrumDb, float fBinHz, int32_t nRate,
                       ELossyCodec likelyCodec) {
  SBandVerdict verdict;
  const size_t nBins = spectrumDb.size();
  if (nBins < 8 || fBinHz <= 0.0f || nRate <= 0) {
    verdict.bSilent = true;
    return verdict;
  }
  const std::vector<float> s = Smoothed(spectrumDb, fBinHz);
  const auto Bin = [&](float fHz) {
    return std::min(nBins - 1, static_cast<size_t>(std::max(0.0f, fHz / fBinHz)));
  };
  const float fNyquist = static_cast<float>(nRate) / 2.0f;
  // Below 20 Hz lies DC and rumble, not what a listener hears as content.
  const size_t nLow = Bin(20.0f);
  const float fPeak = *std::max_element(s.begin() + static_cast<ptrdiff_t>(nLow), s.end());
  if (fPeak < kSilentDb) {
    verdict.bSilent = true;
    return verdict;
  }
  const size_t nFloorFrom = std::min(Bin(1000.0f), nBins - 2);
  const float fMin = *std::min_element(s.begin() + static_cast<ptrdiff_t>(nFloorFrom), s.end());
  const float fFloor = std::min(fMin, fPeak - kFloorSpanDb);
  const float fThreshold = fFloor + kContentOverFloorDb;
  size_t nTop = nBins - 1;
  while (nTop > nLow && s[nTop] < fThreshold) --nTop;
  // The last bins hold half a smoothing window of the band's end: content there reaches the top.
  const size_t nEdge = Bin(fNyquist - kSmoothHz);
  const float fTopHz = nTop >= nEdge ? fNyquist : (static_cast<float>(nTop) + 0.5f) * fBinHz;
  verdict.nBandwidthHz = static_cast<int32_t>(std::lround(fTopHz));

  // The shelf: the level just under the top against the most that stands anywhere above it.
  if (fTopHz < kLowestCutoffHz || fTopHz > kHighestCutoffHz || fNyquist - fTopHz < kRoomAboveHz)
    return verdict;
  const size_t nBelowFirst = Bin(fTopHz - kShelfWidthHz);
  const size_t nBelowEnd = std::max(nBelowFirst + 1, Bin(fTopHz - kShelfWidthHz / 2.0f));
  const float fBelow = Quantile(s, nBelowFirst, nBelowEnd, 0.5f);
  const size_t nAboveFirst = std::min(nBins - 2, Bin(fTopHz + 2.0f * kSmoothHz));
  const size_t nAboveEnd = std::max(nAboveFirst + 1, Bin(fNyquist - kSmoothHz));
  const float fAbove = Quantile(s, nAboveFirst, nAboveEnd, 0.95f);
  verdict.fShelfDb = fBelow - fAbove;
  if (verdict.fShelfDb < kShelfDb) return verdict;
  verdict.bLossyLikely = true;
  verdict.nCutoffHz = verdict.nBandwidthHz;
  const SLossyCutoff row = NearestLossyRate(likelyCodec, verdict.nCutoffHz);
  verdict.nBitrateKbps = row.nKbps;
  verdict.pszCodec = LossyCodecName(likelyCodec);
  return verdict;
}

}  // namespace zdx
