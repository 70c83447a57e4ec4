/*
 * Turns the blocks of a pass into a long-term spectrum, a display-sized spectrogram and a band
 * verdict. Start must come first, since it sizes the window, the sample history and the sums for
 * the sample rate. Feed fills the history and runs Transform whenever it is full; Transform adds
 * its power to the long-term sum and passes it to AddColumn, which merges finished columns when
 * too many have piled up. All averaging is done on power, and only Finish converts to dB, because
 * a mean of dB values would understate loud moments.
 */
#include "analysis/frequency_analyser.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "analysis/band_verdict.h"

namespace zdx {
namespace {

// FFTW's planner is not re-entrant; transforms themselves may run on any thread at once.
std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

// The floor of every dB figure: what digital silence shows.
constexpr double kFloorPower = 1e-15;  // -150 dB

// Clamping first keeps log10 away from zero: power 1 gives 0 dB, power 0 gives -150 dB.
float ToDb(double fPower) {
  return static_cast<float>(10.0 * std::log10(std::max(fPower, kFloorPower)));
}

}  // namespace

// One transform with the two buffers it is bound to. The constructor does not throw when FFTW
// fails; it leaves plan null, which Start checks.
struct CSpectrumAnalyser::SPlan {
  float* pIn = nullptr;
  fftwf_complex* pOut = nullptr;
  fftwf_plan plan = nullptr;
  explicit SPlan(int32_t nSize) {
    const std::lock_guard<std::mutex> guard(PlannerLock());
    pIn = fftwf_alloc_real(static_cast<size_t>(nSize));
    // The spectrum of real input is symmetric, so half of it plus the middle bin is enough: 2049
    // bins for 4096 samples.
    pOut = fftwf_alloc_complex(static_cast<size_t>(nSize / 2 + 1));
    if (pIn && pOut) plan = fftwf_plan_dft_r2c_1d(nSize, pIn, pOut, FFTW_ESTIMATE);
  }
  ~SPlan() {
    // Destroying a plan touches the same shared planner state as making one, so it takes the same
    // lock.
    const std::lock_guard<std::mutex> guard(PlannerLock());
    if (plan) fftwf_destroy_plan(plan);
    fftwf_free(pIn);
    fftwf_free(pOut);
  }
};

CSpectrumAnalyser::CSpectrumAnalyser(int32_t nColumns, int32_t nRows)
    : m_nColumns(std::max(nColumns, 1)), m_nRows(std::max(nRows, 1)) {}

// Defined here because the unique_ptr needs the complete SPlan to delete it.
CSpectrumAnalyser::~CSpectrumAnalyser() = default;

// Doubles from 256 until a bin is at most 20 Hz wide or the size is 8192. At 44100 Hz, 2048 * 20 =
// 40960 is still too small, so the result is 4096, about 10.8 Hz a bin; at 192000 Hz the cap
// leaves 23.4 Hz. The size is always even, which the half overlap in Feed relies on.
int32_t CSpectrumAnalyser::TransformSize(int32_t nRate) {
  int32_t nSize = 256;
  while (nSize < 8192 && nSize * 20 < nRate) nSize *= 2;
  return nSize;
}

// Resets all that a pass accumulates, so the object can serve another pass; the display size and
// the likely codec stay.
void CSpectrumAnalyser::Start(int32_t nRate, int32_t nChannels) {
  m_nRate = nRate;
  m_nChannels = nChannels == 1 ? 1 : 2;
  m_nSize = TransformSize(nRate);
  m_pPlan = std::make_unique<SPlan>(m_nSize);
  if (!m_pPlan->plan) throw std::bad_alloc();
  m_window.resize(static_cast<size_t>(m_nSize));
  double fSum = 0.0;
  for (int32_t i = 0; i < m_nSize; ++i) {
    m_window[static_cast<size_t>(i)] =
        static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / m_nSize));
    fSum += m_window[static_cast<size_t>(i)];
  }
  // A full-scale sine in one channel reads 0 dB: its peak bin holds (sum w / 2)^2.
  const auto fScale = static_cast<float>(2.0 / fSum);
  // The scale is folded into the window so that Transform needs no step for it. For 4096 samples
  // the window sums to 2048 and each weight is multiplied by 1/1024.
  for (float& w : m_window) w *= fScale;
  for (auto& history : m_history) history.assign(static_cast<size_t>(m_nSize), 0.0f);
  m_nFilled = 0;
  m_nFrames = 0;
  const size_t nBins = static_cast<size_t>(m_nSize / 2 + 1);
  m_power.assign(nBins, 0.0);
  m_sum.assign(nBins, 0.0);
  m_nTransforms = 0;
  m_columns.clear();
  m_current.assign(static_cast<size_t>(m_nRows), 0.0);
  m_nInCurrent = 0;
  m_nPerColumn = 1;
}

// Blocks may have any length. With a size of 4096, a block of 5000 frames fills the history, runs
// one transform, keeps the newer 2048 samples and adds the remaining 904, leaving m_nFilled at
// 2952. On return m_nFilled is always below m_nSize, so the next call has room.
void CSpectrumAnalyser::Feed(const float* pLeft, const float* pRight, int32_t n) {
  const int32_t nHop = m_nSize / 2;
  int32_t nDone = 0;
  while (nDone < n) {
    const int32_t nTake = std::min(n - nDone, m_nSize - m_nFilled);
    std::copy_n(pLeft + nDone, nTake, m_history[0].begin() + m_nFilled);
    if (m_nChannels == 2)
      std::copy_n((pRight ? pRight : pLeft) + nDone, nTake, m_history[1].begin() + m_nFilled);
    m_nFilled += nTake;
    nDone += nTake;
    if (m_nFilled == m_nSize) {
      Transform();
      // The newer half moves to the front and becomes the older half of the next transform.
      // Copying towards the front is what std::copy allows for overlapping ranges.
      for (auto& history : m_history)
        if (!history.empty()) std::copy(history.begin() + nHop, history.end(), history.begin());
      m_nFilled -= nHop;
    }
  }
  m_nFrames += n;
}

void CSpectrumAnalyser::Transform() {
  std::fill(m_power.begin(), m_power.end(), 0.0);
  for (int32_t c = 0; c < m_nChannels; ++c) {
    const std::vector<float>& history = m_history[c];
    for (int32_t i = 0; i < m_nSize; ++i)
      m_pPlan->pIn[i] = history[static_cast<size_t>(i)] * m_window[static_cast<size_t>(i)];
    // Needs no lock: execution is thread-safe and the buffers belong to this analyser. Both
    // channels share them, so the output must be added up before the next channel overwrites it.
    fftwf_execute(m_pPlan->plan);
    for (size_t k = 0; k < m_power.size(); ++k) {
      const double re = m_pPlan->pOut[k][0];
      const double im = m_pPlan->pOut[k][1];
      // Dividing by the channel count makes this a mean: the same sine in both channels reads as
      // it would in mono, while in one of two it reads about 3 dB lower.
      m_power[k] += (re * re + im * im) / m_nChannels;
    }
  }
  for (size_t k = 0; k < m_power.size(); ++k) m_sum[k] += m_power[k];
  ++m_nTransforms;
  AddColumn(m_power);
}

void CSpectrumAnalyser::AddColumn(const std::vector<double>& power) {
  // Each display row is the mean power of the bins it covers.
  const size_t nBins = power.size();
  for (int32_t r = 0; r < m_nRows; ++r) {
    // Integer proportions cover all bins without gaps: 2049 bins on 256 rows give 8 bins to row 0
    // and 9 to row 255. With more rows than bins, the lower bound of one bin makes neighbouring
    // rows repeat a bin.
    const size_t nFirst = nBins * static_cast<size_t>(r) / static_cast<size_t>(m_nRows);
    const size_t nEnd =
        std::max(nFirst + 1, nBins * static_cast<size_t>(r + 1) / static_cast<size_t>(m_nRows));
    double fSum = 0.0;
    for (size_t k = nFirst; k < nEnd && k < nBins; ++k) fSum += power[k];
    m_current[static_cast<size_t>(r)] += fSum / static_cast<double>(nEnd - nFirst);
  }
  if (++m_nInCurrent < m_nPerColumn) return;
  for (double& f : m_current) f /= static_cast<double>(m_nInCurrent);
  m_columns.push_back(m_current);
  std::fill(m_current.begin(), m_current.end(), 0.0);
  m_nInCurrent = 0;
  // Checked only when a column has just been completed, so the doubled m_nPerColumn applies to a
  // fresh one and no column mixes two lengths.
  if (static_cast<int32_t>(m_columns.size()) >= 2 * m_nColumns) MergeColumnPairs();
}

// Halves the time resolution in place. A plain mean is right because both columns of a pair hold
// the same number of transforms. The caller passes an even count, so none is dropped: 1200 columns
// become 600, each covering twice the time.
void CSpectrumAnalyser::MergeColumnPairs() {
  const size_t nPairs = m_columns.size() / 2;
  for (size_t i = 0; i < nPairs; ++i) {
    std::vector<double> merged = m_columns[2 * i];
    for (size_t r = 0; r < merged.size(); ++r)
      merged[r] = 0.5 * (merged[r] + m_columns[2 * i + 1][r]);
    m_columns[i] = std::move(merged);
  }
  m_columns.resize(nPairs);
  m_nPerColumn *= 2;
}

void CSpectrumAnalyser::Finish(SAnalysisResult& result) {
  // A pass shorter than one transform still says what it holds: its samples, zero-padded.
  if (m_nTransforms == 0 && m_nFilled > 0) {
    for (auto& history : m_history)
      if (!history.empty()) std::fill(history.begin() + m_nFilled, history.end(), 0.0f);
    Transform();
  }
  // The last column may hold fewer transforms than the others; dividing by its own count keeps its
  // level comparable.
  if (m_nInCurrent > 0) {
    for (double& f : m_current) f /= static_cast<double>(m_nInCurrent);
    m_columns.push_back(m_current);
    m_nInCurrent = 0;
  }
  result.nRate = m_nRate;
  result.nChannels = m_nChannels;
  result.nFrames = m_nFrames;
  result.fBinHz = m_nSize > 0 ? static_cast<float>(m_nRate) / static_cast<float>(m_nSize) : 0.0f;
  result.spectrumDb.resize(m_sum.size());
  for (size_t k = 0; k < m_sum.size(); ++k)
    result.spectrumDb[k] =
        ToDb(m_nTransforms > 0 ? m_sum[k] / static_cast<double>(m_nTransforms) : 0.0);
  // Between m_nColumns and twice that were collected: each shown column takes its share.
  SSpectrogram& spectrogram = result.spectrogram;
  const auto nCollected = static_cast<int32_t>(m_columns.size());
  spectrogram.nColumns = std::min(nCollected, m_nColumns);
  spectrogram.nRows = m_nRows;
  spectrogram.fMaxHz = static_cast<float>(m_nRate) / 2.0f;
  spectrogram.db.assign(static_cast<size_t>(spectrogram.nColumns) * static_cast<size_t>(m_nRows),
                        ToDb(0.0));
  for (int32_t c = 0; c < spectrogram.nColumns; ++c) {
    // 900 collected columns shown as 600 take one and two in turn: column 0 takes 0, column 1
    // takes 1 and 2. The product is 64-bit so it cannot overflow. With nothing collected the loop
    // does not run, so there is no division by zero.
    const int32_t nFirst = static_cast<int32_t>(int64_t{c} * nCollected / spectrogram.nColumns);
    const int32_t nEnd = std::max(
        nFirst + 1, static_cast<int32_t>(int64_t{c + 1} * nCollected / spectrogram.nColumns));
    for (int32_t r = 0; r < m_nRows; ++r) {
      double fSum = 0.0;
      for (int32_t i = nFirst; i < nEnd; ++i)
        fSum += m_columns[static_cast<size_t>(i)][static_cast<size_t>(r)];
      spectrogram
          .db[static_cast<size_t>(c) * static_cast<size_t>(m_nRows) + static_cast<size_t>(r)] =
          ToDb(fSum / (nEnd - nFirst));
    }
  }
  // Comes last because it reads the spectrum and bin width set above. A pass without samples has
  // -150 dB in every bin and is judged silent.
  result.verdict = JudgeBand(result.spectrumDb, result.fBinHz, m_nRate, m_likelyCodec);
}

}  // namespace zdx
