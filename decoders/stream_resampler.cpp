/*
 * Converts planar float samples from one rate to another, one stream part at a time. Start() picks
 * pass-through, conversion or refusal for the part; Process() interleaves the input, runs the
 * converter and splits its output again through Append(); Drain() fetches the tail at the end.
 */
#include "decoders/stream_resampler.h"

namespace zdx {
namespace {

constexpr size_t kRoomFrames = 4096;

}  // namespace

bool CStreamResampler::Start(int nChannels, int32_t nFromRate, int32_t nToRate) {
  // Dropping the old converter also drops the frames it still held.
  m_pConverter.reset();
  m_staging.clear();
  m_bPassThrough = nFromRate == nToRate;
  m_bRefused = false;
  m_nChannels = nChannels == 1 ? 1 : 2;
  if (m_bPassThrough) return true;
  m_pConverter = std::make_unique<CRateConverter>(nFromRate, nToRate, m_nChannels);
  m_bRefused = !m_pConverter->IsValid();
  return !m_bRefused;
}

void CStreamResampler::Append(size_t n, std::vector<float>& outLeft,
                              std::vector<float>& outRight) const {
  const bool bStereo = m_nChannels == 2;
  for (size_t k = 0; k < n; ++k) {
    // In stereo, frame 3 lies at 6 (left) and 7 (right); in mono, at 3.
    outLeft.push_back(m_converted[bStereo ? 2 * k : k]);
    if (bStereo) outRight.push_back(m_converted[2 * k + 1]);
  }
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
  m_staging.clear();
  for (int32_t i = 0; i < n; ++i) {
    m_staging.push_back(pLeft[i]);
    if (bStereo) m_staging.push_back(pRight[i]);
  }
  const auto nChannels = static_cast<size_t>(m_nChannels);
  m_converted.resize(kRoomFrames * nChannels);
  // Every call takes all of its input: the engine holds back only its filter's delay.
  for (size_t nAt = 0, nFrames = static_cast<size_t>(n); nAt < nFrames;) {
    size_t nUsed = 0;
    const size_t nGot = m_pConverter->Process(m_staging.data() + nAt * nChannels, nFrames - nAt,
                                              m_converted.data(), kRoomFrames, &nUsed);
    Append(nGot, outLeft, outRight);
    // Without this, a converter that neither takes nor gives frames would keep the loop running
    // forever.
    if (nUsed == 0 && nGot == 0) break;
    nAt += nUsed;
  }
}

void CStreamResampler::Drain(std::vector<float>& outLeft, std::vector<float>& outRight) {
  // Pass-through holds nothing back, so there is no tail to fetch.
  if (m_bPassThrough || m_bRefused || !m_pConverter) return;
  m_converted.resize(kRoomFrames * static_cast<size_t>(m_nChannels));
  while (const size_t nGot = m_pConverter->Drain(m_converted.data(), kRoomFrames))
    Append(nGot, outLeft, outRight);
  m_pConverter->Clear();
}

}  // namespace zdx
