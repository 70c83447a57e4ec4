/*
 * Checks a filter that mixes channels and scales volume on float samples, by running it between a
 * test source and a test sink. Filter builds and runs that chain, and the tests compare what the
 * sink received with worked values or with the input itself. Chunk sizes on both sides can be
 * varied, because the result must not depend on how the samples are split.
 */
#include "filters/wav_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/blocks.h"

namespace zdx {
namespace {

using test::CTestSink;
using test::CTestSource;
using test::Pcm;

// Runs pcm through a CWavFilter into a sink of nOutChannels.
Pcm Filter(const Pcm& pcm, int nOutChannels, int nVolumePercent, std::vector<int> sourceChunks = {},
           std::vector<int> sinkChunks = {}) {
  test::TestSystem sys;
  // The source comes first because the filter is built from its wave format.
  auto* pSource = new CTestSource(pcm, std::move(sourceChunks));
  auto* pFilter = new CWavFilter(pSource->m_wfx, nOutChannels, nVolumePercent);
  auto* pSink = new CTestSink(nOutChannels, pcm.nRate, std::move(sinkChunks));
  sys.Connect(pSource, pFilter, pcm.nChannels);
  sys.Connect(pFilter, pSink, nOutChannels);
  sys.RunBlocks({pSource, pFilter, pSink});
  // An EXPECT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(sys.m_nState, STATE_FINISHED);
  return pSink->m_received;
}

// A mono signal uses fLeft alone and ignores fRight. The sample rate stays at the default of Pcm.
Pcm Constant(int nChannels, float fLeft, float fRight, size_t nFrames = 10000) {
  Pcm pcm;
  pcm.nChannels = nChannels;
  for (size_t i = 0; i < nFrames; ++i) {
    pcm.samples.push_back(fLeft);
    if (nChannels == 2) pcm.samples.push_back(fRight);
  }
  return pcm;
}

TEST(WavFilter, MixesChannelsAndAppliesTheVolume) {
  // Stereo to mono takes the mean, then the volume: (0.5 + 0.25) / 2 = 0.375, and 0.75 at 200 %.
  // Results above 1.0 must pass unclipped.
  const struct {
    const char* pszName;
    int nInChannels;
    float fInL, fInR;
    int nOutChannels, nVolume;
    float fOutL, fOutR;
  } cases[] = {
      {"stereo to mono at 100 %", 2, 0.5f, 0.25f, 1, 100, 0.375f, 0.0f},
      {"stereo to mono at 200 %", 2, 0.5f, 0.25f, 1, 200, 0.75f, 0.0f},
      {"mono to stereo at 50 %", 1, 0.8f, 0.0f, 2, 50, 0.4f, 0.4f},
      {"stereo kept, sides apart", 2, 0.5f, -0.25f, 2, 100, 0.5f, -0.25f},
      {"stereo kept at 10 %", 2, 1.0f, -0.5f, 2, 10, 0.1f, -0.05f},
      {"mono at 500 % is not clipped", 1, 1.0f, 0.0f, 1, 500, 5.0f, 0.0f},
      {"full scale stereo at 500 % is not clipped", 2, 1.0f, -1.0f, 2, 500, 5.0f, -5.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const Pcm out = Filter(Constant(c.nInChannels, c.fInL, c.fInR), c.nOutChannels, c.nVolume);
    ASSERT_EQ(out.nChannels, c.nOutChannels);
    ASSERT_EQ(out.Frames(), 10000u);
    // Steps of 997 sample 11 of the 10000 frames, from 0 to 9970.
    for (size_t i = 0; i < out.Frames(); i += 997) {
      EXPECT_FLOAT_EQ(out.At(i, 0), c.fOutL);
      if (c.nOutChannels == 2) {
        EXPECT_FLOAT_EQ(out.At(i, 1), c.fOutR);
      }
    }
  }
}

// At 100 % the filter is an exact copy whatever the chunk sizes, and a stereo pair with a
// different tone per channel arrives unswapped and unmixed.
TEST(WavFilter, CopiesExactlyWhateverTheChunking) {
  const Pcm stereo = test::MakeSines(44100, 30000, {440.0, 3000.0});
  const Pcm mono = test::MakeSines(44100, 30000, {1000.0});
  // An empty list leaves the chunking to the test blocks. The uneven sizes make source and sink
  // boundaries fall at different places.
  const std::vector<std::vector<int>> sourceChunks = {{}, {1, 4096, 333}};
  const std::vector<std::vector<int>> sinkChunks = {{}, {4000, 17}};
  for (const auto& src : sourceChunks) {
    for (const auto& sink : sinkChunks) {
      EXPECT_EQ(Filter(stereo, 2, 100, src, sink).samples, stereo.samples);
      EXPECT_EQ(Filter(mono, 1, 100, src, sink).samples, mono.samples);
      // Mono to stereo at 100 %: both sides are the input.
      const Pcm spread = Filter(mono, 2, 100, src, sink);
      // Guards the loop, which uses one index for both signals.
      ASSERT_EQ(spread.Frames(), mono.Frames());
      for (size_t i = 0; i < spread.Frames(); ++i) {
        ASSERT_EQ(spread.At(i, 0), mono.At(i, 0));
        ASSERT_EQ(spread.At(i, 1), mono.At(i, 0));
      }
    }
  }
}

}  // namespace
}  // namespace zdx
