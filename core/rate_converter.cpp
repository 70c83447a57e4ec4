#include "core/rate_converter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zdx {

CRateConverter::CRateConverter(int32_t nFromRate, int32_t nToRate, int nChannels)
    : m_nFromRate(nFromRate), m_nToRate(nToRate), m_nChannels(nChannels == 1 ? 1 : 2) {
  if (nFromRate <= 0 || nToRate <= 0 ||
      !IsRatioSupported(static_cast<double>(nToRate) / static_cast<double>(nFromRate)))
    return;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  // One thread: a job's helper threads must cost nothing extra when every core has a job.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  m_pSoxr = soxr_create(nFromRate, nToRate, static_cast<unsigned>(m_nChannels), &error, &io,
                        &quality, &runtime);
  if (error && m_pSoxr) {
    soxr_delete(m_pSoxr);
    m_pSoxr = nullptr;
  }
}

CRateConverter::~CRateConverter() {
  if (m_pSoxr) soxr_delete(m_pSoxr);
}

bool CRateConverter::IsRatioSupported(double fRatio) {
  return std::isfinite(fRatio) && fRatio >= 1.0 / 256.0 && fRatio <= 256.0;
}

int64_t CRateConverter::OutputFrames(int64_t nFrames, int32_t nFromRate, int32_t nToRate) {
  if (nFrames <= 0 || nFromRate <= 0 || nToRate <= 0) return 0;
  // Whole and remainder apart, so hours at 384 kHz stay far from overflowing.
  const int64_t nWhole = nFrames / nFromRate, nPart = nFrames % nFromRate;
  return nWhole * nToRate + (nPart * nToRate + nFromRate / 2) / nFromRate;
}

size_t CRateConverter::Allowed(size_t nRoom, bool bEnded) const {
  if (!bEnded) return nRoom;
  const int64_t nDue = OutputFrames(m_nIn, m_nFromRate, m_nToRate) - m_nOut;
  return static_cast<size_t>(std::clamp<int64_t>(nDue, 0, static_cast<int64_t>(nRoom)));
}

size_t CRateConverter::Process(const float* pIn, size_t nFrames, float* pOut, size_t nRoom,
                               size_t* pUsed) {
  *pUsed = 0;
  if (!m_pSoxr || nFrames == 0) return 0;
  size_t nDone = 0;
  if (soxr_process(m_pSoxr, pIn, nFrames, pUsed, pOut, Allowed(nRoom, false), &nDone) != nullptr) {
    // A failing engine takes its input and gives nothing, so the stream still ends.
    *pUsed = nFrames;
    nDone = 0;
  }
  m_nIn += static_cast<int64_t>(*pUsed);
  m_nOut += static_cast<int64_t>(nDone);
  return nDone;
}

size_t CRateConverter::Drain(float* pOut, size_t nRoom) {
  if (!m_pSoxr) return 0;
  const size_t nAllowed = Allowed(nRoom, true);
  if (nAllowed == 0) return 0;
  size_t nDone = 0;
  if (!m_bTailDone) {
    if (soxr_process(m_pSoxr, nullptr, 0, nullptr, pOut, nAllowed, &nDone) != nullptr) nDone = 0;
    m_bTailDone = nDone == 0;
  }
  if (m_bTailDone) {
    // The engine gave all it had and the length is not reached yet (a stream shorter than its
    // filter): silence makes up the difference.
    nDone = nAllowed;
    std::memset(pOut, 0, sizeof(float) * nDone * static_cast<size_t>(m_nChannels));
  }
  m_nOut += static_cast<int64_t>(nDone);
  return nDone;
}

void CRateConverter::Clear() {
  if (m_pSoxr) soxr_clear(m_pSoxr);
  m_nIn = m_nOut = 0;
  m_bTailDone = false;
}

std::string CRateConverter::LibraryVersion() {
  // "libsoxr-0.1.3"
  const std::string strText = soxr_version();
  const size_t nDash = strText.rfind('-');
  return nDash == std::string::npos ? strText : strText.substr(nDash + 1);
}

}  // namespace zdx
