#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "decoders/dec_ogg.h"
#include "decoders/stream_resampler.h"
#include "encoders/enc_ogg.h"
#include "jobs/input_formats.h"
#include "tests/support/blocks.h"
#include "tests/support/damage.h"
#include "tests/support/ogg_pages.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

using test::OggPage;
using test::ParsePages;
using test::Pcm;
using test::TempDir;

// Encodes pcm into an Ogg file through the block chain; false when Open refuses.
bool EncodeOgg(const Pcm& pcm, const std::string& strPath, int32_t nQuality,
               std::vector<int> sourceChunks = {}) {
  auto pEncoder = std::make_unique<CEncOgg>(strPath.c_str());
  const OggSettings settings{pcm.nRate, static_cast<int16_t>(pcm.nChannels), nQuality};
  if (!pEncoder->Open(settings)) return false;
  test::EncodeWith(pEncoder.release(), pcm, std::move(sourceChunks));
  return true;
}

// One Ogg page as it stands in a file.
// The nominal bit rate libvorbisenc writes into the identification header for a quality.
int32_t NominalBitrate(const std::vector<uint8_t>& bytes) {
  // Page header (27) + one lacing value, then "\x01vorbis", version, channels, rate, maximum.
  const size_t nAt = 28 + 7 + 4 + 1 + 4 + 4;
  int32_t n = 0;
  if (bytes.size() >= nAt + 4) std::memcpy(&n, &bytes[nAt], 4);
  return n;
}

TEST(OggRoundTrip, KeepsLengthChannelsAndSound) {
  const struct {
    const char* pszName;
    Pcm pcm;
    std::vector<int> sourceChunks, sinkChunks;
    double fMinSnr;
  } cases[] = {
      {"mono", test::MakeSines(44100, 132300, {440.0}), {}, {}, 30.0},
      {"stereo, odd chunks",
       test::MakeSines(44100, 132300, {440.0, 1000.0}),
       {1000, 37},
       {512, 3},
       30.0},
      {"music 22050", test::MakeMusic(22050, 30000, 2), {4096}, {}, 22.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    TempDir dir;
    const std::string strPath = dir.File("out.ogg");
    ASSERT_TRUE(EncodeOgg(c.pcm, strPath, 50, c.sourceChunks));
    const Pcm decoded = test::DecodeFile(strPath, c.sinkChunks);
    EXPECT_EQ(decoded.nChannels, c.pcm.nChannels);
    EXPECT_EQ(decoded.nRate, c.pcm.nRate);
    EXPECT_EQ(decoded.Frames(), c.pcm.Frames());
    const double fSnr = test::SnrDb(c.pcm, decoded);
    EXPECT_GT(fSnr, c.fMinSnr);

    CDecOgg duration(strPath.c_str());
    const auto nExpectedMs =
        static_cast<int32_t>(c.pcm.Frames() * 1000 / static_cast<size_t>(c.pcm.nRate));
    EXPECT_NEAR(duration.GetDuration(), nExpectedMs, 1);
  }
}

TEST(OggEncoder, SameInputGivesSameFileWithHeadersOnTheirOwnPages) {
  TempDir dir;
  const Pcm pcm = test::MakeMusic(44100, 50000, 2);
  ASSERT_TRUE(EncodeOgg(pcm, dir.File("a.ogg"), 40, {4096}));
  ASSERT_TRUE(EncodeOgg(pcm, dir.File("b.ogg"), 40, {4096}));
  const std::vector<uint8_t> a = test::ReadBytes(dir.File("a.ogg"));
  EXPECT_EQ(a, test::ReadBytes(dir.File("b.ogg")));

  const std::vector<OggPage> pages = ParsePages(a);
  ASSERT_GE(pages.size(), 4u);
  EXPECT_EQ(pages.back().nOffset + pages.back().nSize, a.size()) << "bytes after the last page";
  // The identification header alone on the first page, the other two headers on the second,
  // audio from the third page on.
  EXPECT_EQ(pages[0].nSize, 27u + 1u + 30u);
  int64_t nGranule = -1;
  std::memcpy(&nGranule, &a[pages[1].nOffset + 6], 8);
  EXPECT_EQ(nGranule, 0);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].nSerial, 0u) << i;
    EXPECT_EQ((pages[i].nFlags & 2) != 0, i == 0) << i;
    EXPECT_EQ((pages[i].nFlags & 4) != 0, i + 1 == pages.size()) << i;
  }
}

TEST(OggEncoder, QualityIsClampedToZeroToHundred) {
  TempDir dir;
  const Pcm pcm = test::MakeSines(44100, 4410, {440.0});
  std::vector<std::vector<uint8_t>> files;
  for (const int32_t nQuality : {-5, 0, 50, 100, 150}) {
    const std::string strPath = dir.File("q" + std::to_string(nQuality) + ".ogg");
    ASSERT_TRUE(EncodeOgg(pcm, strPath, nQuality)) << nQuality;
    files.push_back(test::ReadBytes(strPath));
  }
  EXPECT_EQ(files[0], files[1]);  // -5 codes as 0
  EXPECT_EQ(files[4], files[3]);  // 150 codes as 100
  EXPECT_LT(NominalBitrate(files[1]), NominalBitrate(files[2]));
  EXPECT_LT(NominalBitrate(files[2]), NominalBitrate(files[3]));
}

TEST(OggEncoder, EmptyInputStillClosesTheStream) {
  TempDir dir;
  const std::string strPath = dir.File("empty.ogg");
  ASSERT_TRUE(EncodeOgg(Pcm{2, 44100, {}}, strPath, 50));
  const std::vector<uint8_t> bytes = test::ReadBytes(strPath);
  const std::vector<OggPage> pages = ParsePages(bytes);
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.back().nOffset + pages.back().nSize, bytes.size()) << "bytes after the last page";
  EXPECT_NE(pages.back().nFlags & 4, 0);
  EXPECT_EQ(test::DecodeFile(strPath).Frames(), 0u);
}

TEST(OggEncoder, OpenFailuresCarryTheirCodes) {
  TempDir dir;
  const struct {
    const char* pszName;
    std::string strPath;
    OggSettings settings;
    EError code;
  } cases[] = {
      {"no folder", dir.File("missing/out.ogg"), {44100, 2, 50}, EError::kOutputFile},
      {"no rate", dir.File("rate0.ogg"), {0, 2, 50}, EError::kSourceFormat},
      {"rate too high", dir.File("rate1M.ogg"), {1000000, 2, 50}, EError::kSourceFormat},
      {"no channels", dir.File("channels.ogg"), {44100, 0, 50}, EError::kSourceFormat},
  };
  for (const auto& c : cases) {
    CEncOgg encoder(c.strPath.c_str());
    EXPECT_FALSE(encoder.Open(c.settings)) << c.pszName;
    EXPECT_EQ(GetLastErrorCode(), c.code) << c.pszName;
  }
}

// The header pages may already overflow stdio's buffer in Open; either way the full disk must
// surface as EError::kWrite, not as a finished file.
TEST(OggEncoder, FullDiskIsAWriteError) {
  auto pEncoder = std::make_unique<CEncOgg>("/dev/full");
  CEncOgg* pRaw = pEncoder.get();
  const OggSettings settings{44100, 2, 50};
  if (pEncoder->Open(settings)) {
    auto* pSource = new test::CTestSource(test::MakeMusic(44100, 88200, 2));
    test::TestSystem system;
    system.Connect(pSource, pRaw, 2);
    system.RunBlocks({pSource, pEncoder.release()});
    EXPECT_TRUE(pRaw->HasWriteError());
  } else {
    EXPECT_TRUE(pRaw->HasWriteError());
  }
  EXPECT_EQ(GetLastErrorCode(), EError::kWrite);
}

TEST(OggDecoder, RefusesWhatIsNotOggVorbis) {
  TempDir dir;
  test::WriteBytes(dir.File("text.ogg"), std::vector<uint8_t>(5000, 'x'));
  test::WriteBytes(dir.File("empty.ogg"), {});
  const struct {
    std::string strPath;
    EError code;
  } cases[] = {{dir.File("none.ogg"), EError::kInputFile},
               {dir.File("text.ogg"), EError::kInvalidHeader},
               {dir.File("empty.ogg"), EError::kInvalidHeader}};
  for (const auto& c : cases) {
    CDecOgg decoder(c.strPath.c_str());
    EXPECT_FALSE(decoder.Open()) << c.strPath;
    EXPECT_EQ(GetLastErrorCode(), c.code) << c.strPath;
    EXPECT_EQ(decoder.GetDuration(), 0);
    EXPECT_FALSE(decoder.Open());
    EXPECT_EQ(GetLastErrorCode(), EError::kInvalidHeader) << "a second Open answers from the first";
  }
}

// A chained file whose second stream has another channel count keeps the first stream's format:
// mono spreads to both channels, stereo mixes down to one.
TEST(OggDecoder, ChainedStreamsMapOntoTheFirstStreamsChannels) {
  const Pcm stereo = test::MakeSines(44100, 44100, {440.0, 1000.0});
  const Pcm mono = test::MakeSines(44100, 30000, {660.0});
  const struct {
    const char* pszName;
    const Pcm& first;
    const Pcm& second;
  } cases[] = {{"stereo then mono", stereo, mono}, {"mono then stereo", mono, stereo}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    TempDir dir;
    ASSERT_TRUE(EncodeOgg(c.first, dir.File("1.ogg"), 50));
    ASSERT_TRUE(EncodeOgg(c.second, dir.File("2.ogg"), 50));
    test::ChainOggFiles(dir.File("1.ogg"), dir.File("2.ogg"), dir.File("chained.ogg"));

    const Pcm decoded = test::DecodeFile(dir.File("chained.ogg"));
    ASSERT_EQ(decoded.nChannels, c.first.nChannels);
    ASSERT_EQ(decoded.Frames(), c.first.Frames() + c.second.Frames());

    // The second link, in the first link's layout.
    EXPECT_GT(test::SnrDb(test::InLayoutOf(c.second, c.first.nChannels, 44100),
                          test::TailFrom(decoded, c.first.Frames())),
              15.0);
  }
}

// Zero crossings of channel c over frames [nFrom, nTo), as a frequency.
double CrossingFrequency(const Pcm& pcm, int c, size_t nFrom, size_t nTo) {
  size_t nCrossings = 0;
  for (size_t i = nFrom + 1; i < nTo && i < pcm.Frames(); ++i)
    nCrossings += (pcm.At(i - 1, c) < 0.0f) != (pcm.At(i, c) < 0.0f) ? 1 : 0;
  return static_cast<double>(nCrossings) * pcm.nRate / 2.0 / static_cast<double>(nTo - nFrom);
}

// A chained file made by another encoder whose second stream has half the rate and one channel:
// the second stream is converted to the first one's rate, so the whole lasts as long as both
// parts and the tone keeps its pitch (played at the first rate it would last half as long and
// sound an octave higher).
TEST(OggDecoder, ChainedStreamOfAnotherRatePlaysAtItsOwnSpeed) {
  if (!test::HaveProgram("oggenc")) GTEST_SKIP() << "oggenc not installed";
  TempDir dir;
  test::WriteWav(dir.File("1.wav"), test::MakeSines(44100, 5 * 44100, {440.0, 440.0}));
  test::WriteWav(dir.File("2.wav"), test::MakeSines(22050, 5 * 22050, {1000.0}));
  for (const char* pszPart : {"1", "2"}) {
    ASSERT_EQ(test::RunCommand(std::string("oggenc -Q -q 3 -s ") + pszPart + " '" +
                               dir.File(std::string(pszPart) + ".wav") + "' -o '" +
                               dir.File(std::string(pszPart) + ".ogg") + "'"),
              0);
  }
  ASSERT_EQ(test::RunCommand("cat '" + dir.File("1.ogg") + "' '" + dir.File("2.ogg") + "' > '" +
                             dir.File("chained.ogg") + "'"),
            0);

  CDecOgg duration(dir.File("chained.ogg").c_str());
  EXPECT_NEAR(duration.GetDuration(), 10000, 1);
  const Pcm decoded = test::DecodeFile(dir.File("chained.ogg"), {1000, 4096, 333});
  ASSERT_EQ(decoded.nRate, 44100);
  ASSERT_EQ(decoded.nChannels, 2);
  EXPECT_NEAR(static_cast<double>(decoded.Frames()), 10.0 * 44100, 64.0);
  EXPECT_NEAR(CrossingFrequency(decoded, 0, 44100, 4 * 44100), 440.0, 4.0);
  for (int c = 0; c < 2; ++c)
    EXPECT_NEAR(CrossingFrequency(decoded, c, 6 * 44100, 9 * 44100), 1000.0, 10.0) << c;
  // The join is seamless in time: the second tone starts where the first one ends.
  EXPECT_NEAR(CrossingFrequency(decoded, 0, 5 * 44100 + 2000, 5 * 44100 + 6000), 1000.0, 30.0);
}

// A page lost from the middle (a hole in the data): its audio comes out as silence of its
// length, and everything after it is exactly where and what it was.
TEST(OggDecoder, LostPageBecomesSilenceInPlace) {
  TempDir dir;
  const std::string strPath = dir.File("whole.ogg");
  ASSERT_TRUE(EncodeOgg(test::MakeMusic(44100, 5 * 44100, 2), strPath, 50));
  const std::vector<uint8_t> bytes = test::ReadBytes(strPath);
  const Pcm whole = test::DecodeFile(strPath);
  const std::vector<OggPage> pages = ParsePages(bytes);
  ASSERT_GT(pages.size(), 8u);
  const OggPage& lost = pages[pages.size() / 2];
  std::vector<uint8_t> holed(bytes.begin(), bytes.begin() + static_cast<long>(lost.nOffset));
  holed.insert(holed.end(), bytes.begin() + static_cast<long>(lost.nOffset + lost.nSize),
               bytes.end());
  test::WriteBytes(dir.File("holed.ogg"), holed);

  const Pcm decoded = test::DecodeFile(dir.File("holed.ogg"), {1000, 4096, 333});
  ASSERT_EQ(decoded.Frames(), whole.Frames());
  // Where the two differ is one stretch: the lost page's samples and the block around it.
  size_t nFirst = decoded.samples.size(), nLast = 0;
  for (size_t i = 0; i < decoded.samples.size(); ++i) {
    if (decoded.samples[i] == whole.samples[i]) continue;
    nFirst = std::min(nFirst, i);
    nLast = i;
  }
  ASSERT_LT(nFirst, nLast);
  // The page's own samples (its granule position over the previous page's), and the packet that
  // spanned into it with the block overlap around them.
  auto granule = [&bytes](const OggPage& page) {
    int64_t n = 0;
    std::memcpy(&n, &bytes[page.nOffset + 6], 8);
    return n;
  };
  const size_t nPageFrames =
      static_cast<size_t>(granule(lost) - granule(pages[pages.size() / 2 - 1]));
  EXPECT_LT((nLast - nFirst) / 2, nPageFrames + 3 * 2048);
  EXPECT_GT((nLast - nFirst) / 2, nPageFrames);
  size_t nSilent = 0;
  for (size_t i = nFirst; i <= nLast; ++i) nSilent += decoded.samples[i] == 0.0f ? 1 : 0;
  EXPECT_GT(nSilent, (nLast - nFirst) / 2);
}

// The converter behind chained links of another rate, on its own: the length follows the ratio
// once the tail is drained, the way the input is cut up changes nothing, the channels stay apart
// and a new part starts with nothing left of the last one.
TEST(StreamResampler, LengthChunkingChannelsAndRestart) {
  const struct {
    int32_t nFrom, nTo;
    int nChannels;
  } cases[] = {{22050, 44100, 2}, {48000, 44100, 2}, {8000, 44100, 1}, {44100, 44100, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nFrom << " to " << c.nTo << ", " << c.nChannels);
    const Pcm pcm = test::MakeSines(c.nFrom, static_cast<size_t>(c.nFrom), {440.0, 1000.0});
    std::vector<float> left(pcm.Frames()), right(pcm.Frames());
    for (size_t i = 0; i < pcm.Frames(); ++i) {
      left[i] = pcm.At(i, 0);
      right[i] = pcm.At(i, 1);
    }
    auto convert = [&](CStreamResampler& converter, const std::vector<int32_t>& chunks) {
      std::vector<float> outL, outR;
      size_t nAt = 0;
      for (size_t k = 0; nAt < left.size(); ++k) {
        const auto n = static_cast<int32_t>(
            std::min<size_t>(static_cast<size_t>(chunks[k % chunks.size()]), left.size() - nAt));
        converter.Process(left.data() + nAt, right.data() + nAt, n, outL, outR);
        nAt += static_cast<size_t>(n);
      }
      converter.Drain(outL, outR);
      return std::make_pair(outL, outR);
    };
    CStreamResampler converter;
    ASSERT_TRUE(converter.Start(c.nChannels, c.nFrom, c.nTo));
    const auto whole = convert(converter, {static_cast<int32_t>(left.size())});
    EXPECT_EQ(
        whole.first.size(),
        static_cast<size_t>(std::llround(static_cast<double>(left.size()) * c.nTo / c.nFrom)));
    EXPECT_EQ(whole.second.size(), c.nChannels == 2 ? whole.first.size() : 0u);

    ASSERT_TRUE(converter.Start(c.nChannels, c.nFrom, c.nTo));
    const auto chunked = convert(converter, {1, 4096, 333, 7});
    EXPECT_EQ(chunked, whole);

    if (c.nChannels == 2) {
      const Pcm out{2, c.nTo, [&] {
                      std::vector<float> v;
                      for (size_t i = 0; i < whole.first.size(); ++i) {
                        v.push_back(whole.first[i]);
                        v.push_back(whole.second[i]);
                      }
                      return v;
                    }()};
      EXPECT_NEAR(CrossingFrequency(out, 0, 2000, out.Frames() - 2000), 440.0, 5.0);
      EXPECT_NEAR(CrossingFrequency(out, 1, 2000, out.Frames() - 2000), 1000.0, 5.0);
    }

    // A new part: silence in, silence out.
    ASSERT_TRUE(converter.Start(c.nChannels, c.nFrom, c.nTo));
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    const auto silent = convert(converter, {1000});
    EXPECT_TRUE(
        std::all_of(silent.first.begin(), silent.first.end(), [](float f) { return f == 0.0f; }));
  }
  CStreamResampler refused;
  EXPECT_FALSE(refused.Start(2, 1, 44100));  // beyond the converter's ratios
}

// A disk that fails under the decoder gives vorbisfile read errors on every call; the decoder
// must end instead of asking again forever.
TEST(OggDecoder, EndsWhenTheFileKeepsFailing) {
  TempDir dir;
  const Pcm pcm = test::MakeSines(44100, 441000, {440.0, 1000.0});
  ASSERT_TRUE(EncodeOgg(pcm, dir.File("long.ogg"), 50));
  auto* pDecoder = new CDecOgg(dir.File("long.ogg").c_str());
  ASSERT_TRUE(pDecoder->Open());
  // From here on every read of the descriptor fails (it becomes write-only).
  const int fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_GE(dup2(fd, fileno(pDecoder->m_pFile)), 0);
  close(fd);
  auto* pSink = new test::CTestSink(2, 44100);
  test::TestSystem system;
  system.Connect(pDecoder, pSink, 2);
  system.RunBlocks({pDecoder, pSink});
  EXPECT_EQ(pDecoder->m_nState, STATE_FINISHED);
  EXPECT_LT(pSink->m_received.Frames(), pcm.Frames());
}

TEST(OggFiles, FfmpegReadsOurOutputWithoutComplaint) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  TempDir dir;
  const Pcm inputs[] = {test::MakeMusic(44100, 44100, 2), test::MakeSines(8000, 8000, {300.0}),
                        Pcm{1, 22050, {}}};
  for (size_t i = 0; i < std::size(inputs); ++i) {
    const std::string strPath = dir.File(std::to_string(i) + ".ogg");
    ASSERT_TRUE(EncodeOgg(inputs[i], strPath, 30));
    std::string strOutput;
    EXPECT_EQ(
        test::RunCommand("ffmpeg -nostdin -v error -i '" + strPath + "' -f null -", &strOutput), 0);
    EXPECT_EQ(strOutput, "") << strPath;
  }
}

}  // namespace
}  // namespace zdx
