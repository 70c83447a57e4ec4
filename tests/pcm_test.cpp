// Float to integer samples: the fast 8-, 16- and 24-bit conversions must give exactly what the rule
// says (floor(x * scale + 0.5), clipped to the range, NaN to the bottom), at every tie and next to
// it.
#include "core/pcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace zdx {
namespace {

// The rule, written the plain way.
int32_t Reference(float x, double fScale, int32_t nLow, int32_t nHigh) {
  const double v = std::floor(static_cast<double>(x) * fScale + 0.5);
  if (!(v > nLow)) return nLow;
  return v >= nHigh ? nHigh : static_cast<int32_t>(v);
}

// Specials, every tie of the scale and its two neighbouring floats, and random values beyond
// full scale.
std::vector<float> Probes(double fScale) {
  const float kInf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {0.0f,
                               -0.0f,
                               1.0f,
                               -1.0f,
                               1.5f,
                               -1.5f,
                               std::numeric_limits<float>::denorm_min(),
                               -std::numeric_limits<float>::denorm_min(),
                               1e-30f,
                               -1e-30f,
                               kInf,
                               -kInf,
                               std::numeric_limits<float>::quiet_NaN(),
                               1e30f,
                               -1e30f};
  // Every tie up to 16 bits; at 24 bits the ties near silence and near both ends of the range.
  const int nSteps = static_cast<int>(2 * fScale) + 8;
  const int nEdge = std::min(nSteps, 70000);
  for (int k = -nSteps; k <= nSteps; ++k) {
    if (k > nEdge - nSteps && k < -nEdge) k = -nEdge;
    if (k > nEdge && k < nSteps - nEdge) k = nSteps - nEdge;
    const float fTie = static_cast<float>(k / (2 * fScale));
    values.push_back(fTie);
    values.push_back(std::nextafter(fTie, kInf));
    values.push_back(std::nextafter(fTie, -kInf));
  }
  std::mt19937 random(11);
  std::uniform_real_distribution<float> uniform(-1.2f, 1.2f);
  for (int i = 0; i < 200000; ++i) values.push_back(uniform(random));
  return values;
}

TEST(Pcm, SixteenBitsFollowTheRoundingAndClippingRuleExactly) {
  for (float x : Probes(32768.0))
    ASSERT_EQ(FloatToPcm16(x), Reference(x, 32768.0, -32768, 32767)) << "x = " << x;
}

TEST(Pcm, TwentyFourBitsFollowTheRoundingAndClippingRuleExactly) {
  for (float x : Probes(8388608.0))
    ASSERT_EQ(FloatToPcm24(x), Reference(x, 8388608.0, -8388608, 8388607)) << "x = " << x;
}

TEST(Pcm, EightBitsFollowTheRoundingAndClippingRuleExactly) {
  // 8-bit WAV is unsigned: the rule at scale 128 with 128 added.
  for (float x : Probes(128.0))
    ASSERT_EQ(FloatToPcm8(x), Reference(x, 128.0, -128, 127) + 128) << "x = " << x;
}

// The block conversions give every sample what the single-sample ones give, whatever the length
// (the groups of eight and the tail), so an encoder's output does not change with them.
TEST(Pcm, BlockConversionsEqualTheSampleByOne) {
  std::vector<float> probes = Probes(32768.0);
  const std::vector<float> wide = Probes(8388608.0);
  probes.insert(probes.end(), wide.begin(), wide.end());
  std::vector<size_t> lengths = {probes.size()};
  for (size_t n = 0; n <= 17; ++n) lengths.push_back(n);
  for (const size_t n : lengths) {
    SCOPED_TRACE(n);
    std::vector<int16_t> out16(n);
    std::vector<int32_t> out32(n), out24(n);
    std::vector<float> outValue(n), outGrid(n);
    // From an offset, so the groups of eight do not start at the vector's own alignment.
    const float* pIn = probes.data() + (n == probes.size() ? 0 : 3);
    FloatsToPcm16(pIn, out16.data(), n);
    FloatsToPcm16(pIn, out32.data(), n);
    FloatsToPcm16(pIn, outValue.data(), n);
    FloatsToPcm24(pIn, out24.data(), n);
    FloatsOnPcm16Grid(pIn, outGrid.data(), n);
    for (size_t i = 0; i < n; ++i) {
      const int16_t nOne = FloatToPcm16(pIn[i]);
      ASSERT_EQ(out16[i], nOne) << "x = " << pIn[i];
      ASSERT_EQ(out32[i], nOne) << "x = " << pIn[i];
      ASSERT_EQ(outValue[i], static_cast<float>(nOne)) << "x = " << pIn[i];
      ASSERT_EQ(outGrid[i], static_cast<float>(nOne) / 32768.0f) << "x = " << pIn[i];
      ASSERT_EQ(out24[i], FloatToPcm24(pIn[i])) << "x = " << pIn[i];
    }
  }
}

}  // namespace
}  // namespace zdx
