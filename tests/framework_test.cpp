#include <gtest/gtest.h>

#include "engine/block.h"
#include "engine/buffer.h"
#include "tests/support/blocks.h"

namespace zdx {
namespace {

TEST(RingBuffer, SizeRoundsUpToPowerOfTwo) {
  const struct {
    int32_t nRequested, nExpected;
  } cases[] = {{0, 2048}, {3000, 4096}, {4096, 4096}, {4097, 8192}, {1, 1}};
  for (const auto& c : cases) {
    SRingBuffer buffer(c.nRequested);
    buffer.Reset();
    EXPECT_EQ(buffer.m_nSize, c.nExpected) << c.nRequested;
    EXPECT_EQ(buffer.m_nMask, c.nExpected - 1);
    EXPECT_EQ(buffer.m_nState, STATE_READY);
  }
}

}  // namespace
}  // namespace zdx
