// The decode-ahead stage: a decoder run on a helper thread must deliver exactly what it would on
// the worker, end like it, and stop and join cleanly at every point of its life.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "jobs/decode_ahead.h"
#include "tests/support/blocks.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

using test::CTestSink;
using test::CTestSource;
using test::MakeMusic;
using test::Pcm;
using test::TestSystem;

// A source that tells when it was stopped and deleted (after the wrapper has gone).
struct Seen {
  std::atomic<bool> bStopped{false};
  std::atomic<bool> bDeleted{false};
};

class CSeenSource : public CTestSource {
 public:
  CSeenSource(Pcm pcm, std::vector<int> chunks, Seen* pSeen)
      : CTestSource(std::move(pcm), std::move(chunks)), m_pSeen(pSeen) {}
  ~CSeenSource() override { m_pSeen->bDeleted = true; }
  void Stop() override { m_pSeen->bStopped = true; }

 private:
  Seen* m_pSeen;
};

TEST(DecodeAhead, PassesOnExactlyWhatTheDecoderWritesAndEndsLikeIt) {
  const struct {
    int nChannels;
    size_t nFrames;
    std::vector<int> sourceChunks, sinkChunks;
  } cases[] = {
      {2, 0, {}, {}},                               // empty input ends at once
      {1, 1, {}, {}},                               // one frame
      {2, 4096 * 40 + 17, {}, {}},                  // more than the chunk queue holds
      {2, 100000, {1152, 7, 4096}, {}},             // decoder writes irregular pieces
      {1, 50000, {}, {333, 4096, 1}},               // slow, irregular reader
      {2, 70001, {4095, 1}, {4097 / 2, 17, 4096}},  // both irregular
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nChannels << " ch, " << c.nFrames << " frames");
    const Pcm input = MakeMusic(44100, c.nFrames, c.nChannels);
    Seen seen;
    TestSystem system;
    auto* pAhead = new CDecodeAhead(new CSeenSource(input, c.sourceChunks, &seen));
    auto* pSink = new CTestSink(c.nChannels, 44100, c.sinkChunks);
    system.Connect(pAhead, pSink, c.nChannels);
    EXPECT_EQ(pAhead->GetDuration(), static_cast<int32_t>(c.nFrames * 1000 / 44100));
    EXPECT_EQ(pAhead->m_wfx.nChannels, c.nChannels);

    system.RunBlocks({pAhead, pSink});

    EXPECT_EQ(system.m_nState, STATE_FINISHED);
    EXPECT_EQ(pAhead->m_nState, STATE_FINISHED);
    EXPECT_EQ(pAhead->m_pOut0->m_nState, STATE_END);
    EXPECT_EQ(pAhead->GetProgress(), 100);
    EXPECT_TRUE(seen.bStopped);
    EXPECT_TRUE(pSink->m_bStopped);
    ASSERT_EQ(pSink->m_received.Frames(), input.Frames());
    EXPECT_EQ(pSink->m_received.samples, input.samples);
  }
}

// Drives a wrapper by hand: reset onto outputs, then a few passes without a reader taking
// anything, so the helper fills every chunk and blocks on the full queue.
struct Harness {
  explicit Harness(size_t nFrames, Seen* pSeen)
      : pAhead(std::make_unique<CDecodeAhead>(
            new CSeenSource(MakeMusic(44100, nFrames, 2), {}, pSeen))) {
    pAhead->m_pOut0 = &out0;
    pAhead->m_pOut1 = &out1;
  }
  void ResetAll() {
    pAhead->Reset();
    for (SRingBuffer* pRing : {&out0, &out1}) {
      pRing->GetPending(&reader) = 0;
      pRing->m_pSlowest = &reader;
      pRing->Reset();
      pRing->m_nState = STATE_LIVE;
    }
  }
  SRingBuffer out0{kBufferSamples};
  SRingBuffer out1{kBufferSamples};
  SBlock reader;
  std::unique_ptr<CDecodeAhead> pAhead;
};

TEST(DecodeAhead, StopsAndJoinsAtEveryPointOfItsLife) {
  const size_t kLong = 4096 * 100;  // far more than the queue holds
  {
    SCOPED_TRACE("deleted without ever running");
    Seen seen;
    { Harness h(kLong, &seen); }
    EXPECT_TRUE(seen.bDeleted);
  }
  {
    SCOPED_TRACE("deleted while the helper waits on a full queue");
    Seen seen;
    {
      Harness h(kLong, &seen);
      h.ResetAll();
      ASSERT_EQ(h.pAhead->m_nState, STATE_READY);
      h.pAhead->m_nState = STATE_RUNNING;
      h.pAhead->Run();  // starts the helper and passes the first chunk on
      EXPECT_EQ(h.out0.GetFree(), 0);
    }
    EXPECT_TRUE(seen.bDeleted);
    EXPECT_FALSE(seen.bStopped) << "only the system's Stop stops the decoder";
  }
  {
    SCOPED_TRACE("stopped mid-way, then reset and run again from where the decoder is");
    Seen seen;
    Harness h(kLong, &seen);
    h.ResetAll();
    h.pAhead->m_nState = STATE_RUNNING;
    h.pAhead->Run();
    h.pAhead->Stop();
    EXPECT_TRUE(seen.bStopped);
    EXPECT_FALSE(seen.bDeleted);
    // A second stop (the destructor's) finds nothing left to join.
    h.pAhead->Stop();

    // A new reset starts a new helper; the decoder goes on and the stream still ends.
    h.ResetAll();
    h.pAhead->m_nState = STATE_RUNNING;
    size_t nTaken = 0;
    for (int nPass = 0; nPass < 10000 && h.pAhead->m_nState == STATE_RUNNING; ++nPass) {
      h.pAhead->Run();
      const int32_t n = h.out0.GetPending(&h.reader);
      h.out0.Read(n, &h.reader);
      h.out1.Read(n, &h.reader);
      nTaken += static_cast<size_t>(n);
    }
    EXPECT_EQ(h.pAhead->m_nState, STATE_FINISHED);
    EXPECT_GT(nTaken, 0u);
    EXPECT_LE(nTaken, kLong);
  }
}

}  // namespace
}  // namespace zdx
