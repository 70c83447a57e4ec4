// The player and its sound devices, with the device's own thread running: the clock-paced null
// device, playback through it (content, order, pacing, position), Halt and ResetDevice from other
// threads, open failures, and ALSA's "default" through a private sound server.
//
// Timing is asserted only from below (a device never plays faster than real time); upper bounds
// are hang guards of many seconds, since a sound server may stall a write for a second or more.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/last_error.h"
#include "core/pcm.h"
#include "core/wave_format.h"
#include "playback/alsa_device.h"
#include "playback/audio_device.h"
#include "playback/null_device.h"
#include "playback/player.h"
#include "tests/support/blocks.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

using Clock = std::chrono::steady_clock;
using test::CTestSource;
using test::MakeSines;
using test::Pcm;
using test::TestSystem;

constexpr auto kHangGuard = std::chrono::seconds(30);

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

WAVEFORMATEX Format(int nChannels, int nRate, int nBits) {
  return PcmFormat(nChannels, nRate, nBits);
}

// What the device should receive for pcm: 8-bit stays 8-bit, every other depth becomes 16-bit.
std::vector<uint8_t> DeviceBytes(const Pcm& pcm, int nBits) {
  std::vector<uint8_t> bytes;
  for (float x : pcm.samples) {
    if (nBits == 8) {
      bytes.push_back(FloatToPcm8(x));
    } else {
      const auto v = static_cast<uint16_t>(FloatToPcm16(x));
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return bytes;
}

// Everything a device saw, kept by the test while the player owns the device.
struct SRecord {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint8_t> bytes;        // every byte written, in write order
  std::deque<WAVEHDR*> outstanding;  // written and not yet returned
  int nWritten = 0;
  int nReturned = 0;
  bool bOutOfOrder = false;  // a buffer came back before an older one
  int64_t nFramesSinceReset = 0;
  std::vector<int64_t> framesAtReset;  // frames written before each reset
  std::vector<int64_t> playedAtReset;  // the device's position just before each reset

  void WaitReturned(int nCount) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, kHangGuard, [&] { return nReturned >= nCount; });
  }
};

// Wraps a device and records what passes through it.
class CRecordingDevice : public CAudioDevice {
 public:
  CRecordingDevice(std::unique_ptr<CAudioDevice> pInner, SRecord& record)
      : m_pInner(std::move(pInner)), m_record(record) {}
  ~CRecordingDevice() override { Close(); }

  bool Open(const WAVEFORMATEX& wfx, DoneCallback pfnDone, void* pInstance,
            std::string& strReason) override {
    m_nBlockAlign = wfx.nBlockAlign;
    m_pfnDone = pfnDone;
    m_pInstance = pInstance;
    return m_pInner->Open(wfx, &CRecordingDevice::Done, this, strReason);
  }
  bool Write(WAVEHDR* pHeader) override {
    {
      std::lock_guard<std::mutex> guard(m_record.lock);
      m_record.outstanding.push_back(pHeader);
    }
    if (!m_pInner->Write(pHeader)) {
      std::lock_guard<std::mutex> guard(m_record.lock);
      m_record.outstanding.pop_back();
      return false;
    }
    std::lock_guard<std::mutex> guard(m_record.lock);
    m_record.bytes.insert(m_record.bytes.end(), pHeader->lpData,
                          pHeader->lpData + pHeader->dwBufferLength);
    ++m_record.nWritten;
    m_record.nFramesSinceReset += pHeader->dwBufferLength / m_nBlockAlign;
    return true;
  }
  void Pause() override { m_pInner->Pause(); }
  void Restart() override { m_pInner->Restart(); }
  void Reset() override {
    MMTIME time;
    m_pInner->GetPosition(time);
    {
      std::lock_guard<std::mutex> guard(m_record.lock);
      m_record.playedAtReset.push_back(static_cast<int64_t>(time.nValue));
      m_record.framesAtReset.push_back(m_record.nFramesSinceReset);
      m_record.nFramesSinceReset = 0;
    }
    m_pInner->Reset();
  }
  bool GetPosition(MMTIME& time) override { return m_pInner->GetPosition(time); }
  void Close() override { m_pInner->Close(); }

 private:
  static void Done(void* pInstance, WAVEHDR* pHeader) {
    auto* pSelf = static_cast<CRecordingDevice*>(pInstance);
    {
      std::lock_guard<std::mutex> guard(pSelf->m_record.lock);
      SRecord& record = pSelf->m_record;
      if (record.outstanding.empty() || record.outstanding.front() != pHeader) {
        record.bOutOfOrder = true;
      } else {
        record.outstanding.pop_front();
      }
      ++record.nReturned;
      record.changed.notify_all();
    }
    if (pSelf->m_pfnDone) pSelf->m_pfnDone(pSelf->m_pInstance, pHeader);
  }

  std::unique_ptr<CAudioDevice> m_pInner;
  SRecord& m_record;
  uint16_t m_nBlockAlign = 1;
  DoneCallback m_pfnDone = nullptr;
  void* m_pInstance = nullptr;
};

// A source feeding a player, as the conversion worker would run them.
struct SPlayback {
  SPlayback(const Pcm& pcm, const WAVEFORMATEX& wfx, std::unique_ptr<CAudioDevice> pInner)
      : pSource(new CTestSource(pcm)),
        pPlayer(new CPlayer(std::make_unique<CRecordingDevice>(std::move(pInner), record))) {
    bOpened = pPlayer->Open(wfx);
    system.Connect(pSource, pPlayer, pcm.nChannels);
    system.AddBlock(pSource);  // the system owns both blocks from here on
    system.AddBlock(pPlayer);
  }
  // Runs to the end on the calling thread, as the conversion worker does.
  void Run() { system.Execute(); }

  SRecord record;
  TestSystem system;
  CTestSource* pSource;
  CPlayer* pPlayer;
  bool bOpened = false;
};

// Reads GetElapsedMs from its own thread, as the host does, and keeps the largest answer.
class CElapsedWatcher {
 public:
  explicit CElapsedWatcher(CPlayer* pPlayer)
      : m_thread([this, pPlayer] {
          while (!m_bStop) {
            m_nMax = std::max(m_nMax.load(), pPlayer->GetElapsedMs());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~CElapsedWatcher() { Stop(); }
  int32_t Stop() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_nMax;
  }

 private:
  std::atomic<bool> m_bStop{false};
  std::atomic<int32_t> m_nMax{0};
  std::thread m_thread;
};

// ---- the null device ----------------------------------------------------------------------

struct SDoneLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<WAVEHDR*> returned;
  static void Done(void* pInstance, WAVEHDR* pHeader) {
    auto* pLog = static_cast<SDoneLog*>(pInstance);
    std::lock_guard<std::mutex> guard(pLog->lock);
    pLog->returned.push_back(pHeader);
    pLog->changed.notify_all();
  }
  bool WaitFor(size_t nCount) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, kHangGuard, [&] { return returned.size() >= nCount; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return returned.size();
  }
};

int64_t PositionFrames(CAudioDevice& device) {
  MMTIME time;
  EXPECT_TRUE(device.GetPosition(time));
  EXPECT_EQ(time.wType, TIME_SAMPLES);
  return static_cast<int64_t>(time.nValue);
}

TEST(NullDeviceThreadTest, ReturnsABufferOnlyOnceItWouldHaveBeenPlayed) {
  CNullDevice device;
  SDoneLog log;
  std::string strReason;
  ASSERT_TRUE(device.Open(Format(2, 44100, 16), &SDoneLog::Done, &log, strReason)) << strReason;
  std::vector<uint8_t> data(44100 * 4);  // one second
  WAVEHDR header{data.data(), static_cast<uint32_t>(data.size())};

  const Clock::time_point tStart = Clock::now();
  ASSERT_TRUE(device.Write(&header));
  // The position only grows and never passes what was written.
  int64_t nLast = 0;
  while (log.Count() == 0 && SecondsSince(tStart) < 30) {
    const int64_t nNow = PositionFrames(device);
    EXPECT_GE(nNow, nLast);
    EXPECT_LE(nNow, 44100);
    nLast = nNow;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_GE(SecondsSince(tStart), 0.8);
  EXPECT_EQ(log.returned[0], &header);
  EXPECT_EQ(PositionFrames(device), 44100);
}

TEST(NullDeviceThreadTest, PauseHoldsThePositionAndResetReturnsEverythingInOrder) {
  CNullDevice device;
  SDoneLog log;
  std::string strReason;
  ASSERT_TRUE(device.Open(Format(1, 8000, 16), &SDoneLog::Done, &log, strReason)) << strReason;
  std::vector<uint8_t> data(3 * 8000 * 2);
  std::vector<WAVEHDR> headers(3);
  for (size_t i = 0; i < headers.size(); ++i) headers[i] = {data.data() + i * 16000, 16000};
  for (WAVEHDR& header : headers) ASSERT_TRUE(device.Write(&header));

  device.Pause();
  const int64_t nPaused = PositionFrames(device);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(PositionFrames(device), nPaused);

  device.Restart();
  const Clock::time_point tRestart = Clock::now();
  while (PositionFrames(device) == nPaused && SecondsSince(tRestart) < 30)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(PositionFrames(device), nPaused);

  device.Reset();
  // Reset promises every buffer back before it returns, not some time later.
  ASSERT_EQ(log.Count(), 3u);
  EXPECT_EQ(log.returned, (std::vector<WAVEHDR*>{&headers[0], &headers[1], &headers[2]}));
  EXPECT_EQ(PositionFrames(device), 0);

  // Still open after a reset: the next buffer plays from position 0.
  WAVEHDR short_header{data.data(), 800};
  ASSERT_TRUE(device.Write(&short_header));
  ASSERT_TRUE(log.WaitFor(4));
  EXPECT_EQ(PositionFrames(device), 400);
  device.Close();
  EXPECT_FALSE(device.Write(&short_header));
}

// ---- playback through the null device -----------------------------------------------------

TEST(PlayerThreadTest, PlaysEverythingInOrderAtTheDevicesPace) {
  const struct {
    const char* pszName;
    int nChannels, nRate, nBits;
    size_t nFrames;
  } cases[] = {
      {"stereo 16-bit", 2, 44100, 16, 22050},
      {"mono 8-bit", 1, 22050, 8, 9000},
      {"24-bit source played as 16-bit", 2, 32000, 24, 16000},
      {"shorter than the pre-buffer", 2, 44100, 16, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::vector<double> freqs =
        c.nChannels == 2 ? std::vector<double>{440, 660} : std::vector<double>{440};
    const Pcm pcm = MakeSines(c.nRate, c.nFrames, freqs);
    SPlayback playback(pcm, Format(c.nChannels, c.nRate, c.nBits), std::make_unique<CNullDevice>());
    ASSERT_TRUE(playback.bOpened) << GetLastErrorDesc();
    EXPECT_EQ(GetLastErrorCode(), EError::kOk);
    const int nOutBits = c.nBits == 8 ? 8 : 16;
    EXPECT_EQ(playback.pPlayer->m_wfx.wBitsPerSample, nOutBits);
    EXPECT_EQ(playback.pPlayer->m_wfx.nAvgBytesPerSec,
              static_cast<uint32_t>(c.nRate * c.nChannels * nOutBits / 8));

    CElapsedWatcher watcher(playback.pPlayer);
    const Clock::time_point tStart = Clock::now();
    playback.Run();
    const double dSeconds = SecondsSince(tStart);
    const int32_t nMaxElapsed = watcher.Stop();

    const double dDuration = static_cast<double>(c.nFrames) / c.nRate;
    SRecord& record = playback.record;
    EXPECT_TRUE(record.bytes == DeviceBytes(pcm, c.nBits));
    EXPECT_FALSE(record.bOutOfOrder);
    EXPECT_EQ(record.nReturned, record.nWritten);
    EXPECT_GE(dSeconds, 0.8 * dDuration);
    // Stop waited for the last frame before it reset the device.
    ASSERT_FALSE(record.playedAtReset.empty());
    EXPECT_EQ(record.playedAtReset.back(), static_cast<int64_t>(c.nFrames));
    EXPECT_LE(nMaxElapsed, static_cast<int32_t>(dDuration * 1000));
    EXPECT_EQ(playback.pPlayer->GetElapsedMs(), 0);  // the final reset restarts the count
  }
}

TEST(PlayerThreadTest, HaltDuringPlaybackSilencesAndEndsTheRunEarly) {
  const Pcm pcm = MakeSines(44100, 6 * 44100, {440, 660});
  SPlayback playback(pcm, Format(2, 44100, 16), std::make_unique<CNullDevice>());
  ASSERT_TRUE(playback.bOpened);
  std::thread worker([&] { playback.Run(); });

  const Clock::time_point tStart = Clock::now();
  while (playback.pPlayer->GetElapsedMs() < 300 && SecondsSince(tStart) < 30)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  playback.pPlayer->Halt();
  EXPECT_EQ(playback.pPlayer->GetElapsedMs(), 0);
  worker.join();

  SRecord& record = playback.record;
  const std::vector<uint8_t> expected = DeviceBytes(pcm, 16);
  EXPECT_LT(record.bytes.size(), expected.size() / 2);
  EXPECT_TRUE(std::equal(record.bytes.begin(), record.bytes.end(), expected.begin()));
  EXPECT_FALSE(record.bOutOfOrder);
  EXPECT_EQ(record.nReturned, record.nWritten);
}

TEST(PlayerThreadTest, HaltAtAnyMomentNeverLeavesAWriteBehind) {
  // Halt races the worker's writes: a buffer that reached the device after Halt's reset would
  // sit at the paused device for ever and Stop would wait for it.
  const Pcm pcm = MakeSines(44100, 3 * 44100, {440, 660});
  for (int nDelayUs : {0, 50, 200, 1000, 3000, 10000, 40000}) {
    SCOPED_TRACE(nDelayUs);
    SPlayback playback(pcm, Format(2, 44100, 16), std::make_unique<CNullDevice>());
    ASSERT_TRUE(playback.bOpened);
    std::thread worker([&] { playback.Run(); });
    std::this_thread::sleep_for(std::chrono::microseconds(nDelayUs));
    playback.pPlayer->Halt();
    worker.join();
    EXPECT_EQ(playback.record.nReturned, playback.record.nWritten);
    EXPECT_FALSE(playback.record.bOutOfOrder);
  }
}

TEST(PlayerThreadTest, HaltBeforeTheRunDropsEverything) {
  const Pcm pcm = MakeSines(44100, 2 * 44100, {440, 660});
  SPlayback playback(pcm, Format(2, 44100, 16), std::make_unique<CNullDevice>());
  ASSERT_TRUE(playback.bOpened);
  playback.pPlayer->Halt();
  playback.Run();
  EXPECT_EQ(playback.record.nWritten, 0);
}

// Runs passes like the conversion worker and moves the play position once, mid-play.
class CSeekingSystem : public TestSystem {
 public:
  void Run() override {
    for (;;) {
      const bool bActive = RunPass();
      if (m_pPlayer && !m_bSeeked && m_pPlayer->GetElapsedMs() >= 200) {
        m_pPlayer->ResetDevice();
        m_nElapsedAfterReset = m_pPlayer->GetElapsedMs();
        m_bSeeked = true;
      }
      if (m_nState != STATE_RUNNING) return;
      if (!bActive) {
        m_nState = STATE_FINISHED;
        return;
      }
    }
  }
  CPlayer* m_pPlayer = nullptr;
  bool m_bSeeked = false;
  int32_t m_nElapsedAfterReset = -1;
};

TEST(PlayerThreadTest, ResetDeviceDropsQueuedBuffersAndRestartsTheElapsedTime) {
  const size_t nFrames = 44100 * 3 / 2;
  const Pcm pcm = MakeSines(44100, nFrames, {440, 660});
  SRecord record;
  auto* pSource = new CTestSource(pcm);
  auto* pPlayer =
      new CPlayer(std::make_unique<CRecordingDevice>(std::make_unique<CNullDevice>(), record));
  const WAVEFORMATEX wfx = Format(2, 44100, 16);
  ASSERT_TRUE(pPlayer->Open(wfx));
  CSeekingSystem system;
  system.m_pPlayer = pPlayer;
  system.Connect(pSource, pPlayer, 2);
  system.RunBlocks({pSource, pPlayer});

  ASSERT_TRUE(system.m_bSeeked);
  EXPECT_EQ(system.m_nElapsedAfterReset, 0);
  ASSERT_EQ(record.playedAtReset.size(), 2u);  // the seek's reset and Stop's
  // At the seek the device held written frames it had not played; they were dropped...
  EXPECT_LT(record.playedAtReset[0], record.framesAtReset[0]);
  // ...and playback went on: everything was written, and all written after the seek was heard.
  EXPECT_EQ(record.framesAtReset[0] + record.framesAtReset[1], static_cast<int64_t>(nFrames));
  EXPECT_EQ(record.playedAtReset[1], record.framesAtReset[1]);
  EXPECT_FALSE(record.bOutOfOrder);
  EXPECT_EQ(record.nReturned, record.nWritten);
}

// ---- position units and open failures -----------------------------------------------------

// A device that reports its position in a unit of its own.
class CFixedPositionDevice : public CAudioDevice {
 public:
  CFixedPositionDevice(bool bAnswers, uint32_t nType, uint64_t nValue)
      : m_bAnswers(bAnswers), m_nType(nType), m_nValue(nValue) {}
  bool Open(const WAVEFORMATEX&, DoneCallback, void*, std::string&) override { return true; }
  bool Write(WAVEHDR*) override { return false; }
  void Pause() override {}
  void Restart() override {}
  void Reset() override {}
  bool GetPosition(MMTIME& time) override {
    if (!m_bAnswers) return false;
    // Asked in its own unit it answers the value; otherwise it names the unit it speaks.
    time.nValue = time.wType == m_nType ? m_nValue : 999999;
    time.wType = m_nType;
    return true;
  }
  void Close() override {}

 private:
  bool m_bAnswers;
  uint32_t m_nType;
  uint64_t m_nValue;
};

TEST(PlayerPositionTest, ElapsedMillisecondsInEveryUnitADeviceMayAnswerIn) {
  const struct {
    bool bAnswers;
    uint32_t nType;
    uint64_t nValue;
    int32_t nExpectedMs;
  } cases[] = {
      {true, TIME_SAMPLES, 44100, 1000},
      {true, TIME_SAMPLES, 44099, 999},  // truncated, not rounded
      {true, TIME_MS, 1234, 1234},
      {true, TIME_BYTES, 176400 * 2 + 175, 2000},
      {true, TIME_BYTES, 176399, 999},
      {true, 0x0010, 5000, 0},  // a unit the player does not know
      {false, TIME_SAMPLES, 44100, 0},
      {true, TIME_SAMPLES, uint64_t{1} << 50, 2147483647},  // clamped, never wrapped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nType << " " << c.nValue);
    CPlayer player(std::make_unique<CFixedPositionDevice>(c.bAnswers, c.nType, c.nValue));
    const WAVEFORMATEX wfx = Format(2, 44100, 16);
    ASSERT_TRUE(player.Open(wfx));
    EXPECT_EQ(player.GetElapsedMs(), c.nExpectedMs);
  }
  EXPECT_EQ(CPlayer().GetElapsedMs(), 0);  // never opened
}

TEST(PlayerOpenTest, FailuresCarryTheirCodeAndTheDevicesReason) {
  const WAVEFORMATEX good = Format(2, 44100, 16);
  WAVEFORMATEX threeChannels = good;
  threeChannels.nChannels = 3;
  WAVEFORMATEX noRate = good;
  noRate.nSamplesPerSec = 0;
  const struct {
    const char* pszDevice;
    const WAVEFORMATEX* pFormat;
    EError code;
  } cases[] = {
      {"zdx-no-such-pcm", &good, EError::kWaveOut},
      {"null", &threeChannels, EError::kPlaybackFormat},
      {"null", &noRate, EError::kPlaybackFormat},
      {"null", &good, EError::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszDevice);
    CPlayer player(CreateAudioDevice(c.pszDevice));
    EXPECT_EQ(player.Open(*c.pFormat), c.code == EError::kOk);
    EXPECT_EQ(GetLastErrorCode(), c.code);
    if (c.code != EError::kWaveOut) continue;
    const std::string strPrefix = "Unable to initialize wave-out system:\n";
    const std::string strDesc = GetLastErrorDesc();
    ASSERT_EQ(strDesc.substr(0, strPrefix.size()), strPrefix);
    EXPECT_GT(strDesc.size(), strPrefix.size()) << "the device's reason is missing";
    // A failed open leaves a player that can be halted and destroyed.
    player.Halt();
    EXPECT_EQ(player.GetElapsedMs(), 0);
  }
}

TEST(AudioDeviceTest, TheNamePicksTheBackEnd) {
  EXPECT_NE(dynamic_cast<CNullDevice*>(CreateAudioDevice("null").get()), nullptr);
  const struct {
    const char* pszName;
    const char* pszAlsaName;
  } cases[] = {{"", "default"}, {"default", "default"}, {"hw:3,0", "hw:3,0"}};
  for (const auto& c : cases) {
    const std::unique_ptr<CAudioDevice> pDevice = CreateAudioDevice(c.pszName);
    const auto* pAlsa = dynamic_cast<CAlsaDevice*>(pDevice.get());
    ASSERT_NE(pAlsa, nullptr) << c.pszName;
    EXPECT_EQ(pAlsa->Name(), c.pszAlsaName);
  }
  // The test runner picks the null device through the environment.
  const char* pszEnv = std::getenv("ZENDRAFIX_AUDIO_DEVICE");
  if (pszEnv && std::string(pszEnv) == "null") {
    EXPECT_NE(dynamic_cast<CNullDevice*>(CreateAudioDevice().get()), nullptr);
  }
}

// ---- ALSA through a private sound server (scripts/pulse-test-server) -----------------------

bool SoundServerReachable() {
  const char* pszDir = std::getenv("ZDX_PULSE_TEST_DIR");
  const char* pszServer = std::getenv("PULSE_SERVER");
  return pszDir && pszServer && std::filesystem::exists(std::filesystem::path(pszDir) / "native");
}

TEST(AlsaDeviceThreadTest, ReturnsEveryBufferInOrderOncePlayed) {
  if (!SoundServerReachable())
    GTEST_SKIP() << "no private sound server (scripts/pulse-test-server)";
  CAlsaDevice device("default");
  SDoneLog log;
  std::string strReason;
  ASSERT_TRUE(device.Open(Format(2, 44100, 16), &SDoneLog::Done, &log, strReason)) << strReason;
  const Pcm pcm = MakeSines(44100, 4 * 4410, {440, 660});
  std::vector<uint8_t> data = DeviceBytes(pcm, 16);
  std::vector<WAVEHDR> headers(4);
  for (size_t i = 0; i < headers.size(); ++i) headers[i] = {data.data() + i * 4410 * 4, 4410 * 4};
  for (WAVEHDR& header : headers) ASSERT_TRUE(device.Write(&header));

  ASSERT_TRUE(log.WaitFor(4)) << "the device did not play its buffers";
  EXPECT_EQ(log.returned,
            (std::vector<WAVEHDR*>{&headers[0], &headers[1], &headers[2], &headers[3]}));
  EXPECT_EQ(PositionFrames(device), 4 * 4410);
  device.Reset();
  EXPECT_EQ(PositionFrames(device), 0);
}

TEST(AlsaDeviceThreadTest, PlayerPlaysASineThroughTheDefaultDevice) {
  if (!SoundServerReachable())
    GTEST_SKIP() << "no private sound server (scripts/pulse-test-server)";
  const size_t nFrames = 44100 / 2;
  const Pcm pcm = MakeSines(44100, nFrames, {440, 660});
  SPlayback playback(pcm, Format(2, 44100, 16), std::make_unique<CAlsaDevice>("default"));
  ASSERT_TRUE(playback.bOpened) << GetLastErrorDesc();
  playback.Run();

  SRecord& record = playback.record;
  EXPECT_TRUE(record.bytes == DeviceBytes(pcm, 16));
  EXPECT_FALSE(record.bOutOfOrder);
  EXPECT_EQ(record.nReturned, record.nWritten);
  ASSERT_FALSE(record.playedAtReset.empty());
  EXPECT_EQ(record.playedAtReset.back(), static_cast<int64_t>(nFrames));
}

TEST(AlsaDeviceThreadTest, HaltStopsALongPlaybackThroughTheServer) {
  if (!SoundServerReachable())
    GTEST_SKIP() << "no private sound server (scripts/pulse-test-server)";
  const Pcm pcm = MakeSines(44100, 8 * 44100, {440, 660});
  SPlayback playback(pcm, Format(2, 44100, 16), std::make_unique<CAlsaDevice>("default"));
  ASSERT_TRUE(playback.bOpened) << GetLastErrorDesc();
  std::thread worker([&] { playback.Run(); });
  playback.record.WaitReturned(2);  // sound is flowing
  playback.pPlayer->Halt();
  worker.join();
  EXPECT_LT(playback.record.bytes.size(), DeviceBytes(pcm, 16).size() / 2);
  EXPECT_EQ(playback.record.nReturned, playback.record.nWritten);
  EXPECT_FALSE(playback.record.bOutOfOrder);
}

}  // namespace
}  // namespace zdx
