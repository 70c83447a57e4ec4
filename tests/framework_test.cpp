#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/block.h"
#include "core/buffer.h"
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

// A block that records what the system does to it. It needs its input (when wired) configured
// before it can reset, like every reader, and configures its output like every writer.
class CProbe : public SBlock {
 public:
  void Reset() override {
    ++m_nResets;
    if (m_pIn && m_pIn->m_nState != STATE_READY) return;
    if (m_pOut) {
      m_pOut->m_nSize = kBufferSamples;
      m_pOut->m_nState = STATE_READY;
    }
    m_nState = STATE_READY;
  }
  void Run() override {
    ++m_nRuns;
    if (m_onRun) m_onRun(*this);
  }
  void Stop() override { ++m_nStops; }

  SBuffer* m_pIn = nullptr;
  SBuffer* m_pOut = nullptr;
  std::function<void(CProbe&)> m_onRun;
  int m_nResets = 0, m_nRuns = 0, m_nStops = 0;
};

std::string ResetFailure(SSystem& sys) {
  try {
    sys.Reset();
  } catch (const SResetError& e) {
    return e.what();
  }
  return "";
}

TEST(RingBuffer, WriteAndReadAgreeOnStartIndicesAcrossTheWrap) {
  SRingBuffer buffer(8);
  buffer.Reset();
  SBlock reader;
  buffer.GetPending(&reader) = 0;
  buffer.m_pSlowest = &reader;

  // Chunks that wrap the 8-sample ring at different places; partial reads in between.
  float fNext = 0.0f, fExpect = 0.0f;
  const struct {
    int32_t nWrite, nRead;
  } steps[] = {{5, 5}, {6, 2}, {0, 4}, {7, 7}, {8, 3}, {0, 5}, {3, 3}};
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "write " << s.nWrite << ", read " << s.nRead);
    if (s.nWrite) {
      ASSERT_LE(s.nWrite, buffer.GetFree());
      std::vector<float> in(static_cast<size_t>(s.nWrite));
      for (float& f : in) f = fNext++;
      const int32_t nExpectedStart = buffer.m_nWritePos;
      const int32_t nStart = buffer.Write(s.nWrite);
      EXPECT_EQ(nStart, nExpectedStart);
      buffer.Store(nStart, in.data(), s.nWrite);
    }
    const int32_t nPendingBefore = buffer.GetPending(&reader);
    const int32_t nStart = buffer.Read(s.nRead, &reader);
    EXPECT_EQ(nStart, (buffer.m_nWritePos - nPendingBefore) & 7);
    std::vector<float> out(static_cast<size_t>(s.nRead));
    buffer.Load(nStart, out.data(), s.nRead);
    for (float f : out) EXPECT_EQ(f, fExpect++);
    EXPECT_EQ(buffer.GetPending(&reader), nPendingBefore - s.nRead);
    EXPECT_EQ(buffer.GetFree(), 8 - buffer.GetPending(&reader));
  }
  EXPECT_EQ(buffer.GetFree(), 8);
}

TEST(RingBuffer, SlowestReaderIsElectedWithTheFirstWinningTies) {
  SRingBuffer buffer(64);
  buffer.Reset();
  SBlock a, b, c;
  for (SBlock* p : {&a, &b, &c}) buffer.GetPending(p) = 0;
  buffer.m_pSlowest = &a;

  buffer.Write(10);
  const struct {
    SBlock* pReader;
    int32_t n;
    SBlock* pSlowest;
    int32_t nFree;
  } steps[] = {
      {&a, 3, &b, 54},   // a 7, b 10, c 10: the tie goes to b, the earlier entry
      {&b, 10, &c, 54},  // a 7, b 0, c 10
      {&c, 5, &a, 57},   // a 7, b 0, c 5
      {&a, 2, &a, 59},   // a 5, b 0, c 5: a is first of the tie
      {&c, 5, &a, 59},   // c is not the slowest: no election
  };
  for (const auto& s : steps) {
    buffer.Read(s.n, s.pReader);
    EXPECT_EQ(buffer.m_pSlowest, s.pSlowest);
    EXPECT_EQ(buffer.GetFree(), s.nFree);
  }
}

TEST(System, ResetsAListInWrongOrderInMorePasses) {
  SSystem sys;
  auto* pSource = new CProbe;
  auto* pMiddle = new CProbe;
  auto* pSink = new CProbe;
  auto* pFirst = new SRingBuffer(0);
  auto* pSecond = new SRingBuffer(0);
  pSource->m_pOut = pMiddle->m_pIn = pFirst;
  pMiddle->m_pOut = pSink->m_pIn = pSecond;
  for (CProbe* p : {pSink, pMiddle, pSource}) sys.AddBlock(p);
  sys.AddBuffer(pFirst);
  sys.AddBuffer(pSecond);

  EXPECT_EQ(ResetFailure(sys), "");
  EXPECT_EQ(sys.m_nState, STATE_RUNNING);
  // Each block becomes ready one pass after its writer.
  EXPECT_EQ(pSource->m_nResets, 1);
  EXPECT_EQ(pMiddle->m_nResets, 2);
  EXPECT_EQ(pSink->m_nResets, 3);
  for (CProbe* p : {pSink, pMiddle, pSource}) EXPECT_EQ(p->m_nState, STATE_RUNNING);
  for (SRingBuffer* p : {pFirst, pSecond}) {
    EXPECT_EQ(p->m_nState, STATE_LIVE);
    EXPECT_EQ(p->m_nSize, kBufferSamples);
  }
}

TEST(System, ResetFailuresThrowTheirOwnError) {
  {
    // A reader whose input nobody writes can never reset.
    SSystem sys;
    auto* pOrphan = new CProbe;
    auto* pOther = new CProbe;
    auto* pUnwritten = new SRingBuffer(0);
    pOrphan->m_pIn = pUnwritten;
    sys.AddBlock(pOther);
    sys.AddBlock(pOrphan);
    sys.AddBuffer(pUnwritten);
    EXPECT_EQ(ResetFailure(sys), "unable to reset all blocks");
    EXPECT_EQ(pOrphan->m_nResets, 3);  // blocks + 1 passes
  }
  {
    // Every block resets, but one buffer is left unconfigured by any writer.
    SSystem sys;
    auto* pSource = new CProbe;
    auto* pSink = new CProbe;
    auto* pUsed = new SRingBuffer(0);
    pSource->m_pOut = pSink->m_pIn = pUsed;
    sys.AddBlock(pSource);
    sys.AddBlock(pSink);
    sys.AddBuffer(pUsed);
    sys.AddBuffer(new SRingBuffer(0));
    EXPECT_EQ(ResetFailure(sys), "unable to reset all buffers");
  }
  {
    // Execute lets the failure out, without running or stopping any block.
    SSystem sys;
    auto* pOrphan = new CProbe;
    auto* pUnwritten = new SRingBuffer(0);
    pOrphan->m_pIn = pUnwritten;
    sys.AddBlock(pOrphan);
    sys.AddBuffer(pUnwritten);
    EXPECT_THROW(sys.Execute(), SResetError);
    EXPECT_EQ(pOrphan->m_nRuns, 0);
    EXPECT_EQ(pOrphan->m_nStops, 0);
  }
}

TEST(System, EmptySystemFinishesAtOnce) {
  SSystem sys;
  sys.Execute();
  EXPECT_EQ(sys.m_nState, STATE_FINISHED);
}

TEST(System, FinishedBlocksAreNotRunButAllAreStopped) {
  SSystem sys;
  auto* pQuick = new CProbe;  // finishes in its first run
  pQuick->m_onRun = [](CProbe& p) { p.m_nState = STATE_FINISHED; };
  auto* pSink = new CProbe;  // a sink that runs three passes
  pSink->m_bSink = true;
  pSink->m_onRun = [](CProbe& p) {
    if (p.m_nRuns == 3) p.m_nState = STATE_FINISHED;
  };
  auto* pIdle = new CProbe;  // not a sink: never keeps the run going on its own
  sys.AddBlock(pQuick);
  sys.AddBlock(pSink);
  sys.AddBlock(pIdle);
  sys.Execute();
  EXPECT_EQ(sys.m_nState, STATE_FINISHED);
  EXPECT_EQ(pQuick->m_nRuns, 1);
  EXPECT_EQ(pSink->m_nRuns, 3);
  EXPECT_EQ(pIdle->m_nRuns, 3);
  for (CProbe* p : {pQuick, pSink, pIdle}) EXPECT_EQ(p->m_nStops, 1);
}

TEST(System, StoppedBlockEndsTheRunAndEveryBlockIsStillStopped) {
  SSystem sys;
  auto* pStopper = new CProbe;
  pStopper->m_onRun = [](CProbe& p) {
    if (p.m_nRuns == 2) p.m_nState = STATE_STOPPED;
  };
  auto* pSink = new CProbe;
  pSink->m_bSink = true;
  sys.AddBlock(pStopper);
  sys.AddBlock(pSink);
  sys.Execute();
  EXPECT_EQ(sys.m_nState, STATE_STOPPED);
  EXPECT_EQ(pSink->m_nRuns, 1);  // the pass that saw the stop ends before the sink
  EXPECT_EQ(pStopper->m_nStops, 1);
  EXPECT_EQ(pSink->m_nStops, 1);
}

}  // namespace
}  // namespace zdx
