// The control object as a host uses it: properties, starts and their refusals, events on the host
// thread in order, cancel, loop replay on the null device, seeking, and the mailbox underneath.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/last_error.h"
#include "formats/mpeg_audio.h"
#include "jobs/mailbox.h"
#include "tests/mp3_test_helpers.h"
#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"
#include "zendrafix/zendrafix.h"

namespace zdx {
namespace {

using test::MakeMusic;
using test::Pcm;
using test::ReadWav;
using test::TempDir;
using test::WriteWav;

// The tests compare these texts character for character with what LastErrorDesc and JobErrorDesc
// return, so any change of wording in the library has to be made here too.
const char* const kSuccess = "Operation completed successfully.";
const char* const kBusy = "Cannot change paramters while another conversion is in progress.";

// One handler call. nValue stays 0 for events that carry no number, so it means something only for
// ConvertProgress and PlayPosition.
struct Event {
  std::string strName;
  int32_t nValue = 0;
  std::thread::id thread;
};

// Records every event with the thread it arrived on; optional hooks run inside the handlers.
class CRecorder : public IQuillonEvents {
 public:
  void OnConvertBegin() override { Add("ConvertBegin"); }
  void OnConvertEnd() override {
    // The event is stored before the hook runs, so a hook that calls Count already sees the event
    // it is handling. The loop test stops on its third PlayEnd this way.
    Add("ConvertEnd");
    if (onConvertEnd) onConvertEnd();
  }
  void OnConvertProgress(int32_t n) override { Add("ConvertProgress", n); }
  void OnPlayBegin() override { Add("PlayBegin"); }
  void OnPlayEnd() override {
    Add("PlayEnd");
    if (onPlayEnd) onPlayEnd();
  }
  void OnPlayPosition(int32_t n) override {
    Add("PlayPosition", n);
    if (onPlayPosition) onPlayPosition(n);
  }

  int Count(const std::string& strName) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const Event& e) { return e.strName == strName; }));
  }
  std::vector<int32_t> Values(const std::string& strName) const {
    std::vector<int32_t> values;
    for (const Event& e : events)
      if (e.strName == strName) values.push_back(e.nValue);
    return values;
  }
  // The names in order, with repeated progress and position reports folded into one; without
  // positions when bPositions is false.
  std::vector<std::string> Outline(bool bPositions = true) const {
    // Each name is compared with the last one kept, not the last one seen. Without positions,
    // PlayBegin, PlayPosition, PlayPosition, PlayEnd becomes PlayBegin, PlayEnd. Any name that
    // directly repeats is folded, so a doubled ConvertEnd would not show here; the tests use Count
    // for that.
    std::vector<std::string> names;
    for (const Event& e : events) {
      if (!bPositions && e.strName == "PlayPosition") continue;
      if (names.empty() || names.back() != e.strName) names.push_back(e.strName);
    }
    return names;
  }

  // There is no lock: the vector relies on handlers running on the thread that pumps the control,
  // which is also the thread that reads it. Several tests check the recorded thread ids for that
  // reason.
  std::vector<Event> events;
  std::function<void()> onConvertEnd;
  std::function<void()> onPlayEnd;
  std::function<void(int32_t)> onPlayPosition;

 private:
  void Add(const char* pszName, int32_t nValue = 0) {
    // The id is taken inside the handler, so it names the thread that delivered the event, not the
    // one that produced it.
    events.push_back({pszName, nValue, std::this_thread::get_id()});
  }
};

class QuillonTest : public ::testing::Test {
 protected:
  QuillonTest() {
    m_strInput = m_dir.File("in.wav");
    // 10 s: the first pass's 4096 frames are under 1 %, so the first report is 0.
    m_input = MakeMusic(44100, 441000, 2);
    WriteWav(m_strInput, m_input);
    m_strOutput = m_dir.File("out.wav");
    m_pQuillon = std::make_unique<CQuillon>();
    m_pQuillon->Connect(&m_recorder);
    m_pQuillon->SetInputFile(m_strInput);
    m_pQuillon->SetOutputFile(m_strOutput);
  }

  // Pumps the mailbox until the control is idle again.
  void PumpUntilIdle() {
    while (m_pQuillon->IsBusy()) m_pQuillon->WaitMessages(-1);
  }
  // The same rate and channel count as m_input, so neither resampling nor mixing is needed and the
  // output can be compared with the input sample by sample.
  bool ConvertToWav() { return m_pQuillon->ConvertToWav(44100, 2, 16); }

  // Members are destroyed in reverse order, so the control goes first, while the recorder it
  // points to and the folder its worker writes in still exist. Keep m_pQuillon last and m_dir
  // first.
  TempDir m_dir;
  std::string m_strInput;
  std::string m_strOutput;
  Pcm m_input;
  CRecorder m_recorder;
  std::unique_ptr<CQuillon> m_pQuillon;
};

TEST_F(QuillonTest, ConversionRaisesBeginProgressEndOnTheHostThreadAndCopiesTheInput) {
  ASSERT_TRUE(ConvertToWav());
  EXPECT_EQ(m_pQuillon->LastErrorDesc(), kSuccess);
  PumpUntilIdle();

  EXPECT_EQ(m_recorder.Outline(),
            (std::vector<std::string>{"ConvertBegin", "ConvertProgress", "ConvertEnd"}));
  for (const Event& e : m_recorder.events) EXPECT_EQ(e.thread, std::this_thread::get_id());
  const std::vector<int32_t> percents = m_recorder.Values("ConvertProgress");
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  // is_sorted fails as soon as comp(next, previous) is true. With less_equal that includes equal
  // neighbours: 0, 1, 1 fails because 1 <= 1, while 0, 1, 2 passes. The default comparison would
  // let a repeated percentage through.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end(), std::less_equal<>()))
      << "each report is a new, higher percentage";

  // Both sides are read back from files, so whatever rounding WriteWav applied to the generated
  // samples is in both and the comparison can be exact.
  const Pcm output = ReadWav(m_strOutput);
  EXPECT_EQ(output.samples, ReadWav(m_strInput).samples);
}

TEST_F(QuillonTest, ConvertToMp3HandsItsArgumentsToTheEncoder) {
  const std::string strMp3 = m_dir.File("out.mp3");
  m_pQuillon->SetOutputFile(strMp3);
  ASSERT_TRUE(m_pQuillon->ConvertToMp3(44100, 1, 64, false));
  PumpUntilIdle();
  const std::vector<uint8_t> bytes = test::ReadBytes(strMp3);
  const test::FrameWalk walk = test::WalkFrames(bytes);
  // An MPEG-1 Layer III frame holds 1152 samples, so 441000 samples make about 383 frames. The
  // bound of 300 leaves room and still proves that the whole input was encoded.
  ASSERT_GT(walk.ends.size(), 300u) << "10 s of frames";
  // The end of one frame is where the next header starts, so ends[0] leads to the second frame.
  // The last end has no frame after it, hence the + 1 in the condition. Every 50th frame is enough
  // to show that the settings hold throughout.
  for (size_t nFrame = 0; nFrame + 1 < walk.ends.size(); nFrame += 50) {
    const size_t nPos = walk.ends[nFrame];
    // The four header bytes are joined with the first as the highest, the order in which MPEG
    // headers are laid out. Bits 6 and 7 then hold the channel mode, where 3 means a single
    // channel.
    const uint32_t h = static_cast<uint32_t>(bytes[nPos]) << 24 |
                       static_cast<uint32_t>(bytes[nPos + 1]) << 16 |
                       static_cast<uint32_t>(bytes[nPos + 2]) << 8 | bytes[nPos + 3];
    EXPECT_EQ(MpegBitrateKbps(h), 64);
    EXPECT_EQ(h >> 6 & 3, 3u) << "mono";
  }
  // Back through the MP3 decoder: the control picks it by the extension.
  m_pQuillon->SetInputFile(strMp3);
  // Both this tolerance and the one on the decoded frames are one percent. MP3 stores whole frames
  // and the coder adds delay, so an exact length cannot be expected.
  EXPECT_NEAR(m_pQuillon->Duration(), 10000, 100);
  m_pQuillon->SetOutputFile(m_strOutput);
  ASSERT_TRUE(ConvertToWav());
  PumpUntilIdle();
  const Pcm decoded = ReadWav(m_strOutput);
  EXPECT_NEAR(static_cast<double>(decoded.Frames()), 441000.0, 4410.0);
}

TEST_F(QuillonTest, StartsWhileBusyAreRefusedAsBusyAndTheRunningJobGoesOn) {
  ASSERT_TRUE(ConvertToWav());
  // The worker waits for its first report to be handled, so the job is certainly still running.
  EXPECT_FALSE(ConvertToWav());
  EXPECT_EQ(m_pQuillon->LastErrorCode(), EError::kBusy);
  EXPECT_EQ(m_pQuillon->LastErrorDesc(), kBusy);
  // Playback and conversion share the one busy state: a running conversion refuses PlayStart as
  // well.
  EXPECT_FALSE(m_pQuillon->PlayStart());
  EXPECT_EQ(m_pQuillon->LastErrorCode(), EError::kBusy);

  PumpUntilIdle();
  EXPECT_EQ(m_recorder.Count("ConvertBegin"), 1);
  EXPECT_EQ(m_recorder.Count("ConvertEnd"), 1);
  // The full frame count shows that the refused starts, which named the same output file, did not
  // disturb the one being written.
  EXPECT_EQ(ReadWav(m_strOutput).Frames(), m_input.Frames());
}

TEST_F(QuillonTest, AStartFromTheEndEventIsRefusedAndOneAfterItWorks) {
  // Starts as true so that the test also fails if the hook never runs; only a refused start inside
  // the handler turns it false.
  bool bStartedInside = true;
  m_recorder.onConvertEnd = [&] {
    bStartedInside = ConvertToWav();
    EXPECT_EQ(m_pQuillon->LastErrorCode(), EError::kBusy);
  };
  ASSERT_TRUE(ConvertToWav());
  PumpUntilIdle();
  EXPECT_FALSE(bStartedInside);
  EXPECT_EQ(m_recorder.Count("ConvertBegin"), 1);

  // The hook has to go before the next run, because it would try to start a conversion from that
  // run's end event too and expect a refusal.
  m_recorder.onConvertEnd = nullptr;
  ASSERT_TRUE(ConvertToWav());
  PumpUntilIdle();
  EXPECT_EQ(m_recorder.Count("ConvertBegin"), 2);
  EXPECT_EQ(m_recorder.Count("ConvertEnd"), 2);
}

// The input is opened once for a description and the start that follows it; a file that changed in
// between is read as it is now.
TEST_F(QuillonTest, AStartAfterADescriptionReadsTheInputAsItIsThen) {
  SInputInfo info{};
  ASSERT_TRUE(m_pQuillon->GetInputInfo(info));
  EXPECT_EQ(info.duration_ms, 10000);
  EXPECT_EQ(m_pQuillon->Duration(), 10000);
  ASSERT_TRUE(ConvertToWav());
  PumpUntilIdle();
  EXPECT_EQ(ReadWav(m_strOutput).Frames(), m_input.Frames());

  // This second description makes the control look at the old file just before it is replaced,
  // which is the situation under test.
  ASSERT_TRUE(m_pQuillon->GetInputInfo(info));
  const Pcm shorter = MakeMusic(22050, 22050, 1);
  const std::string strReplacement = m_dir.File("replacement.wav");
  WriteWav(strReplacement, shorter);
  // A rename puts a different file under the same path, while a handle opened earlier would still
  // read the old 10 s. The new file has 22050 frames at 22050 Hz, so Duration must give 1000 ms,
  // and the conversion to 44100 Hz must give 44100 frames.
  std::filesystem::rename(strReplacement, m_strInput);
  EXPECT_EQ(m_pQuillon->Duration(), 1000);
  ASSERT_TRUE(ConvertToWav());
  PumpUntilIdle();
  EXPECT_EQ(ReadWav(m_strOutput).Frames(), 44100u) << "the replaced input, resampled";
}

TEST_F(QuillonTest, CancelRightAfterTheStartLeavesAValidFileAndNoEndEvent) {
  ASSERT_TRUE(ConvertToWav());
  // Nothing has been pumped yet, so the worker is still held at its first report and the cancel
  // reliably arrives before the job can finish. That is why the output can be expected to be
  // strictly shorter than the input.
  m_pQuillon->CancelConversion();
  PumpUntilIdle();
  EXPECT_EQ(m_recorder.Count("ConvertEnd"), 0);
  EXPECT_EQ(m_pQuillon->Outcome().output, ZDX_OUTPUT_PARTIAL);
  m_pQuillon.reset();  // the worker has closed the file once the control is gone

  const Pcm output = ReadWav(m_strOutput);
  EXPECT_EQ(output.nChannels, 2);
  EXPECT_LT(output.Frames(), m_input.Frames());
}

TEST_F(QuillonTest, TheNextStartAfterACancelRaisesItsEventsNormally) {
  ASSERT_TRUE(ConvertToWav());
  m_pQuillon->CancelConversion();
  PumpUntilIdle();
  // Marks where the second run's events begin, since the recorder keeps those of the cancelled run
  // as well.
  const size_t nBefore = m_recorder.events.size();
  ASSERT_TRUE(ConvertToWav());
  PumpUntilIdle();
  // Never connected to a control; it only borrows Outline for the slice of events that belongs to
  // the second run.
  CRecorder second;
  second.events.assign(m_recorder.events.begin() + static_cast<long>(nBefore),
                       m_recorder.events.end());
  EXPECT_EQ(second.Outline(),
            (std::vector<std::string>{"ConvertBegin", "ConvertProgress", "ConvertEnd"}));
  EXPECT_EQ(m_recorder.Count("ConvertEnd"), 1);
}

TEST_F(QuillonTest, DestroyingTheControlStopsAndJoinsItsWorker) {
  ASSERT_TRUE(ConvertToWav());
  // No message is pumped before this, so the destructor has to release a worker that may be
  // waiting for the host to answer. Once it returns, the file must be closed and readable, which
  // the lines below check.
  m_pQuillon.reset();
  EXPECT_EQ(m_recorder.Count("ConvertEnd"), 0);
  const Pcm output = ReadWav(m_strOutput);
  EXPECT_EQ(output.nChannels, 2);
  EXPECT_LE(output.Frames(), m_input.Frames());
}

TEST_F(QuillonTest, StartFailuresSetTheirCodeAndRaiseNothing) {
  Pcm three = MakeMusic(44100, 4410, 1);
  // Mono data relabelled as three interleaved channels: growing the samples to 4410 * 3 keeps the
  // length at 4410 frames, with zeros filling what was added.
  three.nChannels = 3;
  three.samples.resize(4410 * 3);
  WriteWav(m_dir.File("three.wav"), three);
  WriteWav(m_dir.File("slow.wav"), MakeMusic(100, 200, 2));  // 100 Hz: 441 times up to 44100 Hz
  // The link has another path but leads to the input file, so comparing path strings would not
  // notice that input and output are the same.
  std::filesystem::create_symlink(m_strInput, m_dir.File("link.wav"));
  const std::vector<uint8_t> inputBytes = test::ReadBytes(m_strInput);

  // bOutputCreated says whether the output path exists after the refusal. It is true in two rows
  // only because the path is the input itself or a link to it. 'My.Files/readme' has its dot in
  // the folder name, so the file has no extension.
  const struct {
    std::string strInput;
    std::string strOutput;
    EError code;
    bool bOutputCreated;
  } cases[] = {
      {m_dir.File("song.mpeg"), m_dir.File("a.wav"), EError::kInputFile, false},
      {m_dir.File("song"), m_dir.File("b.wav"), EError::kInputFile, false},
      {m_dir.File("My.Files/readme"), m_dir.File("c.wav"), EError::kInputFile, false},
      {m_dir.File("missing.wav"), m_dir.File("d.wav"), EError::kInputFile, false},
      // Refused after the output was opened: its hidden stand-in goes again.
      {m_dir.File("three.wav"), m_dir.File("e.wav"), EError::kInputChannels, false},
      {m_dir.File("slow.wav"), m_dir.File("f.wav"), EError::kConversionImpossible, false},
      {m_strInput, m_strInput, EError::kOutputFile, true},
      {m_strInput, m_dir.File("link.wav"), EError::kOutputFile, true},
      {m_strInput, m_dir.File("no-such-folder/out.wav"), EError::kOutputFile, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strInput + " -> " + c.strOutput);
    m_pQuillon->SetInputFile(c.strInput);
    m_pQuillon->SetOutputFile(c.strOutput);
    EXPECT_FALSE(ConvertToWav());
    EXPECT_EQ(m_pQuillon->LastErrorCode(), c.code);
    // A refused start is recorded in the control's own error as well as in the last error, with
    // the same code and text.
    EXPECT_EQ(m_pQuillon->JobErrorCode(), c.code);
    EXPECT_EQ(m_pQuillon->JobErrorDesc(), m_pQuillon->LastErrorDesc());
    EXPECT_FALSE(m_pQuillon->IsBusy());
    EXPECT_EQ(std::filesystem::exists(c.strOutput), c.bOutputCreated);
  }
  // Checked once after all rows: a start that returns false raises neither a begin nor an end
  // event.
  EXPECT_TRUE(m_recorder.events.empty());
  EXPECT_EQ(test::ReadBytes(m_strInput), inputBytes) << "the input survives being named as output";

  m_pQuillon->SetInputFile(m_dir.File("song.mpeg"));
  EXPECT_FALSE(m_pQuillon->PlayStart());
  EXPECT_EQ(m_pQuillon->LastErrorCode(), EError::kInputFile);
  EXPECT_EQ(m_pQuillon->Duration(), 0);
}

TEST_F(QuillonTest, AWriteErrorEndsWithTheEndEventAndWriteErrorAsLastError) {
  // Linux lets /dev/full be opened but fails each write to it with 'No space left on device'. The
  // start therefore succeeds and the error appears only while the job runs.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::string strDuringEnd;
  // The text is read inside the handler because a host looks there: the error must already be set
  // when ConvertEnd arrives, not just once the control is idle.
  m_recorder.onConvertEnd = [&] { strDuringEnd = m_pQuillon->LastErrorDesc(); };
  m_pQuillon->SetOutputFile("/dev/full");
  ASSERT_TRUE(ConvertToWav());
  PumpUntilIdle();
  EXPECT_EQ(m_recorder.Count("ConvertEnd"), 1);
  EXPECT_EQ(strDuringEnd, "Write error.\ncannot write '/dev/full': No space left on device");
  EXPECT_EQ(m_pQuillon->LastErrorCode(), EError::kWrite);
}

// Several controls pumped by one host: each end and each refused start is read from the control's
// own error, whatever the others did in between.
TEST_F(QuillonTest, EachControlKeepsItsOwnErrorWhileOthersRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  CQuillon good;
  CQuillon refused;
  CRecorder goodEvents;
  good.Connect(&goodEvents);
  good.SetInputFile(m_strInput);
  good.SetOutputFile(m_dir.File("good.wav"));
  refused.SetInputFile(m_dir.File("missing.wav"));
  refused.SetOutputFile(m_dir.File("never.wav"));
  std::string strFailedAtItsEnd;
  m_recorder.onConvertEnd = [&] { strFailedAtItsEnd = m_pQuillon->JobErrorDesc(); };
  m_pQuillon->SetOutputFile("/dev/full");

  ASSERT_TRUE(ConvertToWav());
  // The refusal falls between two successful starts, so its error would show up in the other
  // controls if they shared one.
  ASSERT_FALSE(refused.ConvertToWav(44100, 2, 16));
  ASSERT_TRUE(good.ConvertToWav(44100, 2, 16));
  while (m_pQuillon->IsBusy() || good.IsBusy()) {
    // One poll sleeps on both controls until either has a message. Both are then processed without
    // looking at revents, so ProcessMessages has to return at once for the one with nothing
    // waiting. The refused control has no job and is left out.
    pollfd fds[] = {{m_pQuillon->NotifyFd(), POLLIN, 0}, {good.NotifyFd(), POLLIN, 0}};
    ASSERT_GE(poll(fds, 2, -1), 0);
    m_pQuillon->ProcessMessages();
    good.ProcessMessages();
  }

  EXPECT_EQ(strFailedAtItsEnd, "Write error.\ncannot write '/dev/full': No space left on device");
  EXPECT_EQ(m_pQuillon->JobErrorCode(), EError::kWrite);
  EXPECT_EQ(good.JobErrorCode(), EError::kOk);
  EXPECT_EQ(good.JobErrorDesc(), kSuccess);
  EXPECT_EQ(goodEvents.Count("ConvertEnd"), 1);
  EXPECT_EQ(refused.JobErrorCode(), EError::kInputFile);
  EXPECT_EQ(ReadWav(m_dir.File("good.wav")).samples.size(), m_input.samples.size());
}

TEST_F(QuillonTest, PropertiesKeepWhatTheyAreGiven) {
  // Volume is held within 10 to 500: 5 and -3 read back as 10, 1000 as 500, and the two limits
  // themselves are kept unchanged.
  const struct {
    int32_t nWritten, nRead;
  } volumes[] = {{5, 10}, {10, 10}, {100, 100}, {500, 500}, {1000, 500}, {-3, 10}};
  for (const auto& v : volumes) {
    m_pQuillon->SetVolumePercent(v.nWritten);
    EXPECT_EQ(m_pQuillon->VolumePercent(), v.nRead) << v.nWritten;
  }

  EXPECT_EQ(m_pQuillon->GetPlayPosition(), 0) << "idle";
  m_pQuillon->SetSelectionBegin(200);
  m_pQuillon->SetPlayPosition(100);  // before the selection: ignored
  m_pQuillon->SetPlayLoop(true);
  EXPECT_TRUE(m_pQuillon->PlayLoop());
  m_pQuillon->SetInputFile("");
  EXPECT_TRUE(m_pQuillon->InputFile().empty());

  m_pQuillon->SetInputFile(m_strInput);
  EXPECT_EQ(m_pQuillon->Duration(), 10000);
  // A failed start followed by a good Duration leaves success as the last error.
  m_pQuillon->SetInputFile(m_dir.File("x.mpeg"));
  EXPECT_FALSE(ConvertToWav());
  m_pQuillon->SetInputFile(m_strInput);
  // The result is dropped on purpose: the call is made for its effect on the last error, which
  // would otherwise still be that of the failed start.
  m_pQuillon->Duration();
  EXPECT_EQ(m_pQuillon->LastErrorDesc(), kSuccess);
}

// Playback on the null device, which plays in real time: clips stay short. Positions are reported
// while the device paces the worker, so only clips longer than what the device queues (8 buffers,
// 0.74 s) report any.
class PlaybackTest : public QuillonTest {
 protected:
  PlaybackTest() {
    // The base constructor has already created the control, so the variable must take effect when
    // playback starts. The 1 replaces any value from the environment, and the setting stays for
    // the rest of the process.
    setenv("ZENDRAFIX_AUDIO_DEVICE", "null", 1);
    m_strClip = m_dir.File("clip.wav");
    WriteClip(300);
    m_pQuillon->SetInputFile(m_strClip);
  }
  // There are 44.1 frames to a millisecond, written as 441 / 10 to stay in whole numbers.
  // Multiplying first keeps the result exact: 300 ms gives 13230 frames and 1200 ms gives 52920.
  void WriteClip(int nMs) { WriteWav(m_strClip, MakeMusic(44100, 441 * nMs / 10, 2)); }
  std::string m_strClip;
};

TEST_F(PlaybackTest, PlaysToTheEndWithPositionsOnTheHostThread) {
  // Replaces the 300 ms clip, which would fit into the device's queue whole and report no
  // positions.
  WriteClip(1200);
  ASSERT_TRUE(m_pQuillon->PlayStart());
  PumpUntilIdle();
  ASSERT_EQ(m_recorder.events.front().strName, "PlayBegin");
  ASSERT_EQ(m_recorder.events.back().strName, "PlayEnd");
  EXPECT_EQ(m_recorder.Count("PlayBegin"), 1);
  EXPECT_EQ(m_recorder.Count("PlayEnd"), 1);
  for (const Event& e : m_recorder.events) EXPECT_EQ(e.thread, std::this_thread::get_id());
  const std::vector<int32_t> positions = m_recorder.Values("PlayPosition");
  ASSERT_FALSE(positions.empty());
  for (size_t i = 1; i < positions.size(); ++i)
    EXPECT_GE(std::abs(positions[i] - positions[i - 1]), 50) << "reports wait for 50 ms of play";
  EXPECT_EQ(m_pQuillon->GetPlayPosition(), 0) << "idle again";
}

TEST_F(PlaybackTest, LoopReplaysUntilPlayStopAndThenRaisesNothing) {
  m_pQuillon->SetPlayLoop(true);
  m_recorder.onPlayEnd = [&] {
    // The stop comes from inside the third end event, before the replay it would lead to, so
    // exactly three begin and end pairs are expected.
    if (m_recorder.Count("PlayEnd") == 3) m_pQuillon->PlayStop();
  };
  ASSERT_TRUE(m_pQuillon->PlayStart());
  // The input changes after the start; the replays keep the file PlayStart remembered.
  m_pQuillon->SetInputFile(m_dir.File("other.wav"));
  PumpUntilIdle();
  EXPECT_EQ(m_recorder.Outline(false),
            (std::vector<std::string>{"PlayBegin", "PlayEnd", "PlayBegin", "PlayEnd", "PlayBegin",
                                      "PlayEnd"}));
  // Each replay puts the remembered file back as the input, so the name set after the start is
  // gone by now.
  EXPECT_EQ(m_pQuillon->InputFile(), m_strClip);

  const size_t nEvents = m_recorder.events.size();
  // Gives a replay that was wrongly started 50 ms to show itself; comparing the counts straight
  // away could miss it.
  m_pQuillon->WaitMessages(50);
  EXPECT_EQ(m_recorder.events.size(), nEvents) << "no replay after PlayStop";
}

TEST_F(PlaybackTest, PlayStopDuringPlaybackEndsWithoutAnEndEvent) {
  WriteClip(3000);
  // Looping is on so that the test also shows that a stop in mid-clip prevents the next round, not
  // just the end event.
  m_pQuillon->SetPlayLoop(true);
  m_recorder.onPlayPosition = [&](int32_t) { m_pQuillon->PlayStop(); };
  ASSERT_TRUE(m_pQuillon->PlayStart());
  PumpUntilIdle();
  EXPECT_EQ(m_recorder.Count("PlayBegin"), 1);
  EXPECT_EQ(m_recorder.Count("PlayEnd"), 0);
}

TEST_F(PlaybackTest, SeekMovesThePositionAndTheNextStart) {
  WriteClip(1200);
  bool bSeeked = false;
  int nReportsAfterSeek = 0;
  m_recorder.onPlayPosition = [&](int32_t nPosition) {
    if (!bSeeked) {
      m_pQuillon->SetPlayPosition(700);
      // The new position must be readable at once, inside the same handler, without waiting for
      // the worker to report it.
      EXPECT_GE(m_pQuillon->GetPlayPosition(), 700);
      bSeeked = true;
    } else if (++nReportsAfterSeek > 1) {
      // The one report after the seek may have been measured before it.
      EXPECT_GE(nPosition, 700);
    }
  };
  ASSERT_TRUE(m_pQuillon->PlayStart());
  PumpUntilIdle();
  EXPECT_TRUE(bSeeked);
  EXPECT_EQ(m_recorder.Count("PlayEnd"), 1);

  // The position stays for the next playback, which starts there.
  m_recorder.events.clear();
  m_recorder.onPlayPosition = nullptr;
  ASSERT_TRUE(m_pQuillon->PlayStart());
  // Nothing has been pumped since the start, so this reads the starting position itself. The 500
  // ms left of the clip fit into the device's queue, so the loop below may have no reports to
  // check and this line carries the test.
  EXPECT_GE(m_pQuillon->GetPlayPosition(), 700);
  PumpUntilIdle();
  for (const int32_t nPosition : m_recorder.Values("PlayPosition")) EXPECT_GE(nPosition, 700);
  EXPECT_EQ(m_recorder.Count("PlayEnd"), 1);
}

TEST_F(PlaybackTest, ASelectionEndSetDuringPlaybackCutsItShort) {
  WriteWav(m_strClip, MakeMusic(44100, 44100 * 20, 1));  // 20 s: not heard to the end
  bool bCut = false;
  m_recorder.onPlayPosition = [&](int32_t) {
    // Only the first report changes the settings; later ones must not set the end again.
    if (bCut) return;
    m_pQuillon->SetSelectionEnd(200);
    m_pQuillon->SetVolumePercent(50);
    bCut = true;
  };
  ASSERT_TRUE(m_pQuillon->PlayStart());
  PumpUntilIdle();
  // Reaching a selection end counts as a normal end and raises PlayEnd, unlike PlayStop.
  EXPECT_EQ(m_recorder.Count("PlayEnd"), 1);
  const std::vector<int32_t> positions = m_recorder.Values("PlayPosition");
  ASSERT_FALSE(positions.empty());
  // What was already queued at the device still plays out; the rest of the 20 s does not.
  EXPECT_LT(positions.back(), 5000);
}

TEST_F(PlaybackTest, DestroyingTheControlDuringALoopStopsIt) {
  m_pQuillon->SetPlayLoop(true);
  ASSERT_TRUE(m_pQuillon->PlayStart());
  // Waits for at least one message, so the control is destroyed after playback has got under way.
  m_pQuillon->WaitMessages(-1);
  m_pQuillon.reset();
  EXPECT_EQ(m_recorder.Count("PlayEnd"), 0);
}

TEST(Mailbox, TheDescriptorIsReadableExactlyWhileMessagesWait) {
  std::vector<uint32_t> handled;
  CMailbox mailbox([&](uint32_t nMsg, int64_t, int64_t lParam) {
    handled.push_back(nMsg);
    return lParam * 2;
  });
  auto Readable = [&] {
    // A timeout of 0 only looks at the descriptor and never waits, so the helper can also show
    // that nothing is there.
    pollfd fd{mailbox.NotifyFd(), POLLIN, 0};
    return poll(&fd, 1, 0) == 1;
  };
  EXPECT_FALSE(Readable());
  int64_t nAnswer = 0;
  // Send blocks until the handler's answer is back, so it needs a thread of its own while this one
  // plays the host.
  std::thread sender([&] { nAnswer = mailbox.Send(7, 0, 21); });
  pollfd fd{mailbox.NotifyFd(), POLLIN, 0};
  ASSERT_EQ(poll(&fd, 1, -1), 1);
  EXPECT_EQ(mailbox.ProcessMessages(), 1);
  // nAnswer is written by the other thread, so it may be read only after the join. The handler
  // doubles lParam, which turns 21 into 42.
  sender.join();
  EXPECT_EQ(nAnswer, 42);
  EXPECT_FALSE(Readable());
  EXPECT_EQ(handled, std::vector<uint32_t>{7});
}

TEST(Mailbox, AThrowingHandlerStillAnswersItsSender) {
  // The return type has to be spelled out: with nothing but a throw in the body it would be
  // deduced as void, which does not fit the handler's signature.
  CMailbox mailbox([](uint32_t, int64_t, int64_t) -> int64_t { throw std::runtime_error("x"); });
  std::thread sender([&] { mailbox.Send(1, 0, 0); });
  EXPECT_THROW(mailbox.WaitMessages(-1), std::runtime_error);
  sender.join();  // would hang if the sender were left waiting
}

TEST(QuillonCApi, ConvertsWithCallbacksAndCopiesStrings) {
  TempDir dir;
  WriteWav(dir.File("in.wav"), MakeMusic(22050, 2205, 1));
  struct Counts {
    int nBegin = 0, nProgress = 0, nEnd = 0, nLastPercent = -1;
  } counts;
  zdx_quillon_callbacks callbacks = ZDX_QUILLON_CALLBACKS_INIT;
  callbacks.user_data = &counts;
  // Lambdas without captures convert to plain C function pointers, so the counters can reach them
  // only through user_data.
  callbacks.on_convert_begin = [](void* p) { ++static_cast<Counts*>(p)->nBegin; };
  callbacks.on_convert_end = [](void* p) { ++static_cast<Counts*>(p)->nEnd; };
  callbacks.on_convert_progress = [](void* p, int32_t n) {
    ++static_cast<Counts*>(p)->nProgress;
    static_cast<Counts*>(p)->nLastPercent = n;
  };

  zdx_quillon* q = zdx_quillon_create();
  ASSERT_NE(q, nullptr);
  zdx_quillon_set_callbacks(q, &callbacks);
  EXPECT_EQ(zdx_quillon_get_input_file(q), nullptr) << "empty reads as null";
  zdx_quillon_set_input_file(q, dir.File("in.wav").c_str());
  zdx_quillon_set_output_file(q, dir.File("out.wav").c_str());
  // The caller owns each string the C interface hands out here and gives it back with
  // zdx_quillon_free_string.
  char* pszInput = zdx_quillon_get_input_file(q);
  EXPECT_EQ(std::string(pszInput), dir.File("in.wav"));
  zdx_quillon_free_string(pszInput);
  zdx_quillon_set_volume_percent(q, 9000);
  EXPECT_EQ(zdx_quillon_get_volume_percent(q), 500);
  zdx_quillon_set_volume_percent(q, 100);

  ASSERT_EQ(zdx_quillon_convert_to_wav(q, 44100, 2, 16), 1);
  while (zdx_quillon_is_busy(q)) zdx_quillon_wait_messages(q, -1);
  EXPECT_EQ(counts.nBegin, 1);
  EXPECT_EQ(counts.nEnd, 1);
  EXPECT_EQ(counts.nLastPercent, 100);
  zdx_quillon_set_input_file(q, nullptr);
  EXPECT_EQ(zdx_quillon_convert_to_wav(q, 44100, 2, 16), 0);
  // This call takes no control, so it reads the library's last error, while the job error calls
  // below read the one kept by q. After this refusal both hold the same text.
  char* pszError = zdx_quillon_get_last_error_desc();
  EXPECT_STREQ(pszError, "Unable to determine decoder for input file.");
  zdx_quillon_free_string(pszError);
  EXPECT_EQ(zdx_quillon_get_job_error_code(q), ZDX_ERROR_NO_DECODER);
  char* pszOwn = zdx_quillon_get_job_error_desc(q);
  EXPECT_STREQ(pszOwn, "Unable to determine decoder for input file.");
  zdx_quillon_free_string(pszOwn);
  zdx_quillon_destroy(q);

  const Pcm output = ReadWav(dir.File("out.wav"));
  EXPECT_EQ(output.nChannels, 2);
  EXPECT_EQ(output.nRate, 44100);
  // 2205 frames at 22050 Hz are 0.1 s, which makes 4410 frames at 44100 Hz; the 8 frames of slack
  // allow for rounding in the resampler.
  EXPECT_NEAR(static_cast<double>(output.Frames()), 4410.0, 8.0);
}

// Records the caller fills carry their size: too small (0 among them) is refused and changes
// nothing; the size of this build or a newer program's longer record is taken.
TEST(QuillonCApi, SizedRecordsAreRefusedWhenTooSmall) {
  TempDir dir;
  WriteWav(dir.File("in.wav"), MakeMusic(22050, 2205, 1));
  int nEnds = 0;
  zdx_quillon* q = zdx_quillon_create();
  ASSERT_NE(q, nullptr);
  zdx_quillon_callbacks callbacks = ZDX_QUILLON_CALLBACKS_INIT;
  callbacks.user_data = &nEnds;
  callbacks.on_convert_end = [](void* p) { ++*static_cast<int*>(p); };
  ASSERT_EQ(zdx_quillon_set_callbacks(q, &callbacks), 1);
  zdx_quillon_callbacks unsized = callbacks;
  unsized.size = 0;
  EXPECT_EQ(zdx_quillon_set_callbacks(q, &unsized), 0);
  // A newer program's record: what this library knows of it is read.
  struct {
    zdx_quillon_callbacks known;
    void (*on_something_new)(void*);
  } longer{};
  // known is the first member, so its address is that of the whole longer record, and its size
  // field is set to the full length as a newer program would do.
  longer.known = callbacks;
  longer.known.size = sizeof longer;
  EXPECT_EQ(zdx_quillon_set_callbacks(q, &longer.known), 1);

  zdx_quillon_set_input_file(q, dir.File("in.wav").c_str());
  const zdx_output_format* pWav = zdx_output_format_find("wav");
  ASSERT_NE(pWav, nullptr);
  EXPECT_EQ(pWav->defaults.size, sizeof(zdx_output_settings));
  const struct {
    const char* pszName;
    uint32_t nSize;
    bool bStarts;
  } cases[] = {
      {"no size", 0, false},
      {"shorter than the first version", sizeof(zdx_output_settings) - 4, false},
      {"this build's size", sizeof(zdx_output_settings), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string strOut = dir.File(std::string(c.pszName) + ".wav");
    zdx_quillon_set_output_file(q, strOut.c_str());
    zdx_output_settings settings = pWav->defaults;
    settings.size = c.nSize;
    // nEnds keeps growing over the cases, so each one compares the difference: 1 for a start that
    // ran, 0 for a refused one.
    const int nEndsBefore = nEnds;
    ASSERT_EQ(zdx_quillon_convert(q, "wav", &settings), c.bStarts ? 1 : 0);
    while (zdx_quillon_is_busy(q)) zdx_quillon_wait_messages(q, -1);
    EXPECT_EQ(nEnds - nEndsBefore, c.bStarts ? 1 : 0) << "the callbacks are the sized ones";
    EXPECT_EQ(std::filesystem::exists(strOut), c.bStarts);
    if (!c.bStarts) {
      EXPECT_EQ(zdx_quillon_get_job_error_code(q), ZDX_ERROR_ENCODING_PARAMETERS);
    }
  }
  EXPECT_EQ(zdx_quillon_set_callbacks(q, nullptr), 1);
  zdx_quillon_destroy(q);
}

// The typed calls of the formats that came last reach the same rows as zdx_quillon_convert.
TEST(QuillonCApi, TypedFlacAndOpusCallsWriteTheirFormats) {
  TempDir dir;
  WriteWav(dir.File("in.wav"), MakeMusic(44100, 4410, 2));
  const struct {
    const char* pszOutput;
    // The typed calls take different arguments; wrapping each in a function of the control alone
    // lets one loop run them all.
    std::function<int(zdx_quillon*)> start;
    const char* pszFormat;
  } cases[] = {
      {"out.flac", [](zdx_quillon* q) { return zdx_quillon_convert_to_flac(q, 44100, 2, 24, 8); },
       "flac"},
      {"out.opus", [](zdx_quillon* q) { return zdx_quillon_convert_to_opus(q, 1, 32, 0); }, "opus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszOutput);
    zdx_quillon* q = zdx_quillon_create();
    zdx_quillon_set_input_file(q, dir.File("in.wav").c_str());
    zdx_quillon_set_output_file(q, dir.File(c.pszOutput).c_str());
    ASSERT_EQ(c.start(q), 1);
    while (zdx_quillon_is_busy(q)) zdx_quillon_wait_messages(q, -1);
    // The file just written becomes the input, so the format is named by reading the result, not
    // by trusting the call that made it.
    zdx_quillon_set_input_file(q, dir.File(c.pszOutput).c_str());
    zdx_input_info info{};
    ASSERT_EQ(zdx_quillon_get_input_info(q, &info), 1);
    EXPECT_STREQ(info.format, c.pszFormat);
    zdx_quillon_destroy(q);
  }
}

TEST(QuillonCApi, VersionsOfTheLibraryAndOfEveryCodecLibrary) {
  EXPECT_STREQ(zdx_version(), ZENDRAFIX_VERSION_STRING);
  const std::string strVersions = zdx_codec_versions();
  // This compares the two pointers, not the texts: equal addresses mean that the second call
  // returned the string already built.
  EXPECT_EQ(zdx_codec_versions(), zdx_codec_versions()) << "computed once";
  for (const char* pszName : {"LAME", "libmad", "libvorbis", "FAAD2", "FFmpeg", "libFLAC",
                              "libopus", "TagLib", "libsoxr"}) {
    SCOPED_TRACE(pszName);
    const size_t nAt = strVersions.find(std::string(pszName) + " ");
    ASSERT_NE(nAt, std::string::npos) << strVersions;
    // A version is digits and dots first ("3.100", "1.13.0", "5.1.4-0+deb12u1 (...)").
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(strVersions[nAt + strlen(pszName) + 1])))
        << strVersions;
  }
}

}  // namespace
}  // namespace zdx
