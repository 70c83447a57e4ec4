// Damaged files: bit flips, runs of zeros and cut-off ends in real files of other programs
// (ffmpeg's AAC in ADTS and MP4, PCM WAV) and in AMR files of our encoder (opencore-amr; the ffmpeg
// here has no AMR encoder). What the AAC, AMR and WAV decoders recover is held against what ffmpeg
// recovers from the same copy, and against our own decode of the undamaged file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "decoders/dec_aac.h"
#include "decoders/dec_amr.h"
#include "decoders/dec_wav.h"
#include "encoders/enc_amr.h"
#include "jobs/input_formats.h"
#include "tests/support/blocks.h"
#include "tests/support/damage.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

using test::Pcm;
using test::TempDir;

constexpr size_t kSeconds = 20;

// Runs a decoder (owned from here on) into a sink and returns what reached it, and what the
// decoder reports of damage in *pDamage when given; empty when it does not open.
Pcm DecodeWith(CDecoder* pDecoder, SDamage* pDamage = nullptr) {
  std::unique_ptr<CDecoder> pOwned(pDecoder);
  if (!pOwned->Open()) return {};
  const int nChannels = pOwned->m_wfx.nChannels;
  auto* pSink = new test::CTestSink(nChannels, static_cast<int>(pOwned->m_wfx.nSamplesPerSec));
  test::TestSystem system;
  system.Connect(pOwned.get(), pSink, nChannels);
  system.RunBlocks({pOwned.release(), pSink});
  if (pDamage) *pDamage = pDecoder->Damage();
  return pSink->m_received;
}

Pcm Decode(const std::string& strPath, SDamage* pDamage = nullptr) {
  return DecodeWith(CreateDecoder(strPath.c_str()), pDamage);
}

// The last nFrames frames.
Pcm Tail(const Pcm& pcm, size_t nFrames) {
  Pcm out;
  out.nChannels = pcm.nChannels;
  out.nRate = pcm.nRate;
  const size_t nFrom = pcm.Frames() > nFrames ? pcm.Frames() - nFrames : 0;
  out.samples.assign(pcm.samples.begin() + static_cast<long>(nFrom * pcm.nChannels),
                     pcm.samples.end());
  return out;
}

bool EncodeAmr(const Pcm& pcm, const std::string& strPath, int16_t nMode, bool bDtx) {
  auto pEncoder = std::make_unique<CEncAmr>(strPath.c_str());
  const AmrSettings settings{nMode, static_cast<uint8_t>(bDtx ? 1 : 0)};
  if (!pEncoder->Open(settings)) return false;
  test::EncodeWith(pEncoder.release(), pcm);
  return true;
}

// Speech-like sound at 8000 Hz: a gliding buzz in syllables with pauses between them.
Pcm MakeSpeechLike(size_t nFrames) {
  Pcm pcm = test::MakeMusic(8000, nFrames, 1);
  for (size_t i = 0; i < nFrames; ++i)
    if (i % 8000 >= 6000) pcm.samples[i] *= 0.02f;
  return pcm;
}

struct Fixtures {
  std::string strWav, strAdts, strMp4, strAmr;
};

// Real files of kSeconds each.
Fixtures MakeFixtures(const TempDir& dir) {
  Fixtures fixtures;
  fixtures.strWav = dir.File("music.wav");
  test::WriteWav(fixtures.strWav, test::MakeMusic(44100, kSeconds * 44100, 2));
  fixtures.strAdts = dir.File("music.aac");
  fixtures.strMp4 = dir.File("music.m4a");
  const std::string strIn = " -i '" + fixtures.strWav + "' -c:a aac -b:a 128k ";
  // The MP4 keeps its sample table in front, as streaming files do, so a cut end leaves it whole.
  EXPECT_EQ(test::RunCommand("ffmpeg -v error -nostdin -y" + strIn + "'" + fixtures.strAdts + "'"),
            0);
  EXPECT_EQ(test::RunCommand("ffmpeg -v error -nostdin -y" + strIn + "-movflags +faststart '" +
                             fixtures.strMp4 + "'"),
            0);
  fixtures.strAmr = dir.File("speech.amr");
  EXPECT_TRUE(EncodeAmr(MakeSpeechLike(kSeconds * 8000), fixtures.strAmr, 7, false));
  return fixtures;
}

enum class EDamage { kFlip, kZeros, kCut };

std::vector<uint8_t> Damage(const std::vector<uint8_t>& bytes, EDamage kind, size_t nRun) {
  switch (kind) {
    case EDamage::kFlip:
      return test::FlipBytes(bytes, bytes.size() * 3 / 10, 16);
    case EDamage::kZeros:
      return test::ZeroRun(bytes, bytes.size() / 2, nRun);
    case EDamage::kCut:
      break;
  }
  return test::Truncated(bytes, bytes.size() * 7 / 10);
}

// Each damaged copy: our length at least 95 % of ffmpeg's (ffmpeg can read a run of zeros in an
// AMR file as extra frames, so its count is capped at the undamaged length); after the damage our
// end lines up with ffmpeg's and, with nothing cut, the damage keeps the undamaged timeline: the
// same length (AAC and AMR guess the frames a damaged stretch held, within one) and the same
// samples at the end. ffmpeg keeps the end padding of an MP4 that its edit list cuts off; there
// ffmpeg's end less that padding is compared.
TEST(Recovery, DamagedCopiesAgainstFfmpeg) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  TempDir dir;
  const Fixtures files = MakeFixtures(dir);
  const struct {
    const char* pszName;
    std::string strPath;
    const char* pszExtension;
    size_t nZeroRun;
    long nFrameSlack;    // frames a damaged stretch may be guessed off by
    bool bPcm;           // no check sums, no frames: damage to the samples cannot be seen
    double fMinTailSnr;  // our end against ffmpeg's: the two decoders agree this far
    bool bFfmpegKeepsPadding;
  } formats[] = {
      {"adts", files.strAdts, ".aac", 4096, 1024, false, 30.0, false},
      {"mp4", files.strMp4, ".m4a", 4096, 0, false, 30.0, true},
      {"amr", files.strAmr, ".amr", 1024, 160, false, 10.0, false},
      {"wav", files.strWav, ".wav", 4096, 0, true, 100.0, false},
  };
  const struct {
    EDamage kind;
    const char* pszName;
  } damages[] = {{EDamage::kFlip, "flip"}, {EDamage::kZeros, "zeros"}, {EDamage::kCut, "cut"}};

  for (const auto& f : formats) {
    const std::vector<uint8_t> bytes = test::ReadBytes(f.strPath);
    ASSERT_FALSE(bytes.empty()) << f.pszName;
    SDamage cleanDamage;
    const Pcm clean = Decode(f.strPath, &cleanDamage);
    const Pcm ffClean = test::FfmpegDecode(f.strPath, dir);
    ASSERT_GT(clean.Frames(), 0u) << f.pszName;
    EXPECT_FALSE(cleanDamage.Any()) << f.pszName << " reports damage in a clean file";
    for (const auto& d : damages) {
      SCOPED_TRACE(std::string(f.pszName) + " " + d.pszName);
      const std::string strCopy = dir.File(std::string("damaged") + f.pszExtension);
      test::WriteBytes(strCopy, Damage(bytes, d.kind, f.nZeroRun));
      SDamage damage;
      const Pcm ours = Decode(strCopy, &damage);
      const Pcm ff = test::FfmpegDecode(strCopy, dir);
      ASSERT_GT(ff.Frames(), 0u);
      // The record: a cut end where the file was cut, lost units where bytes were zeroed (PCM
      // shows neither zeros nor flips; a flip inside an AAC or AMR frame may decode unseen).
      if (d.kind == EDamage::kCut) {
        EXPECT_TRUE(damage.bEndedEarly);
        EXPECT_EQ(damage.nEndFrame, static_cast<int64_t>(ours.Frames()));
      } else if (f.bPcm) {
        EXPECT_FALSE(damage.Any());
      } else if (d.kind == EDamage::kZeros) {
        EXPECT_GT(damage.nUnitsLost, 0);
        EXPECT_FALSE(damage.bEndedEarly);
      }
      const double fRatio = static_cast<double>(ours.Frames()) /
                            static_cast<double>(std::min(ff.Frames(), ffClean.Frames()));
      std::printf("%-5s %-6s ours %9zu ffmpeg %9zu ratio %.4f\n", f.pszName, d.pszName,
                  ours.Frames(), ff.Frames(),
                  static_cast<double>(ours.Frames()) / static_cast<double>(ff.Frames()));
      EXPECT_GE(fRatio, 0.95);

      // The last second, ours against ffmpeg's, matched from the end.
      const size_t nTail = static_cast<size_t>(ours.nRate);
      // The padding ffmpeg keeps is what its undamaged decode has beyond ours.
      Pcm ffEnd = ff;
      if (f.bFfmpegKeepsPadding && d.kind != EDamage::kCut && ffClean.Frames() > clean.Frames())
        ffEnd.samples.resize((ff.Frames() - (ffClean.Frames() - clean.Frames())) *
                             static_cast<size_t>(ff.nChannels));
      const Pcm ourTail = Tail(ours, nTail), ffTail = Tail(ffEnd, nTail);
      EXPECT_EQ(test::BestOffset(ffTail, ourTail, 2048), 0);
      EXPECT_GT(test::SnrDb(ffTail, ourTail), f.fMinTailSnr);

      if (d.kind != EDamage::kCut) {
        EXPECT_NEAR(static_cast<double>(ours.Frames()), static_cast<double>(clean.Frames()),
                    static_cast<double>(f.nFrameSlack));
        if (ours.Frames() == clean.Frames()) {
          EXPECT_GT(test::SnrDb(Tail(clean, nTail), ourTail), 40.0) << "samples moved";
        }
      } else {
        EXPECT_LE(ours.Frames(), clean.Frames()) << "a cut end is not padded";
      }
    }
  }
}

// A file damaged from just after its start to its end still ends, and never longer than the
// undamaged file.
TEST(Recovery, DamagedThroughoutEnds) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  TempDir dir;
  const Fixtures files = MakeFixtures(dir);
  for (const std::string& strPath : {files.strAdts, files.strMp4, files.strAmr}) {
    SCOPED_TRACE(strPath);
    const std::vector<uint8_t> bytes = test::ReadBytes(strPath);
    const Pcm clean = Decode(strPath);
    // The MP4's sample table sits in its first 20 KB; the bare streams keep a first frame.
    const size_t nKeep = strPath.ends_with(".m4a") ? 20000 : 400;
    for (uint32_t nSeed : {1u, 2u, 3u}) {
      const std::string strCopy = dir.File("garbage" + strPath.substr(strPath.rfind('.')));
      test::WriteBytes(strCopy, test::FlipBytes(bytes, nKeep, bytes.size(), nSeed));
      EXPECT_LE(Decode(strCopy).Frames(), clean.Frames()) << nSeed;
      test::WriteBytes(strCopy, test::ZeroRun(bytes, nKeep, bytes.size()));
      EXPECT_LE(Decode(strCopy).Frames(), clean.Frames());
    }
  }
}

// What `info` reports: lengths from the frames or the bytes really there, channels as the stream
// has them.
TEST(Recovery, DurationAndChannelTable) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  TempDir dir;
  const Pcm speech = MakeSpeechLike(6160 * 8);  // 6.16 s
  Pcm paused = speech;
  paused.samples.resize(20 * 8000, 0.0f);  // then silence to 20 s: DTX codes it as tiny frames
  ASSERT_TRUE(EncodeAmr(speech, dir.File("m0.amr"), 0, false));
  ASSERT_TRUE(EncodeAmr(speech, dir.File("m4.amr"), 4, false));
  ASSERT_TRUE(EncodeAmr(speech, dir.File("m7.amr"), 7, false));
  ASSERT_TRUE(EncodeAmr(paused, dir.File("dtx.amr"), 7, true));

  // A WAV whose header promises 60 s and whose data stops after 22.2 s.
  const std::string strLong = dir.File("long.wav");
  test::WriteWav(strLong, test::MakeSines(8000, 60 * 8000, {440.0, 550.0}));
  test::WriteBytes(dir.File("cut.wav"),
                   test::Truncated(test::ReadBytes(strLong), 44 + 22200 * 8 * 2 * 2));

  // AAC of 5.3 s at 48000 Hz: ffmpeg writes a priming frame and rounds up to whole frames.
  const std::string strTone = dir.File("tone.wav");
  test::WriteWav(strTone, test::MakeMusic(48000, 53 * 4800, 2));
  for (const char* pszOut : {"stereo.aac", "stereo.m4a"})
    ASSERT_EQ(test::RunCommand("ffmpeg -v error -nostdin -y -i '" + strTone + "' -c:a aac '" +
                               dir.File(pszOut) + "'"),
              0);
  for (const char* pszOut : {"mono.aac", "mono.m4a"})
    ASSERT_EQ(test::RunCommand("ffmpeg -v error -nostdin -y -i '" + strTone + "' -ac 1 -c:a aac '" +
                               dir.File(pszOut) + "'"),
              0);
  // 1 + ceil(254400 / 1024) frames, of which FAAD2 gives all but the first.
  const int32_t nAdtsMs = 249 * 1024 * 1000 / 48000;

  const struct {
    const char* pszName;
    int32_t nDurationMs;
    int nChannels;
  } cases[] = {
      {"m0.amr", 6160, 1},      {"m4.amr", 6160, 1},     {"m7.amr", 6160, 1},
      {"dtx.amr", 20000, 1},    {"cut.wav", 22200, 2},   {"stereo.aac", nAdtsMs, 2},
      {"mono.aac", nAdtsMs, 1}, {"stereo.m4a", 5300, 2}, {"mono.m4a", 5300, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::unique_ptr<CDecoder> pDecoder(CreateDecoder(dir.File(c.pszName).c_str()));
    ASSERT_NE(pDecoder, nullptr);
    EXPECT_EQ(pDecoder->GetDuration(), c.nDurationMs);
    EXPECT_EQ(pDecoder->m_wfx.nChannels, c.nChannels);
    // The decoded length agrees with the length reported (AAC: FAAD2 swallows the first frame).
    const Pcm decoded = Decode(dir.File(c.pszName));
    EXPECT_EQ(decoded.nChannels, c.nChannels);
    const double fDecodedMs = static_cast<double>(decoded.Frames()) * 1000.0 / decoded.nRate;
    EXPECT_NEAR(fDecodedMs, c.nDurationMs, 1000.0 * 1024 / 48000 + 1);
  }
}

}  // namespace
}  // namespace zdx
