#include "filters/play_filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/blocks.h"

namespace zdx {
namespace {

using test::CTestSink;
using test::CTestSource;
using test::Pcm;

constexpr int kRate = 44100;
constexpr size_t kFrames = 3 * kRate;  // 3 s

// Every frame carries its own index (right channel: the negated index less a half), so any lost,
// doubled, swapped or shifted frame shows in the values that arrive.
Pcm Ramp(int nChannels, size_t nFrames = kFrames, int nRate = kRate) {
  Pcm pcm;
  pcm.nChannels = nChannels;
  pcm.nRate = nRate;
  for (size_t i = 0; i < nFrames; ++i) {
    pcm.samples.push_back(static_cast<float>(i));
    if (nChannels == 2) pcm.samples.push_back(-static_cast<float>(i) - 0.5f);
  }
  return pcm;
}

// Frames [nBegin, nEnd) of a ramp, as the sink collects them.
std::vector<float> RampSlice(int nChannels, size_t nBegin, size_t nEnd) {
  std::vector<float> out;
  for (size_t i = nBegin; i < nEnd; ++i) {
    out.push_back(static_cast<float>(i));
    if (nChannels == 2) out.push_back(-static_cast<float>(i) - 0.5f);
  }
  return out;
}

// A system the test drives pass by pass, so it can act between passes as the worker does.
class SteppedSystem : public test::TestSystem {
 public:
  void RunStepped(const std::vector<SBlock*>& blocks, const std::function<void()>& afterPass) {
    for (SBlock* pBlock : blocks) AddBlock(pBlock);
    Reset();
    while (m_nState == STATE_RUNNING) {
      const bool bActive = RunPass();
      afterPass();
      if (m_nState == STATE_RUNNING && !bActive) m_nState = STATE_FINISHED;
    }
    Stop();
  }
};

struct Chain {
  CTestSource* pSource;
  CPlayFilter* pFilter;
  CTestSink* pSink;
};

Chain MakeChain(test::TestSystem& sys, const Pcm& pcm, int nBeginMs, int nEndMs, bool bPlayback,
                std::vector<int> sourceChunks = {}, std::vector<int> sinkChunks = {},
                int nClaimedMs = -1, int nStartMs = 0) {
  Chain c{};
  c.pSource = new CTestSource(pcm, std::move(sourceChunks), nClaimedMs);
  c.pFilter = new CPlayFilter(c.pSource->m_wfx, nBeginMs, nEndMs, nStartMs,
                              c.pSource->GetDuration(), bPlayback);
  c.pSink = new CTestSink(pcm.nChannels, pcm.nRate, std::move(sinkChunks));
  sys.Connect(c.pSource, c.pFilter, pcm.nChannels);
  sys.Connect(c.pFilter, c.pSink, pcm.nChannels);
  return c;
}

TEST(PlayFilter, PassesExactlyTheSelectionWhateverTheChunking) {
  // A low rate keeps the many runs quick; 3 s still spans several buffers.
  constexpr int nRate = 11025;
  constexpr size_t nAll = 3 * nRate;
  const struct {
    const char* pszName;
    int nBeginMs, nEndMs, nClaimedMs;
    size_t nFirst, nEnd;  // frames expected: [nFirst, nEnd)
  } cases[] = {
      {"whole input", 0, 0, -1, 0, nAll},
      {"begin 1 s, open end", 1000, 0, -1, 11025, nAll},
      {"end before begin falls back to the input's end", 2000, 1000, -1, 22050, nAll},
      {"begin and end inside chunks", 37, 1234, -1, 407, 13604},
      {"end past the input", 500, 10000, -1, 5512, nAll},
      {"open end, duration estimated short", 0, 0, 500, 0, nAll},
      {"open end, duration unknown (0)", 250, 0, 0, 2756, nAll},
  };
  const std::vector<std::vector<int>> sourceChunks = {{}, {1000, 333, 4096, 7}, {1, 4095, 2}};
  const std::vector<std::vector<int>> sinkChunks = {{}, {100, 4000, 1}};
  for (const auto& c : cases) {
    for (int nChannels : {1, 2}) {
      for (bool bPlayback : {false, true}) {
        for (const auto& src : sourceChunks) {
          for (const auto& sink : sinkChunks) {
            test::TestSystem sys;
            const Chain chain = MakeChain(sys, Ramp(nChannels, nAll, nRate), c.nBeginMs, c.nEndMs,
                                          bPlayback, src, sink, c.nClaimedMs);
            sys.RunBlocks({chain.pSource, chain.pFilter, chain.pSink});
            const auto& got = chain.pSink->m_received.samples;
            const auto want = RampSlice(nChannels, c.nFirst, c.nEnd);
            SCOPED_TRACE(testing::Message() << c.pszName << ", " << nChannels << " ch, "
                                            << (bPlayback ? "playback" : "conversion"));
            ASSERT_EQ(got.size(), want.size());
            ASSERT_EQ(got, want);
            EXPECT_EQ(sys.m_nState, STATE_FINISHED);
            EXPECT_EQ(chain.pFilter->GetProgress(), 100);
            // A conversion streams: nothing decoded stays behind in the filter.
            if (!bPlayback) {
              EXPECT_EQ(chain.pFilter->CachedFrames(), 0u);
            }
          }
        }
      }
    }
  }
}

TEST(PlayFilter, ConversionKeepsNoCacheWhilePlaybackKeepsWhatItRead) {
  for (bool bPlayback : {false, true}) {
    test::TestSystem sys;
    const Chain chain = MakeChain(sys, Ramp(2), 0, 2000, bPlayback);
    sys.RunBlocks({chain.pSource, chain.pFilter, chain.pSink});
    EXPECT_EQ(chain.pSink->m_received.Frames(), 88200u);
    if (bPlayback) {
      EXPECT_GE(chain.pFilter->CachedFrames(), 88200u);
    } else {
      EXPECT_EQ(chain.pFilter->CachedFrames(), 0u);
    }
  }
}

// Playback seeks made between passes, as the worker makes them: the frames the filter had passed
// on before the seek, then the selection from the seek target, replayed from the cache or decoded
// silently up to the target.
TEST(PlayFilter, SeeksReplayFromTheCacheAndSkipAhead) {
  const struct {
    const char* pszName;
    int nBeginMs;
    int64_t nSeekWhenAt;  // seek once the filter's position reached this frame
    int nNewEndMs;        // SelectionEnd sent with the seek (0: unchanged)
    int nSeekToMs;
    size_t nResumeFrame, nEndFrame;  // after the seek: [nResumeFrame, nEndFrame)
  } cases[] = {
      {"back into the cache", 0, 50000, 0, 10, 441, kFrames},
      {"back to before the selection", 100, 50000, 0, 0, 4410, kFrames},
      {"back, with an end inside the cache", 0, 60000, 1000, 10, 441, 44100},
      {"forward beyond the cache", 0, 10000, 0, 2000, 88200, kFrames},
      {"forward, with an end beyond the cache", 0, 10000, 2500, 2000, 88200, 110250},
  };
  for (const auto& c : cases) {
    for (int nChannels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.pszName << ", " << nChannels << " ch");
      SteppedSystem sys;
      const Chain chain = MakeChain(sys, Ramp(nChannels), c.nBeginMs, 0, true, {777, 4096, 5});
      int64_t nSeekedAt = -1;
      sys.RunStepped({chain.pSource, chain.pFilter, chain.pSink}, [&] {
        CPlayFilter& f = *chain.pFilter;
        if (nSeekedAt >= 0 || f.m_nPosition < c.nSeekWhenAt) return;
        nSeekedAt = f.m_nPosition;
        if (c.nNewEndMs) f.SetSelectionEnd(c.nNewEndMs);
        f.m_nPosition = f.Frames(c.nSeekToMs);
      });
      ASSERT_GE(nSeekedAt, 0);
      auto want = RampSlice(nChannels, static_cast<size_t>(chain.pFilter->m_nSelBegin),
                            static_cast<size_t>(nSeekedAt));
      const auto after = RampSlice(nChannels, c.nResumeFrame, c.nEndFrame);
      want.insert(want.end(), after.begin(), after.end());
      const auto& got = chain.pSink->m_received.samples;
      ASSERT_EQ(got.size(), want.size());
      EXPECT_EQ(got, want);
    }
  }
}

TEST(PlayFilter, StartPositionBeyondTheBeginStartsThere) {
  test::TestSystem sys;
  const Chain chain = MakeChain(sys, Ramp(2), 100, 0, true, {3000}, {}, -1, 1000);
  sys.RunBlocks({chain.pSource, chain.pFilter, chain.pSink});
  EXPECT_EQ(chain.pSink->m_received.samples, RampSlice(2, 44100, kFrames));
}

// The progress after every pass: never backwards, 100 only when the selection's end is reached or
// the input has really ended, whatever the decoder estimated.
TEST(PlayFilter, ProgressFollowsTheSelectionOrTheEstimate) {
  const struct {
    const char* pszName;
    int nBeginMs, nEndMs, nClaimedMs;
    int nMaxBeforeEnd;  // highest progress allowed while the filter still runs
    int nMinBeforeEnd;  // progress that must have been reached before it finishes
  } cases[] = {
      {"closed selection", 1000, 2000, -1, 100, 95},
      {"open end, exact estimate", 0, 0, -1, 99, 95},
      {"open end, estimate short", 0, 0, 1000, 99, 99},
      {"open end, estimate long", 0, 0, 6000, 50, 45},
      {"open end, no estimate", 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    SteppedSystem sys;
    const Chain chain = MakeChain(sys, Ramp(1), c.nBeginMs, c.nEndMs, false, {}, {}, c.nClaimedMs);
    EXPECT_EQ(chain.pFilter->GetProgress(), 0);
    int nLast = 0, nMaxRunning = 0;
    sys.RunStepped({chain.pSource, chain.pFilter, chain.pSink}, [&] {
      const int nNow = chain.pFilter->GetProgress();
      EXPECT_GE(nNow, nLast);
      nLast = nNow;
      if (chain.pFilter->m_nState == STATE_RUNNING) nMaxRunning = std::max(nMaxRunning, nNow);
    });
    EXPECT_LE(nMaxRunning, c.nMaxBeforeEnd);
    EXPECT_GE(nMaxRunning, c.nMinBeforeEnd);
    EXPECT_EQ(chain.pFilter->GetProgress(), 100);
  }
}

TEST(PlayFilter, ResetWaitsForItsInputsAndNeedsItsBuffers) {
  WAVEFORMATEX wfx{};
  wfx.nChannels = 2;
  wfx.nSamplesPerSec = kRate;
  CPlayFilter filter(wfx, 0, 0, 0, 1000, false);
  SRingBuffer in0(kBufferSamples), in1(kBufferSamples), out0(0);
  filter.m_pIn0 = &in0;
  filter.m_pIn1 = &in1;
  filter.m_pOut0 = &out0;
  in0.m_nState = in1.m_nState = STATE_READY;
  filter.m_nState = STATE_RESETTING;
  filter.Reset();  // stereo without a second output
  EXPECT_EQ(filter.m_nState, STATE_RESETTING);

  SRingBuffer out1(0);
  filter.m_pOut1 = &out1;
  in1.m_nState = STATE_RESETTING;
  filter.Reset();  // right input not configured yet
  EXPECT_EQ(filter.m_nState, STATE_RESETTING);
  EXPECT_NE(out0.m_nState, STATE_READY);

  in1.m_nState = STATE_READY;
  filter.Reset();
  EXPECT_EQ(filter.m_nState, STATE_READY);
  EXPECT_EQ(in0.m_pSlowest, &filter);
  EXPECT_EQ(in1.m_pSlowest, &filter);
  EXPECT_EQ(out0.m_nState, STATE_READY);
  EXPECT_EQ(out1.m_nSize, kBufferSamples);
}

}  // namespace
}  // namespace zdx
