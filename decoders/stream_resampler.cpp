#include "decoders/stream_resampler.h"

#include <algorithm>
#include <cmath>

namespace zdx {

CStreamResampler::~CStreamResampler() {
  if (m_pSrc) src_delete(m_pSrc);
}

bool CStreamResampler::Start(int nChannels, int32_t nFromRate, int32_t nToRate) {
  if (m_pSrc) m_pSrc = src_delete(m_pSrc);
  m_staging.clear();
  m_nChannels = nChannels == 1 ? 1 : 2;
  m_bPassThrough = nFromRate == nToRate;
  m_bRefused = false;
  if (m_bPassThrough) return true;
  m_fRatio = nFromRate > 0 ? static_cast<double>(nToRate) / nFromRate : 0.0;
  int nError = 0;
  if (std::isfinite(m_fRatio) && m_fRatio > 0.0 && src_is_valid_ratio(m_fRatio))
    m_pSrc = src_new(SRC_SINC_FASTEST, m_nChannels, &nError);
  m_bRefused = m_pSrc == nullptr;
  return !m_bRefused;
}

void CStreamResampler::Process(const float* pLeft, const float* pRight, int32_t n,
                               std::vector<float>& outLeft, std::vector<float>& outRight) {
  if (n <= 0 || m_bRefused) return;
  const bool bStereo = m_nChannels == 2;
  if (m_bPassThrough) {
    outLeft.insert(outLeft.end(), pLeft, pLeft + n);
    if (bStereo) outRight.insert(outRight.end(), pRight, pRight + n);
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    m_staging.push_back(pLeft[i]);
    if (bStereo) m_staging.push_back(pRight[i]);
  }
  if (!Convert(false, outLeft, outRight)) m_staging.clear();
}

void CStreamResampler::Drain(std::vector<float>& outLeft, std::vector<float>& outRight) {
  if (m_bPassThrough || m_bRefused || !m_pSrc) return;
  Convert(true, outLeft, outRight);
  m_staging.clear();
  src_reset(m_pSrc);
}

bool CStreamResampler::Convert(bool bEnd, std::vector<float>& outLeft,
                               std::vector<float>& outRight) {
  const auto nChannels = static_cast<size_t>(m_nChannels);
  size_t nUsed = 0;  // frames of m_staging taken
  // Each round either takes input or gives output; the tail ends with a round that gives none.
  for (int nRound = 0; nRound < 1024; ++nRound) {
    const size_t nIn = m_staging.size() / nChannels - nUsed;
    const auto nRoom = static_cast<size_t>(static_cast<double>(nIn) * m_fRatio) + 256;
    m_converted.resize(nRoom * nChannels);
    SRC_DATA data{};
    data.data_in = m_staging.data() + nUsed * nChannels;
    data.input_frames = static_cast<long>(nIn);
    data.data_out = m_converted.data();
    data.output_frames = static_cast<long>(nRoom);
    data.end_of_input = bEnd ? 1 : 0;
    data.src_ratio = m_fRatio;
    if (src_process(m_pSrc, &data) != 0) return false;
    const auto nGot = static_cast<size_t>(data.output_frames_gen);
    for (size_t k = 0; k < nGot; ++k) {
      outLeft.push_back(m_converted[k * nChannels]);
      if (nChannels == 2) outRight.push_back(m_converted[k * nChannels + 1]);
    }
    nUsed += static_cast<size_t>(data.input_frames_used);
    if (nGot == 0 && data.input_frames_used == 0) break;
    if (!bEnd && nUsed * nChannels >= m_staging.size()) break;
  }
  m_staging.erase(m_staging.begin(), m_staging.begin() + static_cast<long>(std::min(
                                                             nUsed * nChannels, m_staging.size())));
  return true;
}

}  // namespace zdx
