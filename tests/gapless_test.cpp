// Exact lengths: a file decodes to exactly the samples its encoder was given, lined up to the
// sample with them, whether we or another program wrote it (LAME's Info tag for MP3, the edit
// list for MP4), and what we write says so for other readers too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "formats/mp3_header_info.h"
#include "formats/mp3_info_tag.h"
#include "formats/mp4_edit_list.h"
#include "tests/mp3_test_helpers.h"
#include "tests/support/blocks.h"
#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"

namespace zdx {
namespace {

using test::Pcm;
using test::TempDir;

// Short Hann-windowed bursts of noise, a different one every quarter second and per channel, the
// first right at the start and one just before the end: a cut of even one sample in the wrong
// place moves every burst, and the correlation of noise has one sharp peak.
Pcm MakeBursts(int nRate, size_t nFrames, int nChannels) {
  Pcm pcm;
  pcm.nRate = nRate;
  pcm.nChannels = nChannels;
  pcm.samples.assign(nFrames * static_cast<size_t>(nChannels), 0.0f);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
  constexpr size_t kBurst = 256;
  std::vector<size_t> starts;
  for (size_t nAt = 64; nAt + kBurst < nFrames; nAt += static_cast<size_t>(nRate) / 4)
    starts.push_back(nAt);
  if (nFrames > 2 * kBurst) starts.push_back(nFrames - kBurst - 40);
  for (size_t nStart : starts)
    for (size_t i = 0; i < kBurst; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kBurst);
      for (int c = 0; c < nChannels; ++c)
        pcm.samples[(nStart + i) * static_cast<size_t>(nChannels) + static_cast<size_t>(c)] =
            static_cast<float>(w * noise(random));
    }
  return pcm;
}

// The shift (test[i + shift] against ref[i]) that lines up the first second and the last second
// of channel 0; they must agree, or the length was made right by cutting in two wrong places.
long Misalignment(const Pcm& ref, const Pcm& got, long nMaxShift = 2000) {
  // Channel 0 of what came back, in a row of its own: this file is compiled without optimisation
  // in the sanitizer builds, where a call per sample for thousands of shifts takes seconds.
  std::vector<float> gotRow(got.Frames());
  for (size_t j = 0; j < gotRow.size(); ++j) gotRow[j] = got.At(j, 0);
  const long nGot = static_cast<long>(gotRow.size());
  const float* pGot = gotRow.data();
  auto bestIn = [&](size_t nFrom, size_t nLength) {
    // The reference is silent between its bursts, and a silent sample adds nothing to any sum:
    // only its sounding samples are visited, for every shift (the sums are the same).
    std::vector<long> soundingAt;
    std::vector<float> soundingValue;
    for (size_t i = nFrom; i < nFrom + nLength && i < ref.Frames(); ++i) {
      if (ref.At(i, 0) == 0.0f) continue;
      soundingAt.push_back(static_cast<long>(i));
      soundingValue.push_back(ref.At(i, 0));
    }
    const long* pAt = soundingAt.data();
    const float* pValue = soundingValue.data();
    const size_t nSounding = soundingAt.size();
    long nBest = 0;
    double fBest = -1e300;
    for (long s = -nMaxShift; s <= nMaxShift; ++s) {
      double fSum = 0.0;
      for (size_t k = 0; k < nSounding; ++k) {
        const long j = pAt[k] + s;
        if (j < 0 || j >= nGot) continue;
        fSum += static_cast<double>(pValue[k]) * pGot[j];
      }
      if (fSum > fBest) {
        fBest = fSum;
        nBest = s;
      }
    }
    return nBest;
  };
  const size_t nWindow = std::min(ref.Frames(), static_cast<size_t>(ref.nRate));
  const long nHead = bestIn(0, nWindow);
  const long nTail = bestIn(ref.Frames() - nWindow, nWindow);
  EXPECT_EQ(nHead, nTail) << "the start and the end are shifted differently";
  return nHead;
}

// Converts strIn into strOut through the control, to the end.
void Convert(const std::string& strIn, const std::string& strOut,
             const std::function<bool(CQuillon&)>& start,
             const std::function<void(CQuillon&)>& prepare = {}) {
  CQuillon quillon;
  quillon.SetInputFile(strIn);
  quillon.SetOutputFile(strOut);
  if (prepare) prepare(quillon);
  ASSERT_TRUE(start(quillon)) << quillon.LastErrorDesc();
  while (quillon.IsBusy()) quillon.WaitMessages(-1);
  ASSERT_EQ(quillon.LastErrorCode(), EError::kOk) << quillon.LastErrorDesc();
}

// What the control reports as the file's length, in milliseconds.
int32_t DurationMs(const std::string& strPath) {
  CQuillon quillon;
  quillon.SetInputFile(strPath);
  return quillon.Duration();
}

int32_t ExactMs(const Pcm& pcm) {
  return static_cast<int32_t>(static_cast<int64_t>(pcm.Frames()) * 1000 / pcm.nRate);
}

std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

struct Mp3Case {
  const char* pszName;
  int nRate, nChannels, nBitrate;
  bool bVbr;
  size_t nFrames;
};

// WAV -> MP3 -> WAV through the control gives back the input's length to the sample and its
// timing, the length it announces is exact, and MP3 -> MP3 keeps both.
TEST(Gapless, OurMp3RoundTripsAreExact) {
  const Mp3Case cases[] = {
      {"44.1 kHz stereo CBR, 10.000 s", 44100, 2, 128, false, 441000},
      {"44.1 kHz stereo VBR, 10.000 s", 44100, 2, 192, true, 441000},
      {"44.1 kHz stereo CBR, 1234567 samples", 44100, 2, 128, false, 1234567},
      {"44.1 kHz stereo VBR, 1234567 samples", 44100, 2, 160, true, 1234567},
      {"22.05 kHz mono CBR, 10.000 s", 22050, 1, 64, false, 220500},
      {"22.05 kHz mono VBR, 1234567 samples", 22050, 1, 64, true, 1234567},
      {"44.1 kHz mono CBR, shorter than a frame", 44100, 1, 96, false, 1000},
  };
  TempDir dir;
  for (const Mp3Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const Pcm source = MakeBursts(c.nRate, c.nFrames, c.nChannels);
    const std::string strWav = dir.File("in.wav"), strMp3 = dir.File("out.mp3"),
                      strBack = dir.File("back.wav"), strAgain = dir.File("again.mp3");
    test::WriteWav(strWav, source);
    const auto nChannels = static_cast<int16_t>(c.nChannels);
    Convert(strWav, strMp3,
            [&](CQuillon& q) { return q.ConvertToMp3(c.nRate, nChannels, c.nBitrate, c.bVbr); });
    Convert(strMp3, strBack, [&](CQuillon& q) { return q.ConvertToWav(c.nRate, nChannels, 16); });
    const Pcm back = test::ReadWav(strBack);
    EXPECT_EQ(back.Frames(), source.Frames());
    EXPECT_EQ(Misalignment(source, back), 0);
    EXPECT_EQ(DurationMs(strMp3), ExactMs(source));

    // Re-encoded the other way (CBR <-> VBR): the same length again.
    Convert(strMp3, strAgain,
            [&](CQuillon& q) { return q.ConvertToMp3(c.nRate, nChannels, c.nBitrate, !c.bVbr); });
    const Pcm again = test::DecodeFile(strAgain);
    EXPECT_EQ(again.Frames(), source.Frames());
    EXPECT_EQ(Misalignment(source, again), 0);
  }
}

// The selection counts from the first sample that was encoded: one second cut out of an MP3 is
// that second of the original, to the sample.
TEST(Gapless, SelectionOfAnMp3CountsFromTheFirstEncodedSample) {
  TempDir dir;
  const Pcm source = MakeBursts(44100, 441000, 2);
  const std::string strWav = dir.File("in.wav"), strMp3 = dir.File("in.mp3"),
                    strCut = dir.File("cut.wav");
  test::WriteWav(strWav, source);
  Convert(strWav, strMp3, [](CQuillon& q) { return q.ConvertToMp3(44100, 2, 192, false); });
  Convert(
      strMp3, strCut, [](CQuillon& q) { return q.ConvertToWav(44100, 2, 16); },
      [](CQuillon& q) {
        q.SetSelectionBegin(3000);
        q.SetSelectionEnd(5000);
      });
  const Pcm cut = test::ReadWav(strCut);
  ASSERT_EQ(cut.Frames(), 88200u);
  Pcm expected = source;
  expected.samples.assign(source.samples.begin() + 3 * 44100 * 2,
                          source.samples.begin() + 5 * 44100 * 2);
  EXPECT_EQ(Misalignment(expected, cut), 0);
}

// Other readers see our files' real length: ffprobe takes it from the Info tag (without it, a
// VBR file that starts quietly is guessed from its first frames' low rate), also once a tag
// writer has put an ID3v2 tag in front.
TEST(Gapless, FfprobeReadsTheLengthOfOurVbrFile) {
  if (!test::HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffprobe";
  TempDir dir;
  // Three quiet seconds, then seven loud ones: VBR frames of very different sizes.
  Pcm source = test::MakeMusic(44100, 441000, 2);
  for (size_t i = 0; i < 3 * 44100 * 2; ++i) source.samples[i] *= 0.001f;
  const std::string strWav = dir.File("in.wav");
  test::WriteWav(strWav, source);
  for (const bool bTagged : {false, true}) {
    SCOPED_TRACE(bTagged ? "with an ID3v2 tag" : "without tags");
    const std::string strMp3 = dir.File(bTagged ? "tagged.mp3" : "plain.mp3");
    Convert(
        strWav, strMp3, [](CQuillon& q) { return q.ConvertToMp3(44100, 2, 256, true); },
        [&](CQuillon& q) {
          if (bTagged) q.SetTag("title", "Exact");
        });
    EXPECT_EQ(std::memcmp(test::ReadBytes(strMp3).data(), "ID3", 3) == 0, bTagged);
    std::string strOut;
    ASSERT_EQ(test::RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                               "stream=start_time,duration -of default=nw=1:nk=1 " +
                                   Quoted(strMp3),
                               &strOut),
              0);
    double fStart = 0.0, fDuration = 0.0;
    ASSERT_EQ(std::sscanf(strOut.c_str(), "%lf %lf", &fStart, &fDuration), 2) << strOut;
    // ffprobe counts from the first frame and starts the stream at the encoder's delay; what
    // lies between is the real length, up to the part of the padding it keeps (under a frame).
    EXPECT_NEAR(fDuration - fStart, 10.0, 1152.0 / 44100.0) << strOut;
    EXPECT_EQ(test::DecodeFile(strMp3).Frames(), source.Frames());
  }
}

struct OtherWriterCase {
  const char* pszName;
  const char* pszProgram;
  int nRate, nChannels;
  // Runs with the input and output paths appended.
  std::string strCommand;
};

// MP3 and M4A files that other programs wrote decode to exactly their input, lined up with it.
TEST(Gapless, OtherProgramsFilesDecodeToTheirExactInput) {
  const std::string kFfmpeg = "ffmpeg -nostdin -v error -y -i ";
  const OtherWriterCase cases[] = {
      {"lame CBR", "lame", 44100, 2, "lame --quiet -b 128 "},
      {"lame VBR", "lame", 44100, 2, "lame --quiet -V 4 "},
      {"lame 22.05 kHz mono", "lame", 22050, 1, "lame --quiet -b 64 -m m "},
      {"ffmpeg libmp3lame CBR", "ffmpeg", 44100, 2, ""},
      {"ffmpeg libmp3lame VBR", "ffmpeg", 44100, 2, ""},
      {"ffmpeg aac in M4A", "ffmpeg", 44100, 2, ""},
      {"ffmpeg aac in M4A, 22.05 kHz mono", "ffmpeg", 22050, 1, ""},
  };
  const std::string ffmpegTails[] = {
      "",           "",          "", " -c:a libmp3lame -b:a 128k ", " -c:a libmp3lame -q:a 4 ",
      " -c:a aac ", " -c:a aac "};
  TempDir dir;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const OtherWriterCase& c = cases[k];
    SCOPED_TRACE(c.pszName);
    if (!test::HaveProgram(c.pszProgram)) {
      ADD_FAILURE() << c.pszProgram << " is not installed";
      continue;
    }
    const bool bM4a = std::string(c.pszName).find("M4A") != std::string::npos;
    for (const size_t nFrames : {static_cast<size_t>(10 * c.nRate), size_t{300007}}) {
      SCOPED_TRACE(testing::Message() << nFrames << " samples");
      const Pcm source = MakeBursts(c.nRate, nFrames, c.nChannels);
      const std::string strWav = dir.File("in.wav");
      const std::string strOut = dir.File(bM4a ? "out.m4a" : "out.mp3");
      test::WriteWav(strWav, source);
      const std::string strCommand =
          c.strCommand.empty() ? kFfmpeg + Quoted(strWav) + ffmpegTails[k] + Quoted(strOut)
                               : c.strCommand + Quoted(strWav) + " " + Quoted(strOut);
      std::string strLog;
      ASSERT_EQ(test::RunCommand(strCommand, &strLog), 0) << strLog;
      const Pcm decoded = test::DecodeFile(strOut);
      ASSERT_EQ(decoded.nRate, c.nRate);
      EXPECT_EQ(decoded.Frames(), source.Frames());
      EXPECT_EQ(Misalignment(source, decoded), 0);
      EXPECT_EQ(DurationMs(strOut), ExactMs(source));
    }
  }
}

// Our own MP4 output carries an edit list for the encoder's priming and comes back exact.
TEST(Gapless, OurMp4RoundTripIsExact) {
  TempDir dir;
  for (const size_t nFrames : {size_t{441000}, size_t{1234567}}) {
    SCOPED_TRACE(testing::Message() << nFrames << " samples");
    const Pcm source = MakeBursts(44100, nFrames, 2);
    const std::string strWav = dir.File("in.wav"), strMp4 = dir.File("out.m4a");
    test::WriteWav(strWav, source);
    Convert(strWav, strMp4, [](CQuillon& q) { return q.ConvertToMp4(44100, 2, 100); });
    const Pcm decoded = test::DecodeFile(strMp4);
    EXPECT_EQ(decoded.Frames(), source.Frames());
    EXPECT_EQ(Misalignment(source, decoded), 0);
    EXPECT_EQ(DurationMs(strMp4), ExactMs(source));
    if (test::HaveProgram("ffmpeg")) {
      // FFmpeg honours the same edit list: it starts at the first input sample too.
      const std::string strRef = dir.File("ref.wav");
      ASSERT_EQ(test::RunCommand("ffmpeg -nostdin -v error -y -i " + Quoted(strMp4) +
                                 " -c:a pcm_s16le " + Quoted(strRef)),
                0);
      EXPECT_EQ(Misalignment(source, test::ReadWav(strRef)), 0);
    }
  }
}

// Where LAME has no room for its tag (frames of MPEG-2 at 32 kbit/s are too small) it writes
// none: nothing is cut, the delay stays in front as before.
TEST(Gapless, StreamsWithoutTheTagAreNotCut) {
  TempDir dir;
  const Pcm source = MakeBursts(22050, 22050 * 3, 1);
  const std::string strMp3 = dir.File("small.mp3");
  ASSERT_TRUE(test::EncodeMp3(strMp3, source, 32));
  const std::vector<uint8_t> bytes = test::ReadBytes(strMp3);
  const test::FrameWalk walk = test::WalkFrames(bytes);
  ASSERT_FALSE(walk.ends.empty());
  Mp3InfoTag tag;
  ASSERT_FALSE(ParseMp3InfoTag(bytes.data(), walk.ends[0], &tag));
  const Pcm decoded = test::DecodeFile(strMp3);
  EXPECT_EQ(decoded.Frames(), walk.ends.size() * 576);
  EXPECT_EQ(Misalignment(source, decoded), 576 + kMp3DecoderDelay);
}

// An output that cannot seek (a pipe) cannot get the tag at the end: it keeps LAME's empty
// reserved frame, and the stream is still whole frames that decode.
TEST(Gapless, APipeKeepsTheReservedFrame) {
  TempDir dir;
  const std::string strFifo = dir.File("pipe.mp3");
  ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
  std::vector<uint8_t> received;
  std::thread reader([&] {
    FILE* pFile = std::fopen(strFifo.c_str(), "rb");
    if (!pFile) return;
    uint8_t chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pFile)) > 0)
      received.insert(received.end(), chunk, chunk + n);
    std::fclose(pFile);
  });
  const Pcm source = MakeBursts(44100, 44100, 2);
  const bool bEncoded = test::EncodeMp3(strFifo, source, 128);
  reader.join();
  ASSERT_TRUE(bEncoded);
  const test::FrameWalk walk = test::WalkFrames(received);
  ASSERT_FALSE(walk.ends.empty());
  EXPECT_EQ(walk.ends.back(), received.size());
  Mp3InfoTag tag;
  EXPECT_FALSE(ParseMp3InfoTag(received.data(), walk.ends[0], &tag));
  const std::string strCopy = dir.File("copy.mp3");
  test::WriteBytes(strCopy, received);
  // Without the tag nothing is cut: the reserved frame, the delay and the padding stay.
  EXPECT_GE(test::DecodeFile(strCopy).Frames(), source.Frames() + 1152 + 576 + 529);
}

// The tag parsers read only inside the bytes they are given: every prefix of a real Info frame
// and of a real movie box parses without reading beyond it (the sanitizer build watches), and
// only a frame long enough to hold the delay and padding gives them.
TEST(Gapless, TagParsersStayInsideTheirBytes) {
  TempDir dir;
  const std::string strMp3 = dir.File("a.mp3"), strWav = dir.File("a.wav"),
                    strM4a = dir.File("a.m4a");
  const Pcm source = MakeBursts(44100, 30000, 2);
  ASSERT_TRUE(test::EncodeMp3(strMp3, source, 128));
  const std::vector<uint8_t> mp3 = test::ReadBytes(strMp3);
  const test::FrameWalk walk = test::WalkFrames(mp3);
  ASSERT_FALSE(walk.ends.empty());
  Mp3InfoTag whole;
  ASSERT_TRUE(ParseMp3InfoTag(mp3.data(), walk.ends[0], &whole));
  ASSERT_TRUE(whole.bEncoderGap);
  EXPECT_EQ(whole.EncodedSamples(), 30000);
  EXPECT_EQ(std::string(whole.szEncoder).rfind("LAME", 0), 0u) << whole.szEncoder;
  for (size_t n = 0; n < walk.ends[0]; ++n) {
    std::vector<uint8_t> prefix(mp3.begin(), mp3.begin() + static_cast<long>(n));
    Mp3InfoTag tag;
    if (ParseMp3InfoTag(prefix.data(), prefix.size(), &tag) && tag.bEncoderGap) {
      EXPECT_EQ(tag.nEncoderDelay, whole.nEncoderDelay);
      EXPECT_EQ(tag.nPadding, whole.nPadding);
    }
  }

  test::WriteWav(strWav, source);
  Convert(strWav, strM4a, [](CQuillon& q) { return q.ConvertToMp4(44100, 2, 100); });
  FILE* pFile = std::fopen(strM4a.c_str(), "rb");
  ASSERT_NE(pFile, nullptr);
  std::vector<uint8_t> moov;
  const bool bMoov = ReadMp4MovieBox(pFile, &moov);
  std::fclose(pFile);
  ASSERT_TRUE(bMoov);
  Mp4EditTiming timing;
  ASSERT_TRUE(ParseMp4EditTiming(moov.data(), moov.size(), 1, &timing));
  EXPECT_EQ(timing.nMediaStart, 1024);
  EXPECT_EQ(timing.nLength, 30000);
  EXPECT_FALSE(ParseMp4EditTiming(moov.data(), moov.size(), 2, &timing)) << "no such track";
  for (size_t n = 0; n < moov.size(); ++n) {
    std::vector<uint8_t> prefix(moov.begin(), moov.begin() + static_cast<long>(n));
    Mp4EditTiming cut;
    ParseMp4EditTiming(prefix.data(), prefix.size(), 1, &cut);
  }
}

// A hand-made movie box of one track: movie and media time scales, the media's duration and one
// edit (version 0 or 1 of the edit list, as encoders write either).
struct EditCase {
  const char* pszName;
  int nVersion;
  int64_t nMediaTime;
  uint64_t nEditDuration;  // movie units
  uint32_t nMovieScale, nMediaScale;
  uint64_t nMediaDuration;  // media units; 0: not known
  int64_t nRate;            // the decoder's output rate
  bool bTiming;             // the edit is taken
  int64_t nStart, nLength;  // then, in samples at nRate
};

std::vector<uint8_t> Mp4Box(const char* pszType, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> box(8 + body.size());
  const auto n = static_cast<uint32_t>(box.size());
  for (int i = 0; i < 4; ++i) box[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (24 - 8 * i));
  std::copy(pszType, pszType + 4, box.begin() + 4);
  std::copy(body.begin(), body.end(), box.begin() + 8);
  return box;
}

void PutBe(std::vector<uint8_t>& bytes, uint64_t nValue, int nBytes) {
  for (int i = nBytes - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(nValue >> (8 * i)));
}

std::vector<uint8_t> MovieWithEdit(const EditCase& c) {
  std::vector<uint8_t> mvhd(12, 0), tkhd(12, 0), mdhd = {1, 0, 0, 0}, elst;
  PutBe(mvhd, c.nMovieScale, 4);
  PutBe(mvhd, 0, 4);
  PutBe(tkhd, 1, 4);  // track ID 1
  PutBe(mdhd, 0, 8);  // creation time, 64-bit
  PutBe(mdhd, 0, 8);  // modification time
  PutBe(mdhd, c.nMediaScale, 4);
  PutBe(mdhd, c.nMediaDuration, 8);
  PutBe(elst, static_cast<uint64_t>(c.nVersion) << 24, 4);
  PutBe(elst, 1, 4);
  const int nField = c.nVersion == 1 ? 8 : 4;
  PutBe(elst, c.nEditDuration, nField);
  PutBe(elst, static_cast<uint64_t>(c.nMediaTime), nField);
  PutBe(elst, 0x00010000, 4);
  std::vector<uint8_t> trak = Mp4Box("tkhd", tkhd);
  for (const auto& box :
       {Mp4Box("edts", Mp4Box("elst", elst)), Mp4Box("mdia", Mp4Box("mdhd", mdhd))})
    trak.insert(trak.end(), box.begin(), box.end());
  std::vector<uint8_t> moov = Mp4Box("mvhd", mvhd);
  const auto track = Mp4Box("trak", trak);
  moov.insert(moov.end(), track.begin(), track.end());
  return moov;
}

// An edit is taken in samples of the output rate when its numbers fit, and as no edit list when
// they cannot be damage-free: a start beyond the media's end, or one no output rate can count.
TEST(Gapless, EditListsOutOfRangeAreNoEditList) {
  constexpr int64_t k2To61 = int64_t{1} << 61;
  const EditCase cases[] = {
      {"AAC priming at the output rate", 0, 1024, 680, 1000, 44100, 32768, 44100, true, 1024,
       29988},
      {"SBR media counting at half the output rate", 0, 1024, 680, 1000, 22050, 16384, 44100, true,
       2048, 29988},
      {"64-bit start beyond the media's end", 1, k2To61, 680, 1000, 1000, 5000, 44100, false, 0, 0},
      {"64-bit start no output rate can count", 1, k2To61, 0, 1000, 1000, 0, 44100, false, 0, 0},
      {"64-bit start inside as long a media", 1, k2To61, 0, 44100, 44100, uint64_t{1} << 62, 44100,
       true, k2To61, -1},
      {"64-bit length no output rate can count", 1, 0, uint64_t{1} << 61, 1000, 1000, 0, 44100,
       false, 0, 0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::vector<uint8_t> moov = MovieWithEdit(c);
    Mp4EditTiming timing;
    int64_t nStart = -7, nLength = -7;
    const bool bTaken = ParseMp4EditTiming(moov.data(), moov.size(), 1, &timing) &&
                        timing.AtRate(c.nRate, &nStart, &nLength);
    EXPECT_EQ(bTaken, c.bTiming);
    if (bTaken && c.bTiming) {
      EXPECT_EQ(nStart, c.nStart);
      EXPECT_EQ(nLength, c.nLength);
    }
  }
}

// FFmpeg's file with its edit made such a start (fuzz/make-seeds, kept as seeds): it decodes
// uncut, as the same file without an edit list would, and the sanitizer build sees no overflow.
TEST(Gapless, AnEditNoRateCanCountDecodesUncut) {
  const std::string strSeeds = std::string(ZDX_SOURCE_DIR) + "/fuzz/corpus/fuzz_mp4_decoder/";
  const Pcm cut = test::DecodeFile(strSeeds + "moov_last.m4a");
  for (const char* pszName :
       {"regress-elst-start-beyond-any-rate.m4a", "regress-elst-start-beyond-the-media.m4a"}) {
    SCOPED_TRACE(pszName);
    const Pcm whole = test::DecodeFile(strSeeds + pszName);
    // The original's edit cuts the file to its 800 samples; uncut, every decoded frame stays.
    EXPECT_EQ(cut.Frames(), 800u);
    EXPECT_GT(whole.Frames(), cut.Frames());
    EXPECT_EQ(whole.Frames() % 1024, 0u);
  }
}

TEST(Gapless, ITunSmpbItemsParse) {
  int64_t nPriming = 0, nPadding = 0, nSamples = 0;
  EXPECT_TRUE(ParseITunSmpb(" 00000000 00000840 000001CA 00000000003F31F6 00000000 00000000",
                            &nPriming, &nPadding, &nSamples));
  EXPECT_EQ(nPriming, 2112);
  EXPECT_EQ(nPadding, 458);
  EXPECT_EQ(nSamples, 0x3F31F6);
  for (const char* pszBad : {"", " 00000000 00000840", "00000000 zz 1 1", " 0 840 1CA 0"})
    EXPECT_FALSE(ParseITunSmpb(pszBad, &nPriming, &nPadding, &nSamples)) << pszBad;
}

}  // namespace
}  // namespace zdx
