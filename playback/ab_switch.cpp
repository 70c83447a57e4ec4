#include "playback/ab_switch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace zdx {
namespace {

constexpr double kPi = 3.14159265358979323846;

double RmsDb(const SPcmClip& clip, int64_t nFrames) {
  double dSum = 0.0;
  for (int64_t i = 0; i < nFrames; ++i) {
    const double l = clip.left[static_cast<size_t>(i)];
    dSum += l * l;
    if (clip.nChannels == 2) {
      const double r = clip.right[static_cast<size_t>(i)];
      dSum += r * r;
    }
  }
  const double dCount = static_cast<double>(nFrames) * clip.nChannels;
  if (!(dSum > 0.0) || dCount <= 0.0) return -std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(dSum / dCount);
}

}  // namespace

CAbSwitch::CAbSwitch(std::shared_ptr<const SPcmClip> pA, std::shared_ptr<const SPcmClip> pB)
    : m_pClips{std::move(pA), std::move(pB)} {
  m_nFrames = std::min(m_pClips[0]->Frames(), m_pClips[1]->Frames());
  m_nFadeFrames = std::max<int32_t>(1, m_pClips[0]->nSamplesPerSec * kCrossfadeMs / 1000);
  for (int i = 0; i < 2; ++i) m_dLevelDb[i] = RmsDb(*m_pClips[i], m_nFrames);
  // Only finite levels can be matched: silence beside sound keeps both as they are.
  if (std::isfinite(m_dLevelDb[0]) && std::isfinite(m_dLevelDb[1])) {
    const int nLouder = m_dLevelDb[0] > m_dLevelDb[1] ? 0 : 1;
    const double dExcess = m_dLevelDb[nLouder] - m_dLevelDb[1 - nLouder];
    m_fGain[nLouder] = static_cast<float>(std::pow(10.0, -dExcess / 20.0));
  }
}

bool CAbSwitch::CanPair(const SPcmClip& a, const SPcmClip& b) {
  return a.nSamplesPerSec > 0 && a.nSamplesPerSec == b.nSamplesPerSec &&
         a.nChannels == b.nChannels && (a.nChannels == 1 || a.nChannels == 2) &&
         (a.nChannels == 1 || (a.right.size() == a.left.size() && b.right.size() == b.left.size()));
}

int32_t CAbSwitch::FindLag(const SPcmClip& a, const SPcmClip& b, int32_t nMaxLag) {
  constexpr int64_t kWindow = 8192;  // frames compared at each lag
  const std::vector<float>& x = a.left;
  const std::vector<float>& y = b.left;
  const int64_t nA = a.Frames();
  const int64_t nB = b.Frames();
  if (nA < kWindow + 2 * nMaxLag || nB < kWindow + 2 * nMaxLag) return 0;
  // The loudest stretch of a, in steps of half a window, away from the ends by the lag range.
  int64_t nStart = nMaxLag;
  double dMost = -1.0;
  for (int64_t n = nMaxLag; n + kWindow + nMaxLag <= std::min(nA, nB); n += kWindow / 2) {
    double dEnergy = 0.0;
    for (int64_t i = n; i < n + kWindow; ++i) dEnergy += static_cast<double>(x[i]) * x[i];
    if (dEnergy > dMost) {
      dMost = dEnergy;
      nStart = n;
    }
  }
  if (!(dMost > 0.0)) return 0;
  double dBest = 0.0;
  int32_t nBestLag = 0;
  for (int32_t nLag = -nMaxLag; nLag <= nMaxLag; ++nLag) {
    double dSum = 0.0;
    double dEnergyB = 0.0;
    const float* pX = x.data() + nStart;
    const float* pY = y.data() + nStart + nLag;
    for (int64_t i = 0; i < kWindow; ++i) {
      dSum += static_cast<double>(pX[i]) * pY[i];
      dEnergyB += static_cast<double>(pY[i]) * pY[i];
    }
    const double dCorrelation = dEnergyB > 0.0 ? dSum / std::sqrt(dMost * dEnergyB) : 0.0;
    // A periodic sound matches at every period: of near-equal matches the smallest move wins.
    const bool bClearlyBetter = dCorrelation > dBest + 1e-3;
    const bool bAsGoodAndNearer =
        dCorrelation > dBest - 1e-3 && std::abs(nLag) < std::abs(nBestLag);
    if (bClearlyBetter || bAsGoodAndNearer) {
      dBest = std::max(dBest, dCorrelation);
      nBestLag = nLag;
    }
  }
  // A lossy copy of the same audio correlates far above this; unrelated material does not.
  return dBest > 0.5 ? nBestLag : 0;
}

void CAbSwitch::Shift(SPcmClip& b, int32_t nLag) {
  for (std::vector<float>* pChannel : {&b.left, &b.right}) {
    if (pChannel->empty() || nLag == 0) continue;
    if (nLag > 0) {
      pChannel->erase(pChannel->begin(),
                      pChannel->begin() + std::min<ptrdiff_t>(nLag, std::ssize(*pChannel)));
    } else {
      pChannel->insert(pChannel->begin(), static_cast<size_t>(-nLag), 0.0f);
    }
  }
}

bool CAbSwitch::SetSource(int32_t nSource) {
  if (nSource != 0 && nSource != 1) return false;
  m_nWanted.store(nSource);
  return true;
}

int32_t CAbSwitch::Render(int64_t nFrame, float* pLeft, float* pRight, int32_t n) {
  if (nFrame < 0 || nFrame >= m_nFrames || n <= 0) return 0;
  n = static_cast<int32_t>(std::min<int64_t>(n, m_nFrames - nFrame));
  const bool bStereo = Channels() == 2;
  const SPcmClip& a = *m_pClips[0];
  const SPcmClip& b = *m_pClips[1];
  for (int32_t k = 0; k < n; ++k) {
    // A flip asked for during a fade waits for its end: the fade always runs whole.
    if (m_nFadeDone == 0 && m_nWanted.load(std::memory_order_relaxed) != m_nPlaying)
      m_nFadeDone = 1;
    // The clip this frame fades from (or plays alone), and the weight of the other, which is
    // never 0 or 1 inside a fade.
    const int32_t nFrom = m_nPlaying;
    float fTo = 0.0f;
    if (m_nFadeDone > 0) {
      // A raised cosine: it leaves and joins each clip with no change of slope, so the fade adds
      // least to the steps the two waveforms make themselves.
      const double x = static_cast<double>(m_nFadeDone) / static_cast<double>(m_nFadeFrames + 1);
      fTo = static_cast<float>(0.5 - 0.5 * std::cos(kPi * x));
      if (++m_nFadeDone > m_nFadeFrames) {
        m_nPlaying = 1 - m_nPlaying;
        m_nFadeDone = 0;
      }
    }
    const float fA = (nFrom == 0 ? 1.0f - fTo : fTo) * m_fGain[0];
    const float fB = (nFrom == 0 ? fTo : 1.0f - fTo) * m_fGain[1];
    const auto i = static_cast<size_t>(nFrame + k);
    pLeft[k] = fA * a.left[i] + fB * b.left[i];
    if (bStereo && pRight) pRight[k] = fA * a.right[i] + fB * b.right[i];
  }
  return n;
}

}  // namespace zdx
