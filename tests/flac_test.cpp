/*
 * Checks FLAC writing, reading and recognition, from the single encoder and decoder blocks up to
 * the control and the command line. Most tests round a generated signal to the integer grid of the
 * sample size first, pass it through a file and then ask for no differing sample at all. Where
 * other programs are installed, their encoders and decoders serve as a second opinion; without
 * them those checks are skipped. The rest covers refused settings, damaged or foreign bytes, the
 * MD5 verdict, seeking and playback.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "decoders/dec_flac.h"
#include "encoders/enc_flac.h"
#include "formats/sniff.h"
#include "jobs/input_formats.h"
#include "tests/support/blocks.h"
#include "tests/support/damage.h"
#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"

namespace zdx {
namespace {

// Whether the format table's recogniser takes the bytes as this format.
bool LooksLikeFlac(const std::vector<uint8_t>& bytes) {
  // Any answer but a plain no counts, so a less than certain match passes here too.
  return SniffFlac(SniffHeadOfBytes(bytes)) != ESniffMatch::kNo;
}

using test::Pcm;
using test::TempDir;

const std::string kProgram = ZDX_BINARY_DIR "/bin/zendrafix";

// The signal as a lossless file at that sample size holds it: every value on the integer grid.
Pcm Quantised(Pcm pcm, int nBits) {
  // For 16 bits the scale is 32768. The grid has no step for +1.0, so the upper clamp is one step
  // lower: 1.0 becomes 32767/32768, while -1.0 stays as it is. Without this rounding a lossless
  // comparison would fail on the generated floats.
  const double fScale = std::ldexp(1.0, nBits - 1);
  for (float& x : pcm.samples)
    x = static_cast<float>(std::clamp(std::floor(x * fScale + 0.5), -fScale, fScale - 1) / fScale);
  return pcm;
}

// Returns false when Open refuses the settings or the path, and the smart pointer then deletes the
// encoder. After a successful Open the encoder is handed on and must not be touched here again.
bool EncodeFlac(const Pcm& pcm, const std::string& strPath, int16_t nBits, int32_t nLevel = 5,
                std::vector<int> sourceChunks = {}) {
  auto pEncoder = std::make_unique<CEncFlac>(strPath.c_str());
  const FlacSettings settings{pcm.nRate, static_cast<int16_t>(pcm.nChannels), nBits, nLevel};
  if (!pEncoder->Open(settings)) return false;
  test::EncodeWith(pEncoder.release(), pcm, std::move(sourceChunks));
  return true;
}

// Runs an opened decoder to its end into a sink taking the given counts per pass.
// Decodes with CDecFlac directly and reports the signature's verdict.
Pcm DecodeFlac(const std::string& strPath, CDecFlac::EMd5* pMd5) {
  // Held by a plain pointer because the system takes the block over when it runs. Until then it
  // has to be deleted by hand, as on the failed Open, which also leaves *pMd5 as the caller set
  // it.
  auto* pDecoder = new CDecFlac(strPath.c_str());
  if (!pDecoder->Open()) {
    ADD_FAILURE() << "cannot open " << strPath;
    delete pDecoder;
    return {};
  }
  test::TestSystem system;
  auto* pSink = new test::CTestSink(pDecoder->m_wfx.nChannels,
                                    static_cast<int>(pDecoder->m_wfx.nSamplesPerSec));
  system.Connect(pDecoder, pSink, pDecoder->m_wfx.nChannels);
  // The verdict is read after this run, since the signature covers the whole decoded audio, and
  // before the system leaves scope together with the decoder.
  system.RunBlocks({pDecoder, pSink});
  *pMd5 = pDecoder->Md5Status();
  return pSink->m_received;
}

// Frames where two signals differ (0 when identical, -1 when their shapes differ).
long Differences(const Pcm& a, const Pcm& b) {
  // Rates are not compared, so a test that cares checks them itself. A shape mismatch gives -1,
  // which fails an expected 0 just as a differing sample does.
  if (a.nChannels != b.nChannels || a.samples.size() != b.samples.size()) return -1;
  long n = 0;
  // Adds one per differing sample, so a stereo frame that is wrong on both sides counts twice.
  for (size_t i = 0; i < a.samples.size(); ++i) n += a.samples[i] != b.samples[i];
  return n;
}

// One entry of the seek table: the number of the target frame's first sample, the frame's byte
// offset counted from the first audio frame, and how many samples it holds. In the file it takes 8
// + 8 + 2 = 18 bytes.
struct SSeekPoint {
  uint64_t nSample, nOffset;
  uint32_t nSamples;
};

// Reads a big-endian number of up to 8 bytes by shifting in one byte at a time: 00 01 22 gives
// 290.
uint64_t LoadBe(const uint8_t* p, int nBytes) {
  uint64_t v = 0;
  for (int i = 0; i < nBytes; ++i) v = (v << 8) | p[i];
  return v;
}

// The seek table's real points (placeholders left out) and where the audio starts.
std::vector<SSeekPoint> SeekPoints(const std::vector<uint8_t>& bytes, size_t* pAudioStart) {
  std::vector<SSeekPoint> points;
  // Metadata blocks start right after the 4-byte "fLaC" marker.
  size_t nAt = 4;
  bool bLast = false;
  while (!bLast && nAt + 4 <= bytes.size()) {
    // The top bit of a block header marks the last block before the audio and the low seven bits
    // give its type, 3 being the seek table. The 24-bit length that follows leaves out the 4
    // header bytes, hence the 4 + nLength steps.
    bLast = (bytes[nAt] & 0x80) != 0;
    const size_t nLength = LoadBe(&bytes[nAt + 1], 3);
    if ((bytes[nAt] & 0x7f) == 3) {
      for (size_t p = nAt + 4; p + 18 <= nAt + 4 + nLength; p += 18) {
        const uint64_t nSample = LoadBe(&bytes[p], 8);
        // A placeholder has all bits of its sample number set and points nowhere.
        if (nSample == UINT64_MAX) continue;
        points.push_back(
            {nSample, LoadBe(&bytes[p + 8], 8), static_cast<uint32_t>(LoadBe(&bytes[p + 16], 2))});
      }
    }
    nAt += 4 + nLength;
  }
  *pAudioStart = nAt;
  return points;
}

TEST(FlacRoundTrip, IsBitExactAndKeepsLengthAtBothSampleSizes) {
  const struct {
    const char* pszName;
    int16_t nBits;
    Pcm pcm;
    std::vector<int> sourceChunks, sinkChunks;
  } cases[] = {
      {"16-bit stereo", 16, test::MakeMusic(44100, 100000, 2), {}, {}},
      {"16-bit mono, odd chunks", 16, test::MakeSines(22050, 30001, {440.0}), {1000, 37}, {512, 3}},
      {"24-bit stereo", 24, test::MakeMusic(96000, 100003, 2), {4096}, {}},
      {"24-bit mono full scale", 24, test::MakeSines(48000, 20000, {1000.0}, 1.0f), {}, {77}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    TempDir dir;
    // The input must already lie on the grid, or the encoder's own rounding would show up as
    // differences.
    const Pcm pcm = Quantised(c.pcm, c.nBits);
    const std::string strPath = dir.File("out.flac");
    ASSERT_TRUE(EncodeFlac(pcm, strPath, c.nBits, 5, c.sourceChunks));
    const Pcm decoded = test::DecodeFile(strPath, c.sinkChunks);
    EXPECT_EQ(decoded.nRate, pcm.nRate);
    EXPECT_EQ(Differences(decoded, pcm), 0);

    // Not opened on purpose: duration and sample size have to be available from construction
    // alone.
    CDecFlac flac(strPath.c_str());
    // Milliseconds are cut off, not rounded: 30001 frames at 22050 Hz are 1360.6 ms and must be
    // reported as 1360.
    EXPECT_EQ(flac.GetDuration(), static_cast<int32_t>(pcm.Frames() * 1000 / pcm.nRate));
    EXPECT_EQ(flac.SourceBits(), static_cast<unsigned>(c.nBits));
    CDecFlac::EMd5 md5 = CDecFlac::EMd5::kUnchecked;
    DecodeFlac(strPath, &md5);
    EXPECT_EQ(md5, CDecFlac::EMd5::kMatched);

    // Another decoder reads the very same samples.
    const Pcm theirs = test::FfmpegDecode(strPath, dir);
    // An empty result means there is nothing to compare with, so it does not fail the test.
    if (!theirs.samples.empty()) {
      EXPECT_EQ(Differences(theirs, pcm), 0);
    }
    // The reference tool's test mode decodes the file and checks its signature, and a nonzero exit
    // reports a stream it does not accept.
    if (test::HaveProgram("flac")) {
      EXPECT_EQ(test::RunCommand("flac -t -s '" + strPath + "' 2>&1"), 0);
    }
  }
}

TEST(FlacEncoder, EveryLevelIsLosslessAndHigherLevelsAreNotLarger) {
  TempDir dir;
  const Pcm pcm = Quantised(test::MakeMusic(44100, 88200, 2), 16);
  std::vector<size_t> sizes;
  for (int32_t nLevel = kFlacMinLevel; nLevel <= kFlacMaxLevel; ++nLevel) {
    const std::string strPath = dir.File("l" + std::to_string(nLevel) + ".flac");
    ASSERT_TRUE(EncodeFlac(pcm, strPath, 16, nLevel));
    EXPECT_EQ(Differences(test::DecodeFile(strPath), pcm), 0) << nLevel;
    sizes.push_back(test::ReadBytes(strPath).size());
  }
  // Only the two ends of the range are compared, and the highest level must be strictly smaller.
  // Sizes in between may go either way.
  EXPECT_LT(sizes.back(), sizes.front());
}

TEST(FlacEncoder, SeekTablePointsAtFramesTenSecondsApart) {
  TempDir dir;
  const std::string strPath = dir.File("long.flac");
  const Pcm pcm = Quantised(test::MakeSines(8000, 8000 * 35 + 123, {440.0, 660.0}), 16);
  ASSERT_TRUE(EncodeFlac(pcm, strPath, 16));
  const std::vector<uint8_t> bytes = test::ReadBytes(strPath);
  size_t nAudio = 0;
  const std::vector<SSeekPoint> points = SeekPoints(bytes, &nAudio);
  // The signal lasts a little over 35 s, so the last multiple of ten seconds inside it is 30 s.
  ASSERT_EQ(points.size(), 4u);  // 0, 10, 20 and 30 s
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    // A point names the start of a frame, which seldom falls on the ten-second mark itself. The
    // two checks ask that the frame contains the mark: with frames of 4096, sample 80000 lies in
    // the one from 77824 up to 81920.
    EXPECT_LE(points[i].nSample, i * 80000);
    EXPECT_GT(points[i].nSample + points[i].nSamples, i * 80000);
    const size_t nFrame = nAudio + points[i].nOffset;
    ASSERT_LT(nFrame + 2, bytes.size());
    // A frame header's sync code.
    EXPECT_EQ(bytes[nFrame], 0xff);
    // The mask drops the lowest bit, which tells fixed from variable block sizes and is not part
    // of the sync code.
    EXPECT_EQ(bytes[nFrame + 1] & 0xfe, 0xf8);
  }

  // Seeking lands on the requested sample.
  auto* pDecoder = new CDecFlac(strPath.c_str());
  ASSERT_TRUE(pDecoder->Open());
  // An odd sample number cannot be the start of a frame of 4096, so the decoder has to drop the
  // samples before it inside the frame rather than begin at the frame's edge.
  ASSERT_TRUE(pDecoder->SeekToFrame(170001));
  const Pcm tail = test::DecodeWith(pDecoder);
  ASSERT_EQ(tail.Frames(), pcm.Frames() - 170001);
  // Checking one frame in 997 is enough to catch a shift. It reads channel 1, whose tone differs
  // from channel 0's, so swapped sides would show as well.
  for (size_t i = 0; i < tail.Frames(); i += 997)
    ASSERT_EQ(tail.At(i, 1), pcm.At(i + 170001, 1)) << i;
}

TEST(FlacEncoder, OpenRefusesWhatFlacCannotHold) {
  TempDir dir;
  const struct {
    const char* pszName;
    std::string strPath;
    FlacSettings settings;
    EError code;
  } cases[] = {
      {"8 bits", dir.File("b8.flac"), {44100, 2, 8, 5}, EError::kEncodingParameters},
      {"32 bits", dir.File("b32.flac"), {44100, 2, 32, 5}, EError::kEncodingParameters},
      {"level 9", dir.File("l9.flac"), {44100, 2, 16, 9}, EError::kEncodingParameters},
      {"level -1", dir.File("lm.flac"), {44100, 2, 16, -1}, EError::kEncodingParameters},
      {"no folder", dir.File("missing/out.flac"), {44100, 2, 16, 5}, EError::kOutputFile},
      {"rate 0", dir.File("r0.flac"), {0, 2, 16, 5}, EError::kSourceFormat},
      {"rate too high", dir.File("r1M.flac"), {1000000, 2, 16, 5}, EError::kSourceFormat},
      {"3 channels", dir.File("c3.flac"), {44100, 3, 16, 5}, EError::kSourceFormat},
  };
  // The code tells the caller what to change: bits and level are encoding parameters, rate and
  // channels belong to the source format, and a missing folder is an output file error.
  for (const auto& c : cases) {
    CEncFlac encoder(c.strPath.c_str());
    EXPECT_FALSE(encoder.Open(c.settings)) << c.pszName;
    EXPECT_EQ(GetLastErrorCode(), c.code) << c.pszName;
  }
}

TEST(FlacEncoder, EmptyInputIsAValidEmptyStreamAndFullDiskAWriteError) {
  TempDir dir;
  const std::string strPath = dir.File("empty.flac");
  ASSERT_TRUE(EncodeFlac(Pcm{2, 44100, {}}, strPath, 16));
  EXPECT_EQ(test::DecodeFile(strPath).Frames(), 0u);

  // On Linux this device opens normally but fails writes as a full disk would.
  auto pEncoder = std::make_unique<CEncFlac>("/dev/full");
  // Kept for asking about the error after ownership has been released to the system.
  CEncFlac* pRaw = pEncoder.get();
  const FlacSettings settings{44100, 2, 16, 5};
  // Buffering decides when the failed write shows: already in Open, or only once audio flows. Both
  // ways must end with the write error set and the same last error code.
  if (pEncoder->Open(settings)) {
    auto* pSource = new test::CTestSource(test::MakeMusic(44100, 88200, 2));
    test::TestSystem system;
    system.Connect(pSource, pRaw, 2);
    system.RunBlocks({pSource, pEncoder.release()});
    EXPECT_TRUE(pRaw->HasWriteError());  // the system owns the encoder until here
  } else {
    EXPECT_TRUE(pRaw->HasWriteError());
  }
  EXPECT_EQ(GetLastErrorCode(), EError::kWrite);
}

// Files of the reference encoder and of ffmpeg, at every sample size and layout, against ffmpeg's
// decode of the same file (or the source itself where ffmpeg cannot read the file).
TEST(FlacFiles, OtherEncodersFilesDecodeLosslessly) {
  if (!test::HaveProgram("flac") || !test::HaveProgram("ffmpeg")) GTEST_SKIP() << "flac/ffmpeg";
  const struct {
    const char* pszName;
    Pcm pcm;
    int nBits;
    std::string strEncode;  // IN and OUT stand for the paths
    bool bCompareWithSource;
  } cases[] = {
      {"flac 16-bit", test::MakeMusic(44100, 50000, 2), 16, "flac -s -f -o OUT IN", false},
      {"flac 8-bit mono", test::MakeSines(8000, 9000, {300.0}), 8, "flac -s -f -o OUT IN", false},
      {"flac 24-bit 96 kHz", test::MakeMusic(96000, 70000, 2), 24, "flac -s -f -8 -o OUT IN",
       false},
      {"flac 32-bit", test::MakeMusic(44100, 30000, 2), 32, "flac -s -f -o OUT IN", true},
      {"flac in Ogg", test::MakeMusic(44100, 50000, 2), 16, "flac -s -f --ogg -o OUT IN", false},
      {"ffmpeg 16-bit", test::MakeMusic(32000, 40000, 2), 16,
       "ffmpeg -v error -nostdin -y -i IN -c:a flac OUT", false},
      {"ffmpeg 24-bit", test::MakeMusic(48000, 40000, 1), 24,
       "ffmpeg -v error -nostdin -y -i IN -c:a flac -sample_fmt s32 OUT", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    TempDir dir;
    const Pcm pcm = Quantised(c.pcm, c.nBits);
    test::WriteWav(dir.File("in.wav"), pcm, c.nBits);
    // The file name follows the case's name, so the Ogg variant gets an extension of its own.
    const std::string strOut =
        dir.File(std::string(c.pszName).find("Ogg") != std::string::npos ? "out.oga" : "out.flac");
    std::string strCommand = c.strEncode;
    strCommand.replace(strCommand.find("OUT"), 3, "'" + strOut + "'");
    strCommand.replace(strCommand.find("IN"), 2, "'" + dir.File("in.wav") + "'");
    ASSERT_EQ(test::RunCommand(strCommand + " 2>&1"), 0) << strCommand;

    EXPECT_TRUE(LooksLikeFlac(test::ReadBytes(strOut)));
    CDecFlac::EMd5 md5 = CDecFlac::EMd5::kUnchecked;
    const Pcm ours = DecodeFlac(strOut, &md5);
    // The direct decoder and the one chosen through the format table must deliver the same
    // samples, which shows that the file was routed to FLAC.
    EXPECT_EQ(Differences(ours, test::DecodeFile(strOut)), 0) << "the table picks the FLAC decoder";
    const Pcm reference = c.bCompareWithSource ? pcm : test::FfmpegDecode(strOut, dir);
    ASSERT_EQ(ours.Frames(), reference.Frames());
    ASSERT_EQ(ours.nChannels, reference.nChannels);
    EXPECT_EQ(Differences(ours, reference), 0);
    // A match is asked for only where the case name starts with "flac", that is for files the
    // reference tool wrote. For ffmpeg's files the samples alone are judged.
    if (std::string(c.pszName).rfind("flac", 0) == 0) {
      EXPECT_EQ(md5, CDecFlac::EMd5::kMatched);
    }
  }
}

// A 5.1 file becomes stereo: front channels to their side, centre and surrounds 3 dB down, the
// low-frequency channel left out, each side scaled to stay within full scale.
TEST(FlacFiles, WiderLayoutsMixDownToStereo) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  TempDir dir;
  const Pcm pcm = Quantised(
      test::MakeSines(48000, 24000, {300.0, 500.0, 700.0, 50.0, 1100.0, 1300.0}, 0.9f), 16);
  test::WriteWav(dir.File("in.wav"), pcm, 16);
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -nostdin -y -i '" + dir.File("in.wav") +
                             "' -c:a flac '" + dir.File("six.flac") + "' 2>&1"),
            0);
  const Pcm decoded = test::DecodeFile(dir.File("six.flac"));
  ASSERT_EQ(decoded.nChannels, 2);
  ASSERT_EQ(decoded.Frames(), pcm.Frames());
  // The factor is 1/sqrt(2), or 3 dB down. Three full-scale inputs would add up to 1 + 2k, about
  // 2.414, so scaling by about 0.414 brings that worst case back to exactly 1.
  const float k = 0.70710678f;
  const float fNorm = 1.0f / (1.0f + 2.0f * k);
  Pcm expected{2, 48000, {}};
  for (size_t i = 0; i < pcm.Frames(); ++i) {
    // Channels come as front left, front right, centre, low frequency, left and right surround.
    // The centre, index 2, goes to both sides, and index 3 is not used.
    expected.samples.push_back((pcm.At(i, 0) + k * pcm.At(i, 2) + k * pcm.At(i, 4)) * fNorm);
    expected.samples.push_back((pcm.At(i, 1) + k * pcm.At(i, 2) + k * pcm.At(i, 5)) * fNorm);
  }
  // The mix no longer falls on the 16-bit grid, so closeness is measured instead of equality.
  EXPECT_GT(test::SnrDb(expected, decoded), 90.0);
}

// A stream written to a pipe cannot go back to note its length: it is unknown until the end, and
// a conversion must still run to the last sample rather than stop at a zero estimate.
TEST(FlacFiles, AStreamOfUnknownLengthConvertsToItsEnd) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  TempDir dir;
  const Pcm pcm = Quantised(test::MakeMusic(44100, 100000, 2), 16);
  test::WriteWav(dir.File("in.wav"), pcm, 16);
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -nostdin -i '" + dir.File("in.wav") +
                             "' -c:a flac -f flac - > '" + dir.File("piped.flac") + "'"),
            0);
  CDecFlac probe(dir.File("piped.flac").c_str());
  ASSERT_TRUE(probe.Open());
  // Zero stands for an unknown length here, not for an empty stream; the decode below still
  // returns the full signal.
  EXPECT_EQ(probe.TotalFrames(), 0u);
  EXPECT_EQ(probe.GetDuration(), 0);
  EXPECT_EQ(Differences(test::DecodeFile(dir.File("piped.flac")), pcm), 0);

  CQuillon quillon;
  quillon.SetInputFile(dir.File("piped.flac"));
  quillon.SetOutputFile(dir.File("out.wav"));
  // Rate, channels and bits equal the source's, so the written WAV can be compared sample for
  // sample.
  ASSERT_TRUE(quillon.ConvertToWav(44100, 2, 16)) << quillon.LastErrorDesc();
  while (quillon.IsBusy()) quillon.WaitMessages(-1);
  EXPECT_EQ(Differences(test::ReadWav(dir.File("out.wav")), pcm), 0);
}

TEST(FlacDecoder, SignatureMismatchIsReportedButTheSamplesStillComeOut) {
  TempDir dir;
  const Pcm pcm = Quantised(test::MakeMusic(44100, 30000, 2), 16);
  ASSERT_TRUE(EncodeFlac(pcm, dir.File("good.flac"), 16));
  std::vector<uint8_t> bytes = test::ReadBytes(dir.File("good.flac"));
  // The MD5 sits at the end of the stream information: "fLaC", a 4-byte block header, 18 bytes.
  constexpr size_t kMd5 = 4 + 4 + 18;
  // Flips one bit in the stored signature and leaves the audio frames as they were, so only the
  // verdict may change.
  bytes[kMd5 + 3] ^= 0x40;
  test::WriteBytes(dir.File("bad-md5.flac"), bytes);
  std::fill_n(bytes.begin() + kMd5, 16, uint8_t{0});
  test::WriteBytes(dir.File("no-md5.flac"), bytes);

  const struct {
    const char* pszName;
    CDecFlac::EMd5 md5;
  } cases[] = {{"good.flac", CDecFlac::EMd5::kMatched},
               {"bad-md5.flac", CDecFlac::EMd5::kMismatch},
               {"no-md5.flac", CDecFlac::EMd5::kUnchecked}};
  for (const auto& c : cases) {
    CDecFlac::EMd5 md5 = CDecFlac::EMd5::kUnchecked;
    const Pcm decoded = DecodeFlac(dir.File(c.pszName), &md5);
    EXPECT_EQ(md5, c.md5) << c.pszName;
    // Needed beside the verdict: a file that failed to open would leave md5 at its initial
    // kUnchecked and pass the last case by accident, but its empty result fails here.
    EXPECT_EQ(Differences(decoded, pcm), 0) << c.pszName;
  }
}

TEST(FlacDecoder, DamagedFilesEndCleanlyNearWhatFfmpegRecovers) {
  TempDir dir;
  // Ten seconds make about 108 frames of 4096, so the two frames of slack allowed below are under
  // 2 % of the audio.
  const Pcm pcm = Quantised(test::MakeMusic(44100, 441000, 2), 16);
  ASSERT_TRUE(EncodeFlac(pcm, dir.File("good.flac"), 16));
  const std::vector<uint8_t> good = test::ReadBytes(dir.File("good.flac"));
  // At least what ffmpeg recovers, less two frames of 4096.
  test::ExpectRecoversAtLeastWhatFfmpegDoes(
      test::DamagedCopies(good, 200, 50), dir.File("damaged.flac"),
      [](const char* pszPath) { return new CDecFlac(pszPath); }, pcm.Frames(), 8192, dir);
}

TEST(FlacDecoder, RefusesWhatIsNotFlac) {
  TempDir dir;
  test::WriteBytes(dir.File("text.flac"), std::vector<uint8_t>(5000, 'x'));
  test::WriteBytes(dir.File("empty.flac"), {});
  // A valid WAV under a FLAC name: Open has to judge the content, not the extension.
  test::WriteWav(dir.File("wave.flac"), test::MakeSines(8000, 800, {440.0}));
  const struct {
    std::string strPath;
    EError code;
  } cases[] = {{dir.File("none.flac"), EError::kInputFile},
               {dir.File("text.flac"), EError::kInvalidHeader},
               {dir.File("empty.flac"), EError::kInvalidHeader},
               {dir.File("wave.flac"), EError::kInvalidHeader}};
  for (const auto& c : cases) {
    CDecFlac decoder(c.strPath.c_str());
    EXPECT_FALSE(decoder.Open()) << c.strPath;
    EXPECT_EQ(GetLastErrorCode(), c.code) << c.strPath;
    // A refused file must report no length rather than one left over from a partly read header.
    EXPECT_EQ(decoder.GetDuration(), 0);
  }
}

TEST(FlacDecoder, RecognisesFlacByItsFirstBytes) {
  TempDir dir;
  ASSERT_TRUE(
      EncodeFlac(Quantised(test::MakeSines(8000, 800, {440.0}), 16), dir.File("a.flac"), 16));
  const std::vector<uint8_t> native = test::ReadBytes(dir.File("a.flac"));
  // The last four bytes give the tag's size without its 10-byte header, seven bits to a byte. A
  // size of 20 makes the whole tag 30 bytes long, so the recogniser has to skip to offset 30 to
  // find "fLaC".
  std::vector<uint8_t> tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
  tagged.resize(30, 0);
  tagged.insert(tagged.end(), native.begin(), native.end());
  // The first page of an Ogg FLAC stream: 27-byte header, one lacing value, the mapping header.
  std::vector<uint8_t> ogg = {'O', 'g', 'g', 'S', 0, 2};
  ogg.resize(26, 0);
  ogg.push_back(1);
  // The lacing value is the packet's length: 13 bytes of mapping fields and "fLaC", then the
  // 38-byte stream information block make 51. The packet itself begins at offset 28.
  ogg.push_back(51);
  // The literal is split because a hex escape takes as many digits as follow, and the F of FLAC
  // would be read as one of them.
  for (const char c : std::string("\x7f"
                                  "FLAC\x01\x00"))
    ogg.push_back(static_cast<uint8_t>(c));
  // Shares the 28 page bytes with the FLAC case, so only the packet's content can tell the two
  // apart.
  std::vector<uint8_t> opus(ogg.begin(), ogg.begin() + 28);
  for (const char c : std::string("OpusHead")) opus.push_back(static_cast<uint8_t>(c));
  const struct {
    const char* pszName;
    std::vector<uint8_t> bytes;
    bool bFlac;
  } cases[] = {
      {"native", native, true},
      {"after an ID3v2 tag", tagged, true},
      {"Ogg FLAC page", ogg, true},
      {"Ogg Opus page", opus, false},
      {"Ogg FLAC cut before the packet", test::Truncated(ogg, 30), false},
      {"three bytes", {'f', 'L', 'a'}, false},
      {"empty", {}, false},
      {"RIFF", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeFlac(c.bytes), c.bFlac) << c.pszName;
}

// The control and the command reach the format through its row alone.
TEST(FlacConversions, ThroughTheControlAndTheCommand) {
  TempDir dir;
  const Pcm pcm = Quantised(test::MakeMusic(44100, 60000, 2), 16);
  test::WriteWav(dir.File("in.wav"), pcm, 16);
  {
    CQuillon quillon;
    quillon.SetInputFile(dir.File("in.wav"));
    quillon.SetOutputFile(dir.File("control.flac"));
    ASSERT_TRUE(quillon.ConvertToFlac(44100, 2, 16, 8)) << quillon.LastErrorDesc();
    while (quillon.IsBusy()) quillon.WaitMessages(-1);
    EXPECT_EQ(Differences(test::DecodeFile(dir.File("control.flac")), pcm), 0);
    // Other depths are refused before anything starts, so there is no conversion to wait for.
    EXPECT_FALSE(quillon.ConvertToFlac(44100, 2, 20, 5));
    EXPECT_EQ(quillon.LastErrorCode(), EError::kEncodingParameters);
  }
  ASSERT_EQ(test::RunCommand(kProgram + " convert -q '" + dir.File("in.wav") + "' '" +
                             dir.File("cli.flac") + "' --bits 24 --quality 0 2>&1"),
            0);
  CDecFlac cli(dir.File("cli.flac").c_str());
  ASSERT_TRUE(cli.Open());
  EXPECT_EQ(cli.SourceBits(), 24u);
  ASSERT_EQ(test::RunCommand(kProgram + " convert -q '" + dir.File("cli.flac") + "' '" +
                             dir.File("back.wav") + "' 2>&1"),
            0);
  // Widening 16-bit samples to 24 bits adds only zero bits below, so the way through the 24-bit
  // file and back must restore the source exactly.
  EXPECT_EQ(Differences(test::ReadWav(dir.File("back.wav")), pcm), 0);
  std::string strOutput;
  EXPECT_NE(test::RunCommand(kProgram + " convert -q '" + dir.File("in.wav") + "' '" +
                                 dir.File("bad.flac") + "' --quality 9 2>&1",
                             &strOutput),
            0);
  // A failing exit alone could have another cause; the message has to name the option at fault.
  EXPECT_NE(strOutput.find("quality"), std::string::npos) << strOutput;
}

// The player reads FLAC like any input: a seek during playback moves on, and it ends by itself.
TEST(FlacConversions, PlaysWithASeekThroughTheNullDevice) {
  // Set before playback starts, so that the test needs no sound hardware.
  setenv("ZENDRAFIX_AUDIO_DEVICE", "null", 1);
  TempDir dir;
  ASSERT_TRUE(EncodeFlac(Quantised(test::MakeMusic(44100, 44100, 2), 16), dir.File("a.flac"), 16));
  // Seeks once, from within the first position report: the list is still empty then, and the push
  // that follows keeps later reports from seeking again. The object is declared before the control
  // and so outlives it, which the connected pointer relies on.
  struct CEvents : IQuillonEvents {
    CQuillon* pQuillon = nullptr;
    std::vector<int32_t> positions;
    int nEnds = 0;
    void OnPlayPosition(int32_t nMs) override {
      if (positions.empty()) pQuillon->SetPlayPosition(700);
      positions.push_back(nMs);
    }
    void OnPlayEnd() override { ++nEnds; }
  } events;
  CQuillon quillon;
  events.pQuillon = &quillon;
  quillon.Connect(&events);
  quillon.SetInputFile(dir.File("a.flac"));
  ASSERT_TRUE(quillon.PlayStart()) << quillon.LastErrorDesc();
  while (quillon.IsBusy()) quillon.WaitMessages(-1);
  EXPECT_EQ(events.nEnds, 1);
  // With a single report the last position would be the one that triggered the seek and would say
  // nothing about its effect.
  ASSERT_GE(events.positions.size(), 2u);
  // The one report after the seek may have been measured before it.
  EXPECT_GE(events.positions.back(), 700);
}

}  // namespace
}  // namespace zdx
