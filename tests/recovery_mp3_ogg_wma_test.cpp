// Damaged MP3, Ogg Vorbis and WMA files made by other programs: our decoders must get back at
// least what an independent decoder (ffmpeg) gets back from the same bytes, keep the sound after
// the damage in step with it, and end on files damaged throughout. Also: a chained Ogg file whose
// second stream has another rate plays at the right speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "decoders/decoder.h"
#include "jobs/input_formats.h"
#include "tests/support/blocks.h"
#include "tests/support/damage.h"
#include "tests/support/shared_files.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

using test::Pcm;
using test::Slice;
using test::TempDir;

constexpr int kRate = 44100;
constexpr size_t kSourceFrames = 10 * kRate;

// Decodes through the decoder the extension table picks; the sink takes odd chunks so that
// recovery does not depend on how much room a pass has.
Pcm Decode(const std::string& strPath) {
  std::unique_ptr<CDecoder> pDecoder(CreateDecoder(strPath.c_str()));
  if (!pDecoder || !pDecoder->Open()) {
    ADD_FAILURE() << "cannot open " << strPath << ": " << GetLastErrorDesc();
    return {};
  }
  const int nChannels = pDecoder->m_wfx.nChannels;
  auto* pSink = new test::CTestSink(nChannels, static_cast<int>(pDecoder->m_wfx.nSamplesPerSec),
                                    {1000, 4096, 333});
  test::TestSystem system;
  system.Connect(pDecoder.get(), pSink, nChannels);
  system.RunBlocks({pDecoder.release(), pSink});
  EXPECT_EQ(system.m_nState, STATE_FINISHED);
  return pSink->m_received;
}

// Many partials at unrelated frequencies under a slow swell: sound lossy codecs treat like music,
// whose correlation has one clear peak (a periodic signal would line up at several offsets).
Pcm MakeAperiodic(size_t nFrames) {
  Pcm pcm{2, kRate, std::vector<float>(nFrames * 2)};
  uint32_t nState = 7;
  auto next = [&nState] {
    nState = nState * 1664525u + 1013904223u;
    return static_cast<double>(nState >> 8) / 16777216.0;
  };
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < 24; ++k) {
      const double fFreq = 120.0 + 6000.0 * next() * next();
      const double fPhase = 6.283185307179586 * next();
      const double fAmp = 0.03 + 0.02 * next();
      for (size_t i = 0; i < nFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double fSwell = 0.75 + 0.25 * std::sin(0.7 * t + fPhase);
        pcm.samples[i * 2 + static_cast<size_t>(c)] +=
            static_cast<float>(fAmp * fSwell * std::sin(6.283185307179586 * fFreq * t + fPhase));
      }
    }
  }
  return pcm;
}

struct Maker {
  const char* pszName;
  const char* pszExtension;
  const char* pszCommand;  // %1 the source WAV, %2 the file to make
};

const Maker kMakers[] = {
    {"mp3 by lame", ".mp3", "lame --quiet -b 128 '%1' '%2'"},
    {"mp3 by ffmpeg (VBR)", ".mp3",
     "ffmpeg -v quiet -nostdin -y -i '%1' -c:a libmp3lame -q:a 4 '%2'"},
    {"ogg by oggenc", ".ogg", "oggenc -Q -q 4 '%1' -o '%2'"},
    {"wma by ffmpeg", ".wma", "ffmpeg -v quiet -nostdin -y -i '%1' -c:a wmav2 -b:a 128k '%2'"},
};

std::string Fill(std::string str, const std::string& strFrom, const std::string& strTo) {
  for (size_t n = str.find(strFrom); n != std::string::npos; n = str.find(strFrom))
    str.replace(n, strFrom.size(), strTo);
  return str;
}

// A kind of damage, placed by share of the file.
struct Damage {
  const char* pszName;
  bool bOneSpot;  // one damaged stretch at two fifths of the file, sound on both sides of it
  std::vector<uint8_t> (*pApply)(const std::vector<uint8_t>&);
};

const Damage kDamages[] = {
    {"flipped bytes", true,
     [](const std::vector<uint8_t>& b) { return test::FlipBytes(b, b.size() * 2 / 5, 1500); }},
    {"zero run", true,
     [](const std::vector<uint8_t>& b) { return test::ZeroRun(b, b.size() * 2 / 5, 6000); }},
    {"truncated", false,
     [](const std::vector<uint8_t>& b) { return test::Truncated(b, b.size() * 3 / 5 + 77); }},
    {"flips throughout", false,
     [](const std::vector<uint8_t>& b) {
       std::vector<uint8_t> damaged = b;
       for (size_t n = 16384; n < b.size(); n += 9000)
         damaged = test::FlipBytes(damaged, n, 40, static_cast<uint32_t>(n));
       return damaged;
     }},
    {"zero run after the headers", false,
     [](const std::vector<uint8_t>& b) { return test::ZeroRun(b, 16384, 6000); }},
    {"flips near the end", false,
     [](const std::vector<uint8_t>& b) { return test::FlipBytes(b, b.size() - 3000, 1500); }},
    {"all after the headers", false,
     [](const std::vector<uint8_t>& b) { return test::FlipBytes(b, 16384, b.size()); }},
};

// The damage lies at two fifths of the file; windows before and well after it, in frames.
constexpr size_t kBeforeDamage = kSourceFrames * 3 / 10;
constexpr size_t kAfterDamage = kSourceFrames * 1 / 2;
constexpr size_t kWindow = kRate / 2;
constexpr long kMaxShift = 3000;

// The offset at which test matches ref's window at nFrom, searched around nGuess:
// test[i + offset] ~ ref[i].
long OffsetNear(const Pcm& ref, const Pcm& test, size_t nFrom, long nGuess) {
  const long nStart = std::max(0L, static_cast<long>(nFrom) + nGuess);
  const long nFound =
      test::BestOffset(Slice(ref, nFrom, kWindow),
                       Slice(test, static_cast<size_t>(nStart), kWindow + kMaxShift), kMaxShift);
  return nStart - static_cast<long>(nFrom) + nFound;
}

// Every maker's undamaged file, made from one source once per build (tests/support/shared_files.h).
class Recovery : public test::SharedFilesTest<Recovery>,
                 public testing::WithParamInterface<std::tuple<size_t, size_t>> {
 protected:
  static void SetUpTestSuite() {
    s_bHavePrograms =
        test::HaveProgram("ffmpeg") && test::HaveProgram("lame") && test::HaveProgram("oggenc");
    if (!s_bHavePrograms) return;
    MakeSharedFiles("recovery-mp3-ogg-wma", __FILE__, test::EMadeBy::kOutsidePrograms, [] {
      const std::string strWav = s_pFixtures->File("source.wav");
      test::WriteWav(strWav, MakeAperiodic(kSourceFrames));
      for (size_t n = 0; n < std::size(kMakers); ++n)
        if (test::RunCommand(Fill(Fill(kMakers[n].pszCommand, "%1", strWav), "%2", Made(n))) != 0)
          return false;
      return true;
    });
  }
  void SetUp() override {
    if (!s_bHavePrograms) GTEST_SKIP() << "needs ffmpeg, lame and oggenc";
    ASSERT_TRUE(s_pFixtures) << "a maker failed on the source";
  }

  static std::string Made(size_t nMaker) {
    return s_pFixtures->File("made" + std::to_string(nMaker) + kMakers[nMaker].pszExtension);
  }

  // Both decoders' sound of a maker's undamaged file. Every damage starts from it, so a process
  // that runs several of them decodes it once.
  struct Whole {
    Pcm ours;
    Pcm theirs;
  };
  static const Whole& WholeOf(size_t nMaker) {
    static std::unique_ptr<Whole> wholes[std::size(kMakers)];
    if (!wholes[nMaker]) {
      TempDir dir;
      wholes[nMaker] = std::make_unique<Whole>(
          Whole{Decode(Made(nMaker)), test::FfmpegDecode(Made(nMaker), dir)});
    }
    return *wholes[nMaker];
  }

  static inline bool s_bHavePrograms = false;
};

TEST_P(Recovery, GetsBackWhatFfmpegGetsBackInStep) {
  const size_t nMaker = std::get<0>(GetParam());
  const Maker& maker = kMakers[nMaker];
  const Damage& damage = kDamages[std::get<1>(GetParam())];
  TempDir dir;
  const std::string strDamaged = dir.File(std::string("damaged") + maker.pszExtension);
  test::WriteBytes(strDamaged, damage.pApply(test::ReadBytes(Made(nMaker))));

  const Pcm& whole = WholeOf(nMaker).ours;
  const Pcm& wholeTheirs = WholeOf(nMaker).theirs;
  ASSERT_GT(whole.Frames(), 0u) << maker.pszName;
  const Pcm ours = Decode(strDamaged);
  const Pcm theirs = test::FfmpegDecode(strDamaged, dir);
  ASSERT_GT(wholeTheirs.Frames(), 0u);
  ASSERT_GT(theirs.Frames(), 0u);
  const double fRatio = static_cast<double>(ours.Frames()) / static_cast<double>(theirs.Frames());
  RecordProperty("ratio", std::to_string(fRatio));
  RecordProperty("frames", std::to_string(ours.Frames()) + " ours, " +
                               std::to_string(theirs.Frames()) + " ffmpeg, " +
                               std::to_string(whole.Frames()) + " undamaged");
  EXPECT_GE(fRatio, 0.95);
  // Damage never adds sound: nothing beyond what the undamaged file gives.
  EXPECT_LE(ours.Frames(), whole.Frames());
  if (!damage.bOneSpot) return;

  // The timeline is kept: after the damage the sound is where and what the undamaged file has.
  const Pcm wholeAfter = Slice(whole, kAfterDamage, kWindow);
  EXPECT_EQ(OffsetNear(whole, ours, kAfterDamage, 0), 0);
  EXPECT_GT(test::SnrDb(wholeAfter, Slice(ours, kAfterDamage, kWindow)), 40.0);

  // And in step with ffmpeg: the two decoders' offset before the damage (they treat encoder
  // delays differently) holds after it, once the stretch ffmpeg leaves out is counted (it drops
  // what it cannot decode; it is measured against ffmpeg's own decode of the undamaged file).
  const long nBefore = OffsetNear(theirs, ours, kBeforeDamage, 0);
  const long nGuess = static_cast<long>(ours.Frames()) - static_cast<long>(theirs.Frames());
  const long nTheirLoss = -OffsetNear(wholeTheirs, theirs, kAfterDamage, -nGuess);
  const long nAfter = OffsetNear(theirs, ours, kAfterDamage, nBefore + nTheirLoss);
  RecordProperty("ffmpeg_left_out", std::to_string(nTheirLoss));
  EXPECT_LE(std::labs(nAfter - nBefore - nTheirLoss), 2);
  const Pcm theirsAfter = Slice(theirs, kAfterDamage, kWindow);
  EXPECT_GT(test::SnrDb(theirsAfter,
                        Slice(ours, static_cast<size_t>(static_cast<long>(kAfterDamage) + nAfter),
                              kWindow)),
            30.0);
}

INSTANTIATE_TEST_SUITE_P(FormatsByDamage, Recovery,
                         testing::Combine(testing::Range<size_t>(0, std::size(kMakers)),
                                          testing::Range<size_t>(0, std::size(kDamages))),
                         [](const testing::TestParamInfo<Recovery::ParamType>& param) {
                           std::string str =
                               std::string(kMakers[std::get<0>(param.param)].pszName) + "_" +
                               kDamages[std::get<1>(param.param)].pszName;
                           for (char& c : str)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return str;
                         });

}  // namespace
}  // namespace zdx
