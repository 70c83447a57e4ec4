#include "playback/ab_switch.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
