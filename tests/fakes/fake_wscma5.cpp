// A stand-in for wscma5.so whose answers a test scripts: each call takes the next answer of the
// script (the last one repeats), records what it was given, and on a positive answer fills that
// many bytes of the output buffer with a counting pattern. The test reaches the controls by
// loading the same file.
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<int32_t> g_answers{1};
std::vector<uint32_t> g_codes;
std::vector<uint32_t> g_capacities;
std::vector<uint8_t> g_lastWave;
uint8_t g_cntInfo[2] = {};
uint32_t g_nLastMode = 0;
size_t g_nCall = 0;

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT void FakeWscScript(const int32_t* pAnswers, int nAnswers, const uint32_t* pCodes,
                               int nCodes) {
  g_answers.assign(pAnswers, pAnswers + nAnswers);
  if (g_answers.empty()) g_answers.push_back(0);
  g_codes.assign(pCodes, pCodes + nCodes);
  g_capacities.clear();
  g_lastWave.clear();
  g_nCall = 0;
  g_nLastMode = 0;
}

// Capacities seen, in call order; returns how many there were.
FAKE_EXPORT int FakeWscCapacities(uint32_t* pOut, int nMax) {
  const int n = static_cast<int>(g_capacities.size());
  for (int i = 0; i < n && i < nMax; ++i) pOut[i] = g_capacities[static_cast<size_t>(i)];
  return n;
}

// The WAV image of the last call: its size, and up to nMax of its bytes copied to pOut.
FAKE_EXPORT size_t FakeWscLastWave(uint8_t* pOut, size_t nMax) {
  const size_t n = g_lastWave.size() < nMax ? g_lastWave.size() : nMax;
  if (n > 0) std::memcpy(pOut, g_lastWave.data(), n);
  return g_lastWave.size();
}

FAKE_EXPORT uint32_t FakeWscLastMode(uint8_t* pCntInfo2) {
  std::memcpy(pCntInfo2, g_cntInfo, 2);
  return g_nLastMode;
}

FAKE_EXPORT int32_t WscCnv(const void* pWave, uint32_t nWaveBytes, const void* pCntInfo,
                           void* pOutput, uint32_t nOutputCapacity, void* pStatus,
                           uint32_t ulDllMode) {
  const int32_t r = g_answers[g_nCall < g_answers.size() ? g_nCall : g_answers.size() - 1];
  ++g_nCall;
  g_capacities.push_back(nOutputCapacity);
  const auto* pBytes = static_cast<const uint8_t*>(pWave);
  g_lastWave.assign(pBytes, pBytes + nWaveBytes);
  std::memcpy(g_cntInfo, pCntInfo, 2);
  g_nLastMode = ulDllMode;
  if (r > 0) {
    auto* pOut = static_cast<uint8_t*>(pOutput);
    const uint32_t n =
        static_cast<uint32_t>(r) < nOutputCapacity ? static_cast<uint32_t>(r) : nOutputCapacity;
    for (uint32_t i = 0; i < n; ++i) pOut[i] = static_cast<uint8_t>(i);
  } else if (r == -1) {
    auto* pCodes = static_cast<int32_t*>(pStatus);
    for (size_t i = 0; i < g_codes.size() && i < 10; ++i)
      pCodes[i] = static_cast<int32_t>(g_codes[i]);
  }
  return r;
}
