// A conversion split into stages on their own threads (decoding, then the filters and the
// resampler, then the encoder on the worker) must write the same bytes as one that runs every block
// on the worker, report progress and end like it, stop cleanly when cancelled, and never hang
// when a block at either end gives up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jobs/converter.h"
#include "jobs/mailbox.h"
#include "jobs/worker_queue.h"
#include "tests/support/blocks.h"
#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"

namespace zdx {
namespace {

using test::CTestSink;
using test::CTestSource;
using test::MakeMusic;
using test::Pcm;
using test::TempDir;

// Where the blocks of a conversion run; set through the switches the library reads when a job
// starts (no job runs while they change).
enum class EThreads { kWorker, kDecodeAhead, kPipeline };

void UseThreads(EThreads threads) {
  setenv("ZENDRAFIX_DECODE_AHEAD", threads == EThreads::kWorker ? "0" : "1", 1);
  setenv("ZENDRAFIX_PIPELINE", threads == EThreads::kPipeline ? "1" : "0", 1);
}

const char* Name(EThreads threads) {
  switch (threads) {
    case EThreads::kWorker:
      return "all on the worker";
    case EThreads::kDecodeAhead:
      return "decoding ahead";
    case EThreads::kPipeline:
      return "decoder, filters and encoder in stages";
  }
  return "";
}

class CEvents : public IQuillonEvents {
 public:
  void OnConvertEnd() override { ++nEnds; }
  void OnConvertProgress(int32_t nPercent) override {
    percents.push_back(nPercent);
    if (onProgress) onProgress(nPercent);
  }

  int nEnds = 0;
  std::vector<int32_t> percents;
  std::function<void(int32_t)> onProgress;
};

class PipelineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pDir = new TempDir;
    // Six seconds of music at 48 kHz, as lame writes it (resampled to 44.1 kHz on the way to
    // most outputs), and the same at 44.1 kHz as a WAV (resampled to 48 kHz for Opus).
    test::WriteWav(s_pDir->File("src48.wav"), MakeMusic(48000, 48000 * 6, 2));
    test::WriteWav(s_pDir->File("src44.wav"), MakeMusic(44100, 44100 * 6, 2));
    if (test::HaveProgram("lame"))
      test::RunCommand("lame --quiet -b 192 '" + s_pDir->File("src48.wav") + "' '" +
                       s_pDir->File("in48.mp3") + "'");
  }
  static void TearDownTestSuite() {
    delete s_pDir;
    s_pDir = nullptr;
    unsetenv("ZENDRAFIX_DECODE_AHEAD");
    unsetenv("ZENDRAFIX_PIPELINE");
  }

  // Converts with the blocks placed as asked; answers the output's bytes (empty on failure).
  std::vector<uint8_t> Convert(EThreads threads, const std::string& strInput,
                               const std::string& strFormat, const SOutputSettings& settings,
                               int32_t nVolume, int32_t nSelBegin, int32_t nSelEnd) {
    UseThreads(threads);
    const std::string strOut = s_pDir->File("out." + strFormat);
    CQuillon quillon;
    CEvents events;
    quillon.Connect(&events);
    quillon.SetInputFile(strInput);
    quillon.SetOutputFile(strOut);
    quillon.SetVolumePercent(nVolume);
    quillon.SetSelectionBegin(nSelBegin);
    quillon.SetSelectionEnd(nSelEnd);
    EXPECT_TRUE(quillon.Convert(strFormat, settings)) << quillon.LastErrorDesc();
    while (quillon.IsBusy()) quillon.WaitMessages(-1);
    EXPECT_EQ(events.nEnds, 1);
    EXPECT_EQ(quillon.LastErrorCode(), EError::kOk) << quillon.LastErrorDesc();
    // Progress as every conversion reports it: rising, ending at 100. (Where it starts depends on
    // how much input the first piece of output needed: a selection's start is skipped first.)
    EXPECT_FALSE(events.percents.empty());
    if (!events.percents.empty()) {
      EXPECT_EQ(events.percents.back(), 100);
    }
    for (size_t i = 1; i < events.percents.size(); ++i)
      EXPECT_GT(events.percents[i], events.percents[i - 1]);
    return test::ReadBytes(strOut);
  }

  static TempDir* s_pDir;
};

TempDir* PipelineTest::s_pDir = nullptr;

TEST_F(PipelineTest, EveryPlacementOfTheStagesWritesTheSameBytes) {
  if (!test::HaveProgram("lame")) GTEST_SKIP() << "lame is needed for the MP3 input";
  const std::string strMp3 = s_pDir->File("in48.mp3");
  const std::string strWav44 = s_pDir->File("src44.wav");
  auto Settings = [](int32_t nRate, int16_t nChannels, int16_t nBits, int32_t nBitrate,
                     int32_t nQuality) {
    SOutputSettings s = ZDX_OUTPUT_SETTINGS_INIT;
    s.samples_per_sec = nRate;
    s.channels = nChannels;
    s.bits_per_sample = nBits;
    s.bitrate_kbps = nBitrate;
    s.quality = nQuality;
    return s;
  };
  const struct {
    const char* pszName;
    std::string strInput;
    const char* pszFormat;
    SOutputSettings settings;
    int32_t nVolume, nSelBegin, nSelEnd;
  } cases[] = {
      {"MP3 48 kHz -> MP3 44.1 kHz", strMp3, "mp3", Settings(44100, 2, 0, 128, 0), 100, 0, 0},
      {"MP3 -> WAV, resampled, louder, a selection", strMp3, "wav", Settings(44100, 2, 16, 0, 0),
       180, 1200, 4700},
      {"MP3 -> mono 8 kHz MP3, quieter", strMp3, "mp3", Settings(8000, 1, 0, 32, 0), 40, 0, 0},
      {"MP3 -> Ogg, same rate, from 2 s", strMp3, "ogg", Settings(48000, 2, 0, 0, 3), 100, 2000, 0},
      {"MP3 -> FLAC 44.1 kHz", strMp3, "flac", Settings(44100, 2, 16, 0, 5), 100, 0, 0},
      {"WAV 44.1 kHz -> Opus 48 kHz, a selection", strWav44, "opus", Settings(48000, 2, 0, 96, 0),
       120, 500, 3000},
      {"WAV -> WAV, same rate, mono", strWav44, "wav", Settings(44100, 1, 16, 0, 0), 100, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::vector<uint8_t> reference = Convert(EThreads::kWorker, c.strInput, c.pszFormat,
                                                   c.settings, c.nVolume, c.nSelBegin, c.nSelEnd);
    ASSERT_GT(reference.size(), 1000u);
    for (EThreads threads : {EThreads::kDecodeAhead, EThreads::kPipeline}) {
      SCOPED_TRACE(Name(threads));
      const std::vector<uint8_t> bytes =
          Convert(threads, c.strInput, c.pszFormat, c.settings, c.nVolume, c.nSelBegin, c.nSelEnd);
      EXPECT_EQ(bytes.size(), reference.size());
      EXPECT_TRUE(bytes == reference) << "the output differs";
    }
  }
}

TEST_F(PipelineTest, ACancelMidWayLeavesAValidShorterFile) {
  if (!test::HaveProgram("lame")) GTEST_SKIP() << "lame is needed for the MP3 input";
  for (EThreads threads : {EThreads::kWorker, EThreads::kPipeline}) {
    SCOPED_TRACE(Name(threads));
    UseThreads(threads);
    const std::string strOut = s_pDir->File("cancelled.wav");
    CQuillon quillon;
    CEvents events;
    events.onProgress = [&](int32_t nPercent) {
      if (nPercent >= 20) quillon.CancelConversion();
    };
    quillon.Connect(&events);
    quillon.SetInputFile(s_pDir->File("in48.mp3"));
    quillon.SetOutputFile(strOut);
    ASSERT_TRUE(quillon.ConvertToWav(44100, 2, 16));
    while (quillon.IsBusy()) quillon.WaitMessages(-1);
    EXPECT_EQ(events.nEnds, 0) << "a cancelled conversion raises no end";
    const Pcm output = test::ReadWav(strOut);
    EXPECT_EQ(output.nChannels, 2);
    EXPECT_EQ(output.nRate, 44100);
    EXPECT_GT(output.Frames(), 0u);
    EXPECT_LT(output.Frames(), 44100u * 6 * 3 / 4);
  }
}

TEST_F(PipelineTest, AFullDiskEndsTheConversionInEveryPlacement) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (EThreads threads : {EThreads::kWorker, EThreads::kPipeline}) {
    SCOPED_TRACE(Name(threads));
    UseThreads(threads);
    CQuillon quillon;
    CEvents events;
    quillon.Connect(&events);
    quillon.SetInputFile(s_pDir->File("src48.wav"));
    quillon.SetOutputFile("/dev/full");
    ASSERT_TRUE(quillon.ConvertToMp3(44100, 2, 128, false));
    while (quillon.IsBusy()) quillon.WaitMessages(-1);
    EXPECT_EQ(events.nEnds, 1);
    EXPECT_EQ(quillon.LastErrorCode(), EError::kWrite);
  }
}

// Blocks at either end that give up part-way, under the worker with the stages in place.
class CStoppingSource : public CTestSource {
 public:
  CStoppingSource(Pcm pcm, size_t nStopAfter)
      : CTestSource(std::move(pcm), {1000}), m_nStopAfter(nStopAfter) {}
  void Run() override {
    if (m_nWritten >= m_nStopAfter) {
      m_nState = STATE_STOPPED;
      return;
    }
    CTestSource::Run();
    m_nWritten += 1000;
  }

 private:
  size_t m_nStopAfter;
  size_t m_nWritten = 0;
};

class CGivingUpSink : public CTestSink {
 public:
  CGivingUpSink(int nChannels, int nRate, size_t nLimit, int32_t nEndState, bool* pStopped)
      : CTestSink(nChannels, nRate, {777}),
        m_nLimit(nLimit),
        m_nEndState(nEndState),
        m_pStopped(pStopped) {}
  void Run() override {
    CTestSink::Run();
    if (m_received.Frames() >= m_nLimit) m_nState = m_nEndState;
  }
  void Stop() override { *m_pStopped = true; }

 private:
  size_t m_nLimit;
  int32_t m_nEndState;
  bool* m_pStopped;
};

// Runs one job on a worker while this thread answers the mailbox; answers the end message.
int64_t RunJob(CDecoder* pDecoder, CEncoder* pEncoder, std::vector<int64_t>* pPercents) {
  bool bDone = false;
  int64_t nDoneValue = -1;
  CMailbox mailbox([&](uint32_t nMsg, int64_t wParam, int64_t lParam) -> int64_t {
    if (nMsg == WM_CONV_PROGRESS && wParam == 1) pPercents->push_back(lParam);
    if (nMsg == WM_CONV_DONE) {
      bDone = true;
      nDoneValue = lParam;
    }
    return 0;
  });
  auto* pJob = new CConvertJob;
  pJob->pNotify = &mailbox;
  pJob->pQueue = std::make_shared<CWorkerQueue>();
  pJob->pDecoder = pDecoder;
  pJob->pEncoder = pEncoder;
  pJob->nVolumePercent = 100;
  pJob->nDurationMs = pDecoder->GetDuration();
  pJob->pFinished = std::make_shared<std::atomic<bool>>(false);
  std::thread worker(ConverterThreadProc, pJob);
  while (!bDone) mailbox.WaitMessages(-1);
  worker.join();
  return nDoneValue;
}

TEST(PipelineStages, ABlockThatGivesUpAtEitherEndEndsTheJobWithoutAHang) {
  const Pcm input = MakeMusic(48000, 48000 * 8, 2);  // far more than the queues hold
  const struct {
    const char* pszName;
    size_t nSourceStop;  // the source stops the system after this many frames (0: never)
    size_t nSinkLimit;   // the sink gives up after this many frames (0: never)
    int32_t nSinkEnd;
  } cases[] = {
      {"the encoder finishes early (a full disk)", 0, 30000, STATE_FINISHED},
      {"the encoder stops the system", 0, 30000, STATE_STOPPED},
      {"the encoder stops at its first frames", 0, 1, STATE_STOPPED},
      {"the decoder stops the system", 50000, 0, STATE_FINISHED},
  };
  for (EThreads threads : {EThreads::kWorker, EThreads::kPipeline}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << Name(threads) << ": " << c.pszName);
      UseThreads(threads);
      CDecoder* pSource = c.nSourceStop ? new CStoppingSource(input, c.nSourceStop)
                                        : new CTestSource(input, {1000});
      bool bSinkStopped = false;
      auto* pSink = new CGivingUpSink(2, 44100, c.nSinkLimit ? c.nSinkLimit : SIZE_MAX, c.nSinkEnd,
                                      &bSinkStopped);
      std::vector<int64_t> percents;
      EXPECT_EQ(RunJob(pSource, pSink, &percents), 1);
      EXPECT_TRUE(bSinkStopped) << "the encoder completes its file whatever ended the run";
      ASSERT_FALSE(percents.empty());
      EXPECT_LT(percents.back(), 100) << "the input was not read to its end";
    }
  }
  unsetenv("ZENDRAFIX_DECODE_AHEAD");
  unsetenv("ZENDRAFIX_PIPELINE");
}

}  // namespace
}  // namespace zdx
