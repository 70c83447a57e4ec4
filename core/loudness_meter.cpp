/*
 * Measures loudness by passing float audio to libebur128 and reading its figures back. Start
 * creates the library state, Feed adds frames to it, and Result or CombinedLufs queries it.
 * Without a successful Start, Feed does nothing and Result returns an unmeasured record.
 */
#include "core/loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zdx {

namespace {
constexpr int32_t kChunkFrames = 1024;
}

struct CLoudnessMeter::SState {
  ebur128_state* pMeter = nullptr;
  int32_t nChannels = 0;
  float interleaved[2 * kChunkFrames] = {};
  ~SState() {
    if (pMeter) ebur128_destroy(&pMeter);
  }
};

// A linear peak of 0.5 gives about -6.02 dB; zero has no logarithm, so it is answered with
// -infinity.
double SLoudness::TruePeakDbtp() const {
  return fTruePeak > 0.0 ? 20.0 * std::log10(fTruePeak) : -std::numeric_limits<double>::infinity();
}

// An unmeasured result holds 0.0, which is finite, so it does not count as silent; check bMeasured
// for that.
bool SLoudness::Silent() const {
  return !std::isfinite(fIntegratedLufs);
}

CLoudnessMeter::CLoudnessMeter(bool bTruePeak, bool bRange)
    : m_bTruePeak(bTruePeak), m_bRange(bRange) {}

// Defined here because destroying the unique_ptr needs the complete SState.
CLoudnessMeter::~CLoudnessMeter() = default;

bool CLoudnessMeter::Start(int32_t nRate, int32_t nChannels) {
  // The old state goes first, so a refused restart leaves the meter unstarted instead of still
  // holding the previous stream.
  m_pState.reset();
  if ((nChannels != 1 && nChannels != 2) || nRate <= 0) return false;
  // Block by block, not libebur128's histogram: its 0.1 LU bins would cost half the accuracy
  // asked of a loudness figure. The blocks of an hour take well under a megabyte.
  int nMode = EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK;
  if (m_bRange) nMode |= EBUR128_MODE_LRA;
  if (m_bTruePeak) nMode |= EBUR128_MODE_TRUE_PEAK;
  auto pState = std::make_unique<SState>();
  pState->pMeter =
      ebur128_init(static_cast<unsigned>(nChannels), static_cast<unsigned long>(nRate), nMode);
  if (!pState->pMeter) return false;
  pState->nChannels = nChannels;
  m_pState = std::move(pState);
  return true;
}

void CLoudnessMeter::Feed(const float* pLeft, const float* pRight, int32_t n) {
  if (!m_pState || n <= 0) return;
  SState& state = *m_pState;
  if (state.nChannels == 1) {
    ebur128_add_frames_float(state.pMeter, pLeft, static_cast<size_t>(n));
    return;
  }
  // Stereo is interleaved through the fixed buffer, so no allocation is needed here: 2500 frames
  // go in as 1024, 1024 and 452.
  for (int32_t nDone = 0; nDone < n;) {
    const int32_t nChunk = std::min(kChunkFrames, n - nDone);
    for (int32_t k = 0; k < nChunk; ++k) {
      state.interleaved[2 * k] = pLeft[nDone + k];
      state.interleaved[2 * k + 1] = pRight[nDone + k];
    }
    ebur128_add_frames_float(state.pMeter, state.interleaved, static_cast<size_t>(nChunk));
    nDone += nChunk;
  }
}

SLoudness CLoudnessMeter::Result() const {
  SLoudness result;
  if (!m_pState) return result;
  ebur128_state* pMeter = m_pState->pMeter;
  result.bMeasured = true;
  if (ebur128_loudness_global(pMeter, &result.fIntegratedLufs) != EBUR128_SUCCESS)
    result.fIntegratedLufs = -std::numeric_limits<double>::infinity();
  if (m_bRange && ebur128_loudness_range(pMeter, &result.fRangeLu) != EBUR128_SUCCESS)
    result.fRangeLu = 0.0;
  // The louder channel decides both peaks: 0.4 left and 0.7 right give 0.7.
  for (unsigned c = 0; c < static_cast<unsigned>(m_pState->nChannels); ++c) {
    double fPeak = 0.0;
    if (ebur128_sample_peak(pMeter, c, &fPeak) == EBUR128_SUCCESS)
      result.fSamplePeak = std::max(result.fSamplePeak, fPeak);
    if (m_bTruePeak && ebur128_true_peak(pMeter, c, &fPeak) == EBUR128_SUCCESS)
      result.fTruePeak = std::max(result.fTruePeak, fPeak);
  }
  return result;
}

double CLoudnessMeter::CombinedLufs(const std::vector<const CLoudnessMeter*>& meters) {
  std::vector<ebur128_state*> states;
  // Null and unstarted meters are skipped, so an album may include tracks that were never
  // measured.
  for (const CLoudnessMeter* pMeter : meters)
    if (pMeter && pMeter->m_pState) states.push_back(pMeter->m_pState->pMeter);
  double fLufs = -std::numeric_limits<double>::infinity();
  if (states.empty() ||
      ebur128_loudness_global_multiple(states.data(), states.size(), &fLufs) != EBUR128_SUCCESS)
    return -std::numeric_limits<double>::infinity();
  return fLufs;
}

}  // namespace zdx
