// What every decoder reports of a damaged input (Damage()), and what it recovers: files made by
// ffmpeg, lame, flac, oggenc and opusenc, damaged in four ways, each held against the undamaged
// decode (the timeline after the damage) and against ffmpeg's decode of the same copy (how much
// comes back). Clean files of every format report nothing.
//
// What cannot be seen: PCM has no check sums, so flipped bytes or zeros inside a WAV file's samples
// are samples like any other; the table says so instead of expecting a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "decoders/decoder.h"
#include "jobs/input_formats.h"
#include "tests/support/blocks.h"
#include "tests/support/damage.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

using test::Pcm;
using test::TempDir;

constexpr int kRate = 44100;
constexpr size_t kSeconds = 12;  // past the length from which MP3 is decoded on several threads

struct Decoded {
  Pcm pcm;
  SDamage damage;
};

// Decodes through the decoder the format table picks; the sink takes odd chunks.
Decoded Decode(const std::string& strPath) {
  CDecoder* pDecoder = CreateDecoder(strPath.c_str());
  if (!pDecoder || !pDecoder->Open()) {
    delete pDecoder;
    ADD_FAILURE() << "cannot open " << strPath;
    return {};
  }
  const int nChannels = pDecoder->m_wfx.nChannels;
  auto* pSink = new test::CTestSink(nChannels, static_cast<int>(pDecoder->m_wfx.nSamplesPerSec),
                                    {1000, 4096, 333});
  test::TestSystem system;
  system.Connect(pDecoder, pSink, nChannels);
  system.RunBlocks({pDecoder, pSink});
  return {pSink->m_received, pDecoder->Damage()};
}

std::string Describe(const SDamage& d) {
  char sz[160];
  std::snprintf(sz, sizeof sz, "lost %lld units, %lld silent frames%s%s",
                static_cast<long long>(d.nUnitsLost), static_cast<long long>(d.nSilenceFrames),
                d.bEndedEarly ? ", ended early" : "", d.bMd5Mismatch ? ", MD5 differs" : "");
  return sz;
}

struct Format {
  const char* pszName;
  const char* pszFile;
  const char* pszCommand;  // %1 the source WAV, %2 the file to make
  // What damage inside a frame's body shows: kNone for PCM (no check sums: cannot be seen),
  // kChecked where check sums catch every flip (Ogg pages, FLAC frames), kMaybe where only a
  // frame the flip makes undecodable shows (a flip may also decode into other sound, unseen).
  enum class ESeen { kNone, kMaybe, kChecked } seen;
  long nSlack;       // frames a damaged stretch's length may be guessed off by (no time stamps)
  bool bLossless;    // ffmpeg's blocks can be checked against the undamaged decode bit for bit
  double fAfterSnr;  // the undamaged decode against ours well after a one-spot damage
};

const Format kFormats[] = {
    {"mp3", "lame.mp3", "lame --quiet -b 128 '%1' '%2'", Format::ESeen::kMaybe, 1152, false, 40.0},
    {"m4a", "ffmpeg.m4a",
     "ffmpeg -v error -nostdin -y -i '%1' -c:a aac -b:a 128k -movflags +faststart '%2'",
     Format::ESeen::kMaybe, 0, false, 40.0},
    {"adts", "ffmpeg.aac", "ffmpeg -v error -nostdin -y -i '%1' -c:a aac -b:a 128k '%2'",
     Format::ESeen::kMaybe, 1024, false, 40.0},
    {"vorbis", "oggenc.ogg", "oggenc -Q -q 4 '%1' -o '%2'", Format::ESeen::kChecked, 0, false,
     40.0},
    {"opus", "opusenc.opus", "opusenc --quiet --bitrate 128 '%1' '%2'", Format::ESeen::kChecked, 0,
     false, 15.0},
    {"flac", "flac.flac", "flac --silent -f '%1' -o '%2'", Format::ESeen::kChecked, 0, true, 100.0},
    {"wma", "ffmpeg.wma", "ffmpeg -v error -nostdin -y -i '%1' -c:a wmav2 -b:a 128k '%2'",
     Format::ESeen::kMaybe, 0, false, 40.0},
    {"wav", "ffmpeg.wav", "ffmpeg -v error -nostdin -y -i '%1' -c:a pcm_s16le '%2'",
     Format::ESeen::kNone, 0, false, 100.0},
};

// Clean files of other encoders and settings: gapless tags, edit lists, pre-skip and end trimming.
const Format kCleanOnly[] = {
    {"mp3 vbr", "ffmpeg-vbr.mp3", "ffmpeg -v error -nostdin -y -i '%1' -c:a libmp3lame -q:a 4 '%2'",
     Format::ESeen::kMaybe, 0, false, 0},
    {"mp3 mono", "lame-mono.mp3", "lame --quiet -m m -b 64 '%1' '%2'", Format::ESeen::kMaybe, 0,
     false, 0},
    {"m4a moov at end", "ffmpeg-plain.m4a", "ffmpeg -v error -nostdin -y -i '%1' -c:a aac '%2'",
     Format::ESeen::kMaybe, 0, false, 0},
    {"flac by ffmpeg", "ffmpeg.flac", "ffmpeg -v error -nostdin -y -i '%1' '%2'",
     Format::ESeen::kMaybe, 0, false, 0},
    {"ogg flac", "flac.oga", "flac --silent --ogg -f '%1' -o '%2'", Format::ESeen::kMaybe, 0, false,
     0},
    {"opus by ffmpeg", "ffmpeg.opus", "ffmpeg -v error -nostdin -y -i '%1' -c:a libopus '%2'",
     Format::ESeen::kMaybe, 0, false, 0},
    {"vorbis by ffmpeg", "ffmpeg.ogg", "ffmpeg -v error -nostdin -y -i '%1' -c:a libvorbis '%2'",
     Format::ESeen::kMaybe, 0, false, 0},
    {"mp3 tagged", "lame-tagged.mp3",
     "lame --quiet -b 128 --add-id3v2 --tt Title --ta Artist '%1' '%2'", Format::ESeen::kMaybe, 0,
     false, 0},
    {"wav 24 bit", "ffmpeg24.wav", "ffmpeg -v error -nostdin -y -i '%1' -c:a pcm_s24le '%2'",
     Format::ESeen::kNone, 0, false, 0},
};

std::vector<const Format*> AllFormats() {
  std::vector<const Format*> all;
  for (const Format& f : kFormats) all.push_back(&f);
  for (const Format& f : kCleanOnly) all.push_back(&f);
  return all;
}

std::string Fill(std::string str, const std::string& strFrom, const std::string& strTo) {
  for (size_t n = str.find(strFrom); n != std::string::npos; n = str.find(strFrom))
    str.replace(n, strFrom.size(), strTo);
  return str;
}

// Many partials at unrelated frequencies under a slow swell: music to a lossy codec, and one clear
// correlation peak.
Pcm MakeAperiodic(size_t nFrames) {
  Pcm pcm{2, kRate, std::vector<float>(nFrames * 2)};
  uint32_t nState = 11;
  auto next = [&nState] {
    nState = nState * 1664525u + 1013904223u;
    return static_cast<double>(nState >> 8) / 16777216.0;
  };
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < 16; ++k) {
      const double fStep = 6.283185307179586 * (120.0 + 5000.0 * next() * next()) / kRate;
      const double fPhase = 6.283185307179586 * next();
      const double fAmp = 0.04 + 0.02 * next();
      for (size_t i = 0; i < nFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double fSwell = 0.75 + 0.25 * std::sin(0.7 * t + fPhase);
        pcm.samples[i * 2 + static_cast<size_t>(c)] +=
            static_cast<float>(fAmp * fSwell * std::sin(fStep * static_cast<double>(i) + fPhase));
      }
    }
  }
  return pcm;
}

class DamageReport : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pDir = new TempDir;
    s_bMade = test::MakeFixturesOnce(
        "damage-report", __FILE__, test::EMadeBy::kOutsidePrograms, *s_pDir, [] {
          const std::string strWav = s_pDir->File("source.wav");
          test::WriteWav(strWav, MakeAperiodic(kSeconds * kRate));
          bool bOk = true;
          for (const Format* pFormat : AllFormats()) {
            const std::string strCommand =
                Fill(Fill(pFormat->pszCommand, "%1", strWav), "%2", s_pDir->File(pFormat->pszFile));
            bOk = test::RunCommand(strCommand) == 0 && bOk;
          }
          return bOk;
        });
  }
  static void TearDownTestSuite() {
    delete s_pDir;
    s_pDir = nullptr;
  }
  void SetUp() override {
    for (const char* psz : {"ffmpeg", "lame", "flac", "oggenc", "opusenc"})
      if (!test::HaveProgram(psz)) GTEST_SKIP() << "needs " << psz;
    ASSERT_TRUE(s_bMade);
  }

  static TempDir* s_pDir;
  static bool s_bMade;
};
TempDir* DamageReport::s_pDir = nullptr;
bool DamageReport::s_bMade = false;

TEST_F(DamageReport, CleanFilesReportNothing) {
  for (const Format* pFormat : AllFormats()) {
    const Decoded clean = Decode(s_pDir->File(pFormat->pszFile));
    EXPECT_GT(clean.pcm.Frames(), 0u) << pFormat->pszName;
    EXPECT_FALSE(clean.damage.Any()) << pFormat->pszName << ": " << Describe(clean.damage);
  }
}

// Files of our own encoders, written through the command.
TEST_F(DamageReport, OwnEncodersReportNothing) {
  const std::string strProgram = ZDX_BINARY_DIR "/bin/zendrafix";
  if (!std::filesystem::exists(strProgram)) GTEST_SKIP() << "needs the command built";
  TempDir dir;
  for (const char* pszName : {"own.mp3", "own.ogg", "own.opus", "own.flac", "own.wma", "own.m4a",
                              "own.aac", "own.wav", "own.amr"}) {
    const std::string strOut = dir.File(pszName);
    ASSERT_EQ(test::RunCommand(strProgram + " convert -q '" + s_pDir->File("source.wav") + "' '" +
                               strOut + "' 2>&1"),
              0)
        << pszName;
    const Decoded clean = Decode(strOut);
    EXPECT_GT(clean.pcm.Frames(), 0u) << pszName;
    EXPECT_FALSE(clean.damage.Any()) << pszName << ": " << Describe(clean.damage);
  }
}

// The kinds of damage, by share of the file (the first 16 KB, where the headers are, are spared).
enum class EKind { kTruncated, kZeroed, kFlipped, kSpread };
struct Kind {
  EKind kind;
  const char* pszName;
};
const Kind kKinds[] = {{EKind::kTruncated, "truncated"},
                       {EKind::kZeroed, "zeroed stretch"},
                       {EKind::kFlipped, "flipped bytes"},
                       {EKind::kSpread, "spread damage"}};
constexpr size_t kSpared = 16384;

std::vector<uint8_t> Damage(std::vector<uint8_t> bytes, EKind kind) {
  const size_t nSize = bytes.size();
  switch (kind) {
    case EKind::kTruncated:
      return test::Truncated(std::move(bytes), nSize * 6 / 10 + 77);
    case EKind::kZeroed:
      return test::ZeroRun(std::move(bytes), nSize * 2 / 5, 4000);
    case EKind::kFlipped:
      return test::FlipBytes(std::move(bytes), nSize * 2 / 5, 20);
    case EKind::kSpread:
      break;
  }
  return test::SpreadDamage(std::move(bytes), kSpared, 5000, 3, 600);
}

// FLAC's encoder writes frames of this many samples; ffmpeg drops or keeps whole frames.
constexpr size_t kFlacBlock = 4096;

// How many nBlock-frame blocks of test (from its start) equal, bit for bit, a block of ref.
size_t ExactBlocks(const Pcm& ref, const Pcm& test, size_t nBlock) {
  std::vector<std::vector<float>> blocks;
  const auto nWidth = static_cast<size_t>(ref.nChannels) * nBlock;
  for (size_t i = 0; i + nWidth <= ref.samples.size(); i += nWidth)
    blocks.emplace_back(ref.samples.begin() + static_cast<long>(i),
                        ref.samples.begin() + static_cast<long>(i + nWidth));
  std::sort(blocks.begin(), blocks.end());
  size_t nExact = 0;
  for (size_t i = 0; i + nWidth <= test.samples.size(); i += nWidth) {
    const std::vector<float> block(test.samples.begin() + static_cast<long>(i),
                                   test.samples.begin() + static_cast<long>(i + nWidth));
    nExact += std::binary_search(blocks.begin(), blocks.end(), block) ? 1 : 0;
  }
  return nExact;
}

// Where a one-spot damage lies (two fifths into the file), and a window well after it.
constexpr double kAfterShare = 0.6;

class DamageTable : public DamageReport,
                    public testing::WithParamInterface<std::tuple<size_t, size_t>> {};

TEST_P(DamageTable, ReportedAndInPlace) {
  const Format& f = kFormats[std::get<0>(GetParam())];
  const Kind& k = kKinds[std::get<1>(GetParam())];
  const std::string strMade = s_pDir->File(f.pszFile);
  const std::string strCopy = s_pDir->File(std::string("damaged-") + f.pszFile);
  test::WriteBytes(strCopy, Damage(test::ReadBytes(strMade), k.kind));

  const Decoded whole = Decode(strMade);
  const Decoded ours = Decode(strCopy);
  const SDamage& d = ours.damage;
  RecordProperty("report", Describe(d));
  ASSERT_GT(whole.pcm.Frames(), 0u);

  // The report.
  const bool bInFrames = k.kind != EKind::kTruncated;
  if (bInFrames && f.seen == Format::ESeen::kNone) {
    EXPECT_FALSE(d.Any()) << "PCM damage cannot be seen: " << Describe(d);
  } else if (k.kind == EKind::kTruncated) {
    EXPECT_TRUE(d.bEndedEarly) << Describe(d);
    EXPECT_EQ(d.nEndFrame, static_cast<int64_t>(ours.pcm.Frames()));
    if (d.nPromisedFrames > 0) {
      EXPECT_GT(d.nPromisedFrames, d.nEndFrame);
    }
    EXPECT_FALSE(d.bMd5Mismatch) << "a stream cut short is no whole stream";
  } else {
    if (f.seen == Format::ESeen::kChecked || k.kind != EKind::kFlipped) {
      EXPECT_GT(d.nUnitsLost, 0) << Describe(d);
    }
    EXPECT_FALSE(d.bEndedEarly) << Describe(d);
  }
  // Damage never adds sound.
  EXPECT_LE(ours.pcm.Frames(), whole.pcm.Frames() + static_cast<size_t>(f.nSlack));

  if (k.kind == EKind::kSpread) {
    // What was decoded (the silence in place of lost frames left out) against what ffmpeg gets
    // back, or the undamaged length where ffmpeg invents more.
    const Pcm theirs = test::FfmpegDecode(strCopy, *s_pDir);
    ASSERT_GT(theirs.Frames(), 0u);
    const double fDecoded = static_cast<double>(ours.pcm.Frames()) -
                            static_cast<double>(std::min<int64_t>(
                                d.nSilenceFrames, static_cast<int64_t>(ours.pcm.Frames())));
    // ffmpeg does not check FLAC's check sums: it hands on damaged frames decoded into other
    // sound. What it really gets back are the frames equal to the undamaged ones.
    const size_t nTheirs =
        f.bLossless ? ExactBlocks(whole.pcm, theirs, kFlacBlock) * kFlacBlock : theirs.Frames();
    const double fRatio = fDecoded / static_cast<double>(std::min(nTheirs, whole.pcm.Frames()));
    std::printf(
        "%-7s spread: ours %.2f s (%.2f s decoded), ffmpeg %.2f s (%.2f s real), "
        "undamaged %.2f s (%s)\n",
        f.pszName, static_cast<double>(ours.pcm.Frames()) / ours.pcm.nRate,
        fDecoded / ours.pcm.nRate, static_cast<double>(theirs.Frames()) / theirs.nRate,
        static_cast<double>(nTheirs) / theirs.nRate,
        static_cast<double>(whole.pcm.Frames()) / whole.pcm.nRate, Describe(d).c_str());
    RecordProperty("ratio", std::to_string(fRatio));
    EXPECT_GE(fRatio, 0.95);
  }
  if (k.kind == EKind::kZeroed || k.kind == EKind::kFlipped) {
    // The timeline is kept: the same length, and after the damage the same sound in the same
    // place (a lossy decoder takes a moment to settle, so the window lies well after it).
    EXPECT_NEAR(static_cast<double>(ours.pcm.Frames()), static_cast<double>(whole.pcm.Frames()),
                static_cast<double>(f.nSlack))
        << Describe(d);
    const size_t nWindow = static_cast<size_t>(ours.pcm.nRate) / 2;
    const size_t nAt = static_cast<size_t>(static_cast<double>(whole.pcm.Frames()) * kAfterShare);
    const Pcm wholeAfter = test::Slice(whole.pcm, nAt, nWindow);
    const Pcm oursAfter = test::Slice(ours.pcm, nAt, nWindow);
    EXPECT_EQ(test::BestOffset(wholeAfter, oursAfter, 3000), 0);
    EXPECT_GT(test::SnrDb(wholeAfter, oursAfter), f.fAfterSnr);
  }
}

INSTANTIATE_TEST_SUITE_P(FormatsByDamage, DamageTable,
                         testing::Combine(testing::Range<size_t>(0, std::size(kFormats)),
                                          testing::Range<size_t>(0, std::size(kKinds))),
                         [](const testing::TestParamInfo<DamageTable::ParamType>& param) {
                           std::string str =
                               std::string(kFormats[std::get<0>(param.param)].pszName) + "_" +
                               kKinds[std::get<1>(param.param)].pszName;
                           for (char& c : str)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return str;
                         });

}  // namespace
}  // namespace zdx

namespace zdx {
namespace {

// A clean-looking MP3 (every header in place) is decoded on several threads until a frame body
// does not decode; the record must be the one a decode on one thread gives.
TEST_F(DamageReport, Mp3RecordTheSameOnThreadsAndOnOne) {
  std::vector<uint8_t> bytes = test::ReadBytes(s_pDir->File("lame.mp3"));
  // Zeros inside the body of a frame two fifths in, its header and the next one left whole.
  size_t nFrame = bytes.size() * 2 / 5;
  while (nFrame + 1 < bytes.size() &&
         !(bytes[nFrame] == 0xFF && (bytes[nFrame + 1] & 0xE0) == 0xE0))
    ++nFrame;
  const std::string strCopy = s_pDir->File("body-damaged.mp3");
  test::WriteBytes(strCopy, test::ZeroRun(bytes, nFrame + 40, 300));

  const char* pszWas = std::getenv("ZENDRAFIX_PARALLEL_MP3");
  const std::string strWas = pszWas ? pszWas : "";
  setenv("ZENDRAFIX_PARALLEL_MP3", "0", 1);
  const Decoded one = Decode(strCopy);
  unsetenv("ZENDRAFIX_PARALLEL_MP3");
  const Decoded threads = Decode(strCopy);
  if (pszWas) setenv("ZENDRAFIX_PARALLEL_MP3", strWas.c_str(), 1);

  EXPECT_GT(one.damage.nUnitsLost, 0) << Describe(one.damage);
  EXPECT_EQ(Describe(threads.damage), Describe(one.damage));
  EXPECT_EQ(threads.damage.nEndFrame, one.damage.nEndFrame);
  EXPECT_EQ(threads.pcm.samples, one.pcm.samples);
}

}  // namespace
}  // namespace zdx
