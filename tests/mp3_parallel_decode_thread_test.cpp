// The threaded MP3 decode against the sequential one, sample for sample, on files lame and ffmpeg
// wrote: rates whose bit reservoir reaches back over many frames, mono at a low sampling rate,
// leading and trailing tags, and damage the frame headers do not show.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "decoders/mp3_parallel_decode.h"
#include "tests/mp3_test_helpers.h"
#include "tests/support/damage.h"

namespace zdx {
namespace {

using test::Pcm;
using test::TempDir;

// The decoder's own choice, or the sequential decode when bParallel is false.
Pcm Decode(const std::string& strPath, bool bParallel) {
  if (!bParallel) setenv("ZENDRAFIX_PARALLEL_MP3", "0", 1);
  Pcm pcm = test::DecodeMp3(strPath, {3000, 700, 8192});
  unsetenv("ZENDRAFIX_PARALLEL_MP3");
  return pcm;
}

// Whether the file qualifies for the threaded decode, and whether all its runs decode.
enum class EThreaded { kRefused, kWhole, kFailed };
EThreaded TryThreaded(const std::string& strPath) {
  FILE* pFile = std::fopen(strPath.c_str(), "rb");
  if (!pFile) return EThreaded::kRefused;
  CMp3HeaderInfo info(pFile);
  EThreaded result = EThreaded::kRefused;
  // As the decoder starts it: over the frames walked from the audio start, with no junk before.
  if (info.Scan() && info.m_nHeaderOffset == info.m_nAudioOffset) {
    const SMp3Frames frames = WalkMp3Frames(fileno(pFile), info.m_nAudioOffset, info.m_nFileSize);
    auto pDecode = CMp3ParallelDecode::Start(fileno(pFile), frames);
    if (pDecode) {
      Mp3PcmFrame frame;
      CMp3ParallelDecode::ENext next;
      while ((next = pDecode->Next(&frame)) == CMp3ParallelDecode::ENext::kFrame) {
      }
      result = next == CMp3ParallelDecode::ENext::kEnd ? EThreaded::kWhole : EThreaded::kFailed;
    }
  }
  std::fclose(pFile);
  return result;
}

void ExpectSameSamples(const Pcm& got, const Pcm& want) {
  ASSERT_EQ(got.nChannels, want.nChannels);
  ASSERT_EQ(got.nRate, want.nRate);
  ASSERT_EQ(got.samples.size(), want.samples.size());
  for (size_t i = 0; i < got.samples.size(); ++i) {
    if (got.samples[i] != want.samples[i]) {
      ADD_FAILURE() << "first difference at sample " << i / static_cast<size_t>(got.nChannels)
                    << " of " << want.Frames();
      return;
    }
  }
  EXPECT_GT(want.Frames(), 0u);
}

struct Source {
  TempDir dir;
  std::string strStereo = dir.File("stereo.wav");
  std::string strMono = dir.File("mono.wav");
  std::string strShort = dir.File("short.wav");
  Source() {
    test::WriteWav(strStereo, test::MakeMusic(44100, 44100 * 24, 2));
    test::WriteWav(strMono, test::MakeMusic(22050, 22050 * 24, 1));
    test::WriteWav(strShort, test::MakeMusic(44100, 44100 * 6, 2));
  }
};

TEST(Mp3ParallelDecode, GivesTheSequentialSamplesOnFilesOthersWrote) {
  if (!test::HaveProgram("lame") || !test::HaveProgram("ffmpeg")) GTEST_SKIP() << "no lame/ffmpeg";
  Source src;
  const std::string ff = "ffmpeg -v error -nostdin -y -i ";
  struct Case {
    const char* pszName;
    std::string strCommand;  // writes out.mp3
    bool bThreaded;
  };
  const std::vector<Case> cases = {
      {"lame CBR 128", "lame --quiet -b 128 " + src.strStereo + " out.mp3", true},
      {"lame CBR 320", "lame --quiet -b 320 " + src.strStereo + " out.mp3", true},
      {"lame VBR", "lame --quiet -V 2 " + src.strStereo + " out.mp3", true},
      // 104-byte frames: the reservoir reaches back five of them.
      {"lame 32 kbit/s 44.1 kHz",
       "lame --quiet -b 32 --resample 44.1 " + src.strStereo + " out.mp3", true},
      {"lame 32 kbit/s (MPEG-2)", "lame --quiet -b 32 " + src.strStereo + " out.mp3", true},
      {"lame 8 kbit/s (MPEG-2.5)", "lame --quiet -b 8 --resample 8 " + src.strMono + " out.mp3",
       true},
      {"lame mono 22.05 kHz", "lame --quiet -m m -b 48 " + src.strMono + " out.mp3", true},
      {"lame with ID3v1 and v2",
       "lame --quiet -b 128 --add-id3v2 --tt Title --ta Artist " + src.strStereo + " out.mp3",
       true},
      {"ffmpeg CBR with ID3v2",
       ff + src.strStereo + " -c:a libmp3lame -b:a 192k -metadata title=T out.mp3", true},
      {"ffmpeg VBR", ff + src.strStereo + " -c:a libmp3lame -q:a 5 out.mp3", true},
      {"ffmpeg without Info tag, ID3v1",
       ff + src.strStereo + " -c:a libmp3lame -b:a 128k -write_xing 0 -write_id3v1 1 out.mp3",
       true},
      {"ffmpeg mono 22.05 kHz", ff + src.strMono + " -c:a libmp3lame -b:a 32k out.mp3", true},
      {"too short", "lame --quiet -b 128 " + src.strShort + " out.mp3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    TempDir dir;
    const std::string strPath = dir.File("out.mp3");
    ASSERT_EQ(test::RunCommand("cd " + dir.Path().string() + " && " + c.strCommand), 0);
    EXPECT_EQ(TryThreaded(strPath), c.bThreaded ? EThreaded::kWhole : EThreaded::kRefused);
    ExpectSameSamples(Decode(strPath, true), Decode(strPath, false));
  }
}

// Damage inside frame bodies passes the header walk; the run holding it does not decode whole, and
// the decoder goes on sequentially from where the threads stopped. Damaged headers keep the
// threads out from the start.
TEST(Mp3ParallelDecode, DamagedFilesGiveTheSequentialSamples) {
  if (!test::HaveProgram("lame")) GTEST_SKIP() << "no lame";
  Source src;
  TempDir dir;
  const std::string strClean = dir.File("clean.mp3");
  ASSERT_EQ(test::RunCommand("lame --quiet -b 128 " + src.strStereo + " " + strClean), 0);
  const std::vector<uint8_t> clean = test::ReadBytes(strClean);
  const test::FrameWalk walk = test::WalkFrames(clean);
  ASSERT_GT(walk.ends.size(), 800u);
  // The side information of a few frames from frame nFrame on: where the main data starts and
  // how long it is turn to nonsense.
  auto sideInfo = [&](size_t nFrame) {
    std::vector<uint8_t> bytes = clean;
    for (size_t i = nFrame; i < nFrame + 4; ++i)
      bytes = test::FlipBytes(bytes, walk.ends[i - 1] + 4, 24, static_cast<uint32_t>(i));
    return bytes;
  };
  struct Case {
    const char* pszName;
    std::function<std::vector<uint8_t>()> damage;
    EThreaded threaded;
  };
  const std::vector<Case> cases = {
      {"bodies in the first run", [&] { return sideInfo(20); }, EThreaded::kFailed},
      {"bodies in a later run", [&] { return sideInfo(walk.ends.size() * 3 / 5); },
       EThreaded::kFailed},
      {"bodies at a run's lead", [&] { return sideInfo(2 * 256 - 5); }, EThreaded::kFailed},
      {"a zeroed stretch", [&] { return test::ZeroRun(clean, clean.size() / 2, 3000); },
       EThreaded::kRefused},
      {"cut short", [&] { return test::Truncated(clean, clean.size() - 100); },
       EThreaded::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string strPath = dir.File("damaged.mp3");
    test::WriteBytes(strPath, c.damage());
    EXPECT_EQ(TryThreaded(strPath), c.threaded);
    ExpectSameSamples(Decode(strPath, true), Decode(strPath, false));
  }
}

}  // namespace
}  // namespace zdx
