#include "tests/support/damage.h"

#include <algorithm>

namespace zdx::test {

std::vector<uint8_t> FlipBytes(std::vector<uint8_t> bytes, size_t nFrom, size_t nCount,
                               uint32_t nSeed) {
  uint32_t nState = nSeed ? nSeed : 1;
  const size_t nEnd = std::min(bytes.size(), nFrom + nCount);
  for (size_t i = nFrom; i < nEnd; ++i) {
    nState = nState * 1664525u + 1013904223u;  // a fixed sequence keeps failures reproducible
    const uint8_t nMask = static_cast<uint8_t>(nState >> 24);
    bytes[i] ^= nMask ? nMask : 0x5a;
  }
  return bytes;
}

std::vector<uint8_t> ZeroRun(std::vector<uint8_t> bytes, size_t nFrom, size_t nLength) {
  const size_t nEnd = std::min(bytes.size(), nFrom + nLength);
  if (nFrom < nEnd)
    std::fill(bytes.begin() + static_cast<long>(nFrom), bytes.begin() + static_cast<long>(nEnd), 0);
  return bytes;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t nLength) {
  bytes.resize(std::min(bytes.size(), nLength));
  return bytes;
}

std::vector<uint8_t> SpreadDamage(std::vector<uint8_t> bytes, size_t nFrom, size_t nEvery,
                                  size_t nZeroRuns, size_t nZeroLength, uint32_t nSeed) {
  uint32_t nState = nSeed ? nSeed : 1;
  for (size_t nBlock = nFrom; nEvery > 0 && nBlock < bytes.size(); nBlock += nEvery) {
    nState = nState * 1664525u + 1013904223u;
    const size_t nAt = nBlock + (nState >> 8) % nEvery;
    if (nAt < bytes.size()) bytes[nAt] ^= static_cast<uint8_t>(1u << (nState >> 29));
  }
  const size_t nSpan = bytes.size() > nFrom ? bytes.size() - nFrom : 0;
  for (size_t k = 1; k <= nZeroRuns; ++k)
    bytes = ZeroRun(std::move(bytes), nFrom + nSpan * k / (nZeroRuns + 1), nZeroLength);
  return bytes;
}

Pcm Slice(const Pcm& pcm, size_t nFrom, size_t nFrames) {
  Pcm part{pcm.nChannels, pcm.nRate, {}};
  const size_t nEnd = std::min(pcm.Frames(), nFrom + nFrames);
  if (nFrom < nEnd)
    part.samples.assign(pcm.samples.begin() + static_cast<long>(nFrom * pcm.nChannels),
                        pcm.samples.begin() + static_cast<long>(nEnd * pcm.nChannels));
  return part;
}

Pcm FfmpegDecode(const std::string& strPath, const TempDir& dir, const std::string& strFormat) {
  if (!HaveProgram("ffmpeg")) return {};
  const std::string strWav = dir.File("ffmpeg-reference.wav");
  const std::string strForce = strFormat.empty() ? "" : " -f " + strFormat;
  // Damage makes ffmpeg talk; only its result matters here.
  if (RunCommand("ffmpeg -v quiet -nostdin -y" + strForce + " -i '" + strPath +
                 "' -c:a pcm_f32le '" + strWav + "' 2>/dev/null") != 0)
    return {};
  return ReadWav(strWav);
}

}  // namespace zdx::test
