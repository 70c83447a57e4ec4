// The conversion driver on its own worker thread, with test blocks for decoder and encoder and a
// mailbox that records what the worker reports.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/pcm.h"
#include "jobs/converter.h"
#include "jobs/mailbox.h"
#include "jobs/worker_queue.h"
#include "playback/player.h"
#include "playback/queued_device.h"
#include "tests/support/blocks.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

using test::CTestSink;
using test::CTestSource;
using test::MakeSines;
using test::Pcm;

// What a sink saw, kept after the worker has deleted it.
struct Observed {
  // Stays empty until the sink's destructor runs, so it may be read only once the worker has
  // finished with the sink.
  Pcm received;
  bool bStopped = false;
  bool bDeleted = false;
};

// The worker deletes its blocks, so a test cannot ask the sink itself afterwards. This one copies
// its state into an Observed that the test owns, which must therefore outlive the job.
class CObservedSink : public CTestSink {
 public:
  CObservedSink(int nChannels, int nRate, Observed* pObserved)
      : CTestSink(nChannels, nRate), m_pObserved(pObserved) {}
  // The base members are still alive in this body, so they can be copied here. bDeleted also
  // proves that the job released its encoder.
  ~CObservedSink() override {
    m_pObserved->received = m_received;
    m_pObserved->bStopped = m_bStopped;
    m_pObserved->bDeleted = true;
  }

 private:
  Observed* m_pObserved;
};

// A sink whose reset never completes: the system cannot start.
class CStuckSink : public CObservedSink {
 public:
  using CObservedSink::CObservedSink;
  void Reset() override {}
};

// A sound device that plays everything the moment it is written and keeps the bytes: a playback
// then runs as fast as a conversion, and what reached the device can be compared.
class CCaptureDevice : public CQueuedDevice {
 public:
  // The byte vector is borrowed. It must outlive the player that owns this device, because the job
  // ends before the test compares the bytes.
  explicit CCaptureDevice(std::vector<uint8_t>* pBytes) : m_pBytes(pBytes) {}
  // Close runs here because virtual calls made from a base class destructor would no longer reach
  // the overrides of this class.
  ~CCaptureDevice() override { Close(); }

 protected:
  bool OpenDevice(const WAVEFORMATEX&, std::string&) override { return true; }
  void CloseDevice() override {}
  // Takes the entries that start at or after m_nPlayed, then moves m_nPlayed to the queue's end,
  // so an entry still listed at the next call is not copied twice. With entries at 0 and 100 and
  // an end of 200, both are copied; if a later call lists 0, 100 and 200, only the last is added.
  int64_t Pump(const std::deque<SEntry>& entries, int64_t nQueuedEnd) override {
    for (const SEntry& entry : entries)
      if (entry.nStartFrame >= m_nPlayed)
        m_pBytes->insert(m_pBytes->end(), entry.pHeader->lpData,
                         entry.pHeader->lpData + entry.pHeader->dwBufferLength);
    m_nPlayed = nQueuedEnd;
    return m_nPlayed;
  }
  // Returning the present moment means that the next pump is due at once, with no wait for real
  // playing time.
  Clock::time_point NextPump(const std::deque<SEntry>&) override { return Clock::now(); }
  // Counting restarts at frame 0, so entries numbered from 0 again are not mistaken for played
  // ones. Bytes already captured stay in the vector.
  void DropDevice() override { m_nPlayed = 0; }
  void PauseDevice(bool) override {}

 private:
  std::vector<uint8_t>* m_pBytes;
  int64_t m_nPlayed = 0;
};

// A player on a capture device, opened for 16-bit mono at 44100 Hz.
CPlayer* NewCapturePlayer(std::vector<uint8_t>* pBytes) {
  auto* pPlayer = new CPlayer(std::make_unique<CCaptureDevice>(pBytes));
  WAVEFORMATEX wfx;
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = 1;
  wfx.nSamplesPerSec = 44100;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = 2;
  // 44100 frames a second at 2 bytes each; this and the block size must change together with the
  // channels or the bit depth.
  wfx.nAvgBytesPerSec = 88200;
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be used
  // in a function that returns one.
  EXPECT_TRUE(pPlayer->Open(wfx));
  return pPlayer;
}

// 16-bit little-endian bytes of frames [nBegin, nEnd) of a mono signal, at a gain.
std::vector<uint8_t> DeviceBytes(const Pcm& pcm, size_t nBegin, size_t nEnd, float fGain = 1.0f) {
  std::vector<uint8_t> bytes;
  for (size_t i = nBegin; i < nEnd; ++i) {
    // The gain is applied before the conversion to 16 bits. The unsigned cast keeps the bit
    // pattern for the split into bytes: -2 becomes 0xFFFE and is stored as FE, FF.
    const auto v = static_cast<uint16_t>(FloatToPcm16(pcm.At(i, 0) * fGain));
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  return bytes;
}

struct Message {
  uint32_t nMsg;
  int64_t wParam;
  int64_t lParam;
};

// Runs one job to its end on a worker while this thread answers the mailbox.
class JobRunner {
 public:
  JobRunner()
      : m_mailbox([this](uint32_t nMsg, int64_t wParam, int64_t lParam) -> int64_t {
          // Every message is recorded, position questions included, so a test that expects a
          // single message also proves that no question was asked.
          messages.push_back({nMsg, wParam, lParam});
          if (nMsg == WM_CONV_DONE) m_bDone = true;
          // The return value is the answer to the worker. It is 0 for all but a position question,
          // and for that too when the test has set no answerPosition.
          return nMsg == WM_CONV_GET_POSITION && answerPosition ? answerPosition() : 0;
        }) {}

  // The job's queue exists before the worker starts, as the control makes it.
  std::shared_ptr<CWorkerQueue> pQueue = std::make_shared<CWorkerQueue>();
  std::vector<Message> messages;
  std::function<int64_t()> answerPosition;

  // Takes over both blocks: the caller must not touch them after this call. m_bDone is never set
  // back, so a runner serves one job.
  void Run(CDecoder* pDecoder, CEncoder* pEncoder, int32_t nVolumePercent = 100,
           int32_t nSelectionBegin = 0, int32_t nSelectionEnd = 0) {
    auto* pJob = new CConvertJob;
    pJob->pNotify = &m_mailbox;
    pJob->pQueue = pQueue;
    pJob->pDecoder = pDecoder;
    pJob->pEncoder = pEncoder;
    pJob->bPlayback = dynamic_cast<CPlayer*>(pEncoder) != nullptr;  // as the control knows it
    pJob->nVolumePercent = nVolumePercent;
    pJob->nSelectionBegin = nSelectionBegin;
    pJob->nSelectionEnd = nSelectionEnd;
    pJob->nDurationMs = pDecoder->GetDuration();  // asked on the host thread, as the control does
    pJob->pFinished = std::make_shared<std::atomic<bool>>(false);
    // A share of the flag is kept before the thread starts, because the job belongs to the worker
    // from then on and must not be read here.
    const auto pFinished = pJob->pFinished;
    std::thread worker(ConverterThreadProc, pJob);
    while (!m_bDone) m_mailbox.WaitMessages(-1);
    // Joining also makes the worker's writes to Observed or to the captured bytes visible here, so
    // the tests read them without a lock.
    worker.join();
    EXPECT_TRUE(pFinished->load());
  }

  // Picks the lParam values in order of arrival. For WM_CONV_PROGRESS a wParam of 1 marks
  // percentages and 0 marks playback positions.
  std::vector<int64_t> Values(uint32_t nMsg, int64_t wParam) const {
    std::vector<int64_t> values;
    for (const Message& m : messages)
      if (m.nMsg == nMsg && m.wParam == wParam) values.push_back(m.lParam);
    return values;
  }

 private:
  CMailbox m_mailbox;
  bool m_bDone = false;
};

TEST(ConverterThread, ReportsRisingPercentagesAndEndsWithDone) {
  Observed observed;
  JobRunner runner;
  // Ten seconds of stereo, which leaves room for several different percentages.
  const Pcm input = MakeSines(44100, 441000, {440.0, 660.0});
  runner.Run(new CTestSource(input), new CObservedSink(2, 44100, &observed));

  ASSERT_FALSE(runner.messages.empty());
  const Message& last = runner.messages.back();
  EXPECT_EQ(last.nMsg, WM_CONV_DONE);
  EXPECT_EQ(last.lParam, 1);
  EXPECT_EQ(last.wParam, 0);
  const std::vector<int64_t> percents = runner.Values(WM_CONV_PROGRESS, 1);
  ASSERT_GE(percents.size(), 2u);
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  // Strictly greater, so a percentage reported twice fails as well as one that falls.
  for (size_t i = 1; i < percents.size(); ++i) EXPECT_GT(percents[i], percents[i - 1]);
  EXPECT_TRUE(observed.bStopped);
  EXPECT_TRUE(observed.bDeleted);
  // Bit-for-bit equality is possible because rate, channels and volume all pass through unchanged.
  EXPECT_EQ(observed.received.samples, input.samples);
}

TEST(ConverterThread, TheGraphAdaptsChannelsAndRateToTheEncoder) {
  const struct {
    int nInChannels, nInRate, nOutChannels, nOutRate;
  } cases[] = {
      {1, 44100, 2, 44100}, {2, 44100, 1, 44100}, {2, 22050, 2, 44100},
      {1, 48000, 1, 8000},  {2, 8000, 1, 44100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nInChannels << " ch " << c.nInRate << " Hz -> "
                                    << c.nOutChannels << " ch " << c.nOutRate << " Hz");
    // A different tone per channel shows a swap or a leak.
    const Pcm input = MakeSines(c.nInRate, static_cast<size_t>(c.nInRate), {300.0, 500.0});
    Pcm in = input;
    // A mono case keeps only the first channel's tone.
    if (c.nInChannels == 1) {
      in.nChannels = 1;
      in.samples.clear();
      for (size_t i = 0; i < input.Frames(); ++i) in.samples.push_back(input.At(i, 0));
    }
    Observed observed;
    JobRunner runner;
    runner.Run(new CTestSource(in), new CObservedSink(c.nOutChannels, c.nOutRate, &observed));
    const Pcm& out = observed.received;
    ASSERT_EQ(out.nChannels, c.nOutChannels);
    // Resampling may miss the ideal length of one second by 1 %, which is 441 frames at 44100 Hz
    // and 80 at 8000 Hz.
    EXPECT_NEAR(static_cast<double>(out.Frames()), static_cast<double>(c.nOutRate),
                c.nOutRate / 100.0);
    if (c.nInRate != c.nOutRate) continue;
    // Same rate: the samples are known exactly.
    for (size_t i = 0; i < out.Frames(); ++i) {
      const float fLeft = in.At(i, 0);
      // For mono input the index is 0, so fRight equals fLeft and a stereo output must carry the
      // same sample twice.
      const float fRight = in.At(i, c.nInChannels - 1);
      if (c.nOutChannels == 2) {
        ASSERT_EQ(out.At(i, 0), fLeft) << i;
        ASSERT_EQ(out.At(i, 1), fRight) << i;
      } else {
        // Mixing down takes the mean of both channels; the comparison allows for float rounding,
        // while the copied samples above must match exactly.
        ASSERT_FLOAT_EQ(out.At(i, 0), (fLeft + fRight) * 0.5f) << i;
      }
    }
  }
}

TEST(ConverterThread, AStopWaitingAtTheStartEndsTheJobAtOnceButStillStopsTheBlocks) {
  Observed observed;
  JobRunner runner;
  // Posted before the thread exists, so the stop is certain to be waiting when the worker first
  // looks.
  runner.pQueue->Post(WM_CONV_STOP, 0);
  runner.Run(new CTestSource(MakeSines(44100, 44100, {440.0})),
             new CObservedSink(1, 44100, &observed));
  ASSERT_EQ(runner.messages.size(), 1u) << "no report before the end";
  EXPECT_EQ(runner.messages[0].nMsg, WM_CONV_DONE);
  EXPECT_EQ(runner.messages[0].lParam, 1);
  EXPECT_TRUE(observed.bStopped);
  EXPECT_EQ(observed.received.Frames(), 0u);
}

TEST(ConverterThread, AConversionIgnoresPlaybackMessages) {
  Observed observed;
  JobRunner runner;
  // Each of these would show if it were obeyed: the volume would scale the samples, and the
  // selection or the seek would drop some of the one second of input.
  runner.pQueue->Post(WM_CONV_VOLUME, 10);
  runner.pQueue->Post(WM_CONV_SELECTION_BEGIN, 500);
  runner.pQueue->Post(WM_CONV_SELECTION_END, 600);
  runner.pQueue->Post(WM_CONV_SEEK, 700);
  runner.pQueue->Post(0x4242, 1);  // unknown: dropped
  const Pcm input = MakeSines(44100, 44100, {440.0});
  runner.Run(new CTestSource(input), new CObservedSink(1, 44100, &observed));
  EXPECT_EQ(observed.received.samples, input.samples);
}

TEST(ConverterThread, AFailedResetEndsWithDoneZeroAndSkipsTheStopHooks) {
  Observed observed;
  JobRunner runner;
  runner.Run(new CTestSource(MakeSines(44100, 4410, {440.0})), new CStuckSink(1, 44100, &observed));
  // The end is the only message: a failed start gives no progress report, and lParam 0 tells it
  // from the 1 of a job that was stopped or completed.
  ASSERT_EQ(runner.messages.size(), 1u);
  EXPECT_EQ(runner.messages[0].nMsg, WM_CONV_DONE);
  EXPECT_EQ(runner.messages[0].lParam, 0);
  EXPECT_FALSE(observed.bStopped);
  EXPECT_TRUE(observed.bDeleted);
}

TEST(ConverterThread, PlaybackReportsAPositionOnlyAfter50MsOfMovement) {
  std::vector<uint8_t> bytes;
  JobRunner runner;
  const std::vector<int64_t> answers = {10, 40, 59, 60, 108, 109};
  size_t nAsked = 0;
  // Once the list is used up the last answer, 109, repeats. That is no movement, so it adds no
  // report, while nAsked goes on counting the questions.
  runner.answerPosition = [&] { return answers[std::min(nAsked++, answers.size() - 1)]; };
  CTestSource* pSource = new CTestSource(MakeSines(44100, 44100, {440.0}));
  runner.Run(pSource, NewCapturePlayer(&bytes));
  EXPECT_GT(nAsked, answers.size()) << "asked at every pass";
  // From the start value -1: 10, 40 are too close; 59 is 60 away; 60 and 108 are within 49 ms of
  // 59; 109 is 50 away.
  EXPECT_EQ(runner.Values(WM_CONV_PROGRESS, 0), (std::vector<int64_t>{59, 109}));
  EXPECT_TRUE(runner.Values(WM_CONV_PROGRESS, 1).empty()) << "no percentages in playback";
  EXPECT_EQ(runner.messages.back().nMsg, WM_CONV_DONE);
}

TEST(ConverterThread, PlaybackFollowsVolumeSelectionAndSeekMessages) {
  const Pcm input = MakeSines(44100, 44100, {440.0});
  const size_t nAll = input.Frames();
  const struct {
    const char* pszName;
    std::vector<SWorkerMessage> messages;
    // The expected range in frames, end excluded: 500 ms at 44100 Hz is frame 22050 and 250 ms is
    // frame 11025.
    size_t nBegin, nEnd;
    float fGain;
  } cases[] = {
      {"nothing", {}, 0, nAll, 1.0f},
      {"volume 50 %", {{WM_CONV_VOLUME, 50}}, 0, nAll, 0.5f},
      {"seek to 500 ms", {{WM_CONV_SEEK, 500}}, 22050, nAll, 1.0f},
      {"negative seek ignored", {{WM_CONV_SEEK, 500}, {WM_CONV_SEEK, -5}}, 22050, nAll, 1.0f},
      {"selection from 500 ms", {{WM_CONV_SELECTION_BEGIN, 500}}, 22050, nAll, 1.0f},
      {"selection to 250 ms", {{WM_CONV_SELECTION_END, 250}}, 0, 11025, 1.0f},
      {"unknown message dropped", {{0x4242, 7}}, 0, nAll, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::vector<uint8_t> bytes;
    JobRunner runner;
    // Waiting when the worker starts, so applied before its first pass.
    for (const SWorkerMessage& m : c.messages) runner.pQueue->Post(m.nMsg, m.lParam);
    runner.Run(new CTestSource(input), NewCapturePlayer(&bytes));
    // Compared inside EXPECT_TRUE so that a failure prints the number of frames, at 2 bytes each,
    // instead of the contents of both vectors.
    EXPECT_TRUE(bytes == DeviceBytes(input, c.nBegin, c.nEnd, c.fGain))
        << bytes.size() / 2 << " frames played";
  }
}

}  // namespace
}  // namespace zdx
