// Float to integer samples: the fast 8- and 16-bit conversions must give exactly what the rule says
// (floor(x * scale + 0.5), clipped to the range, NaN to the bottom), at every tie and next to it.
#include "core/pcm.h"

#include <gtest/gtest.h>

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
  const int nSteps = static_cast<int>(2 * fScale) + 8;
  for (int k = -nSteps; k <= nSteps; ++k) {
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

TEST(Pcm, EightBitsFollowTheRoundingAndClippingRuleExactly) {
  // 8-bit WAV is unsigned: the rule at scale 128 with 128 added.
  for (float x : Probes(128.0))
    ASSERT_EQ(FloatToPcm8(x), Reference(x, 128.0, -128, 127) + 128) << "x = " << x;
}

}  // namespace
}  // namespace zdx
