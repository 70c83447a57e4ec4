// MP3 input decoded through block systems: how the file is fed to libmad, how frames reach the
// buffers, and what happens at damaged or missing ends. The streams come from our own encoder;
// one test cross-checks an independently made file against an independent decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "decoders/lookahead_reader.h"
#include "tests/mp3_test_helpers.h"

namespace zdx {
namespace {

using test::DecodeMp3;
using test::EncodeMp3;
using test::Pcm;
using test::TempDir;

std::vector<float> Prefix(const Pcm& pcm, size_t nFrames) {
  const size_t n = std::min(pcm.samples.size(), nFrames * static_cast<size_t>(pcm.nChannels));
  return std::vector<float>(pcm.samples.begin(), pcm.samples.begin() + static_cast<long>(n));
}

TEST(LookaheadReader, DeliversTheFileAndKnowsTheEndWithTheLastBytes) {
  TempDir dir;
  const size_t kAhead = CLookaheadReader::kLookaheadBytes;
  const size_t sizes[] = {0, 1, kAhead - 1, kAhead, kAhead + 1, 20480, 50000};
  const size_t requests[] = {1000, kAhead, 20480};
  for (size_t nSize : sizes) {
    std::vector<uint8_t> bytes(nSize);
    for (size_t i = 0; i < nSize; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const std::string strPath = dir.File("data.bin");
    test::WriteBytes(strPath, bytes);
    for (size_t nRequest : requests) {
      SCOPED_TRACE(testing::Message() << "size " << nSize << ", request " << nRequest);
      FILE* pFile = std::fopen(strPath.c_str(), "rb");
      ASSERT_NE(pFile, nullptr);
      CLookaheadReader reader(pFile);
      std::vector<uint8_t> got, chunk(nRequest);
      for (int nCalls = 0; nCalls < 1000 && !reader.AtEnd(); ++nCalls) {
        const size_t n = reader.Read(chunk.data(), 1, nRequest);
        got.insert(got.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
        // The end is known on the call that hands out the last byte, not one call later.
        EXPECT_EQ(reader.AtEnd(), got.size() == nSize);
      }
      EXPECT_TRUE(reader.AtEnd());
      EXPECT_EQ(got, bytes);
      EXPECT_EQ(reader.Read(chunk.data(), 1, nRequest), 0u);
      std::fclose(pFile);
    }
  }
}

TEST(LookaheadReader, RefusesBadCallsTheStdioWay) {
  uint8_t buffer[16];
  CLookaheadReader noFile;
  EXPECT_EQ(noFile.Read(buffer, 1, 16), 0u);
  EXPECT_EQ(errno, EBADF);

  FILE* pFile = std::tmpfile();
  ASSERT_NE(pFile, nullptr);
  std::fputs("some bytes", pFile);
  std::rewind(pFile);
  CLookaheadReader reader(pFile);
  EXPECT_EQ(reader.Read(nullptr, 1, 16), 0u);
  EXPECT_EQ(errno, EFAULT);
  EXPECT_EQ(reader.Read(buffer, 1, 0), 0u);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(reader.Read(buffer, 2, 2), 4u);  // size times count bytes
  EXPECT_EQ(std::memcmp(buffer, "some", 4), 0);
  std::fclose(pFile);
}

// Output samples that stand before the first audio frame's start in the decoded timeline: the
// Info frame, which is no audio, does not count; the encoder's delay and the synthesis delay do.
size_t LeadingCut(const std::string& strPath) {
  FILE* pFile = std::fopen(strPath.c_str(), "rb");
  if (!pFile) return 0;
  CMp3HeaderInfo info(pFile);
  const bool bScanned = info.Scan();
  std::fclose(pFile);
  EXPECT_TRUE(bScanned && info.m_bInfoTag && info.m_infoTag.bEncoderGap) << strPath;
  return static_cast<size_t>(info.m_infoTag.nEncoderDelay + kMp3DecoderDelay);
}

class Mp3DecoderTest : public testing::Test {
 protected:
  TempDir m_dir;
};

// A sink that takes 7 frames a pass leaves 7 frames of room: whole frames move, both channels
// alike, and the result is the same sound as when everything is taken at once.
TEST_F(Mp3DecoderTest, OddFreeRoomMovesWholeFramesAndChunkingChangesNothing) {
  const Pcm source = test::MakeSines(44100, 30000, {440.0, 1000.0});
  const std::string strPath = m_dir.File("stereo.mp3");
  ASSERT_TRUE(EncodeMp3(strPath, source, 128));
  const Pcm whole = DecodeMp3(strPath);
  ASSERT_EQ(whole.nChannels, 2);
  ASSERT_EQ(whole.Frames(), source.Frames());
  for (const std::vector<int>& chunks : {std::vector<int>{7}, {1, 4096, 1151, 3}}) {
    const Pcm chunked = DecodeMp3(strPath, chunks);
    EXPECT_EQ(chunked.samples, whole.samples) << "sink chunk " << chunks[0];
  }
}

TEST_F(Mp3DecoderTest, MonoStaysMono) {
  const Pcm source = test::MakeSines(22050, 22050, {660.0});
  const std::string strPath = m_dir.File("mono.mp3");
  ASSERT_TRUE(EncodeMp3(strPath, source, 64));

  auto* pDecoder = new CDecMp3Mad(strPath.c_str());
  ASSERT_TRUE(pDecoder->Open());
  EXPECT_EQ(pDecoder->m_wfx.nChannels, 1);
  auto* pSink = new test::CTestSink(1, 22050);
  test::TestSystem system;
  system.Connect(pDecoder, pSink, 1);
  system.RunBlocks({pDecoder, pSink});
  EXPECT_EQ(system.m_nState, STATE_FINISHED);
  EXPECT_EQ(pSink->m_received.nChannels, 1);
  // LAME's 0.95 level at this bit rate holds the plain SNR near 26 dB; a lost or doubled
  // channel would be far below.
  EXPECT_GT(
      test::SnrDb(source, pSink->m_received, test::BestOffset(source, pSink->m_received, 3000)),
      20.0);
}

// Every complete frame is decoded, the last one too (the end guard), and a frame cut short is
// left out without disturbing what came before. The whole file gives exactly what was encoded;
// a cut one its complete audio frames after the Info frame, less the encoder and synthesis delay.
TEST_F(Mp3DecoderTest, FileCutAnywhereDecodesItsCompleteFrames) {
  const std::string strPath = m_dir.File("full.mp3");
  ASSERT_TRUE(EncodeMp3(strPath, test::MakeMusic(44100, 44100, 2), 128));
  const std::vector<uint8_t> bytes = test::ReadBytes(strPath);
  const test::FrameWalk walk = test::WalkFrames(bytes);
  ASSERT_EQ(walk.ends.back(), bytes.size());
  const Pcm whole = DecodeMp3(strPath);
  EXPECT_EQ(whole.Frames(), 44100u);
  const size_t nLead = LeadingCut(strPath);

  const size_t k = 20;  // frames 0..k stay complete
  const size_t cuts[] = {walk.ends[k], walk.ends[k] + 1, walk.ends[k] + 4, walk.ends[k] + 100,
                         walk.ends[k + 1] - 1};
  for (size_t nCut : cuts) {
    SCOPED_TRACE(testing::Message() << "cut at " << nCut);
    const std::string strCut = m_dir.File("cut.mp3");
    test::WriteBytes(strCut,
                     std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(nCut)));
    const Pcm cut = DecodeMp3(strCut);
    EXPECT_EQ(cut.Frames(), k * 1152 - nLead);
    EXPECT_EQ(cut.samples, Prefix(whole, cut.Frames()));
  }
}

// Cover art can hold bytes that look like frames; decoding starts after the tag, so neither the
// format nor the sound depends on what the tag holds.
TEST_F(Mp3DecoderTest, LeadingId3TagIsNotDecoded) {
  const std::string strPlain = m_dir.File("plain.mp3"), strTagged = m_dir.File("tagged.mp3");
  ASSERT_TRUE(EncodeMp3(strPlain, test::MakeSines(22050, 22050, {500.0}), 64));
  const std::vector<uint8_t> plain = test::ReadBytes(strPlain);

  // A tag whose body is a run of silent 48 kHz stereo frames.
  const uint32_t nBody = 4000;
  std::vector<uint8_t> tagged = {'I', 'D', '3', 4, 0, 0};
  for (int nShift = 21; nShift >= 0; nShift -= 7)
    tagged.push_back(static_cast<uint8_t>(nBody >> nShift & 0x7F));
  tagged.resize(10 + nBody, 0);
  for (size_t nAt = 20; nAt + 384 <= tagged.size(); nAt += 384) {
    const uint8_t fake[] = {0xFF, 0xFB, 0x94, 0x00};
    std::copy(std::begin(fake), std::end(fake), tagged.begin() + static_cast<long>(nAt));
  }
  tagged.insert(tagged.end(), plain.begin(), plain.end());
  test::WriteBytes(strTagged, tagged);

  const Pcm expected = DecodeMp3(strPlain);
  const Pcm decoded = DecodeMp3(strTagged);
  EXPECT_EQ(decoded.nChannels, 1);
  EXPECT_EQ(decoded.nRate, 22050);
  EXPECT_EQ(decoded.samples, expected.samples);
}

// The output format follows the first frame: later frames with another channel count are fitted
// to it (a mono frame feeds both channels, a stereo frame gives its left channel).
TEST_F(Mp3DecoderTest, LaterFramesFollowTheFirstFramesChannels) {
  const std::string strStereo = m_dir.File("s.mp3"), strMono = m_dir.File("m.mp3");
  ASSERT_TRUE(EncodeMp3(strStereo, test::MakeSines(44100, 20000, {440.0, 1000.0}), 128));
  ASSERT_TRUE(EncodeMp3(strMono, test::MakeSines(44100, 20000, {700.0}), 128));
  const std::vector<uint8_t> stereo = test::ReadBytes(strStereo), mono = test::ReadBytes(strMono);
  const Pcm stereoAlone = DecodeMp3(strStereo), monoAlone = DecodeMp3(strMono);

  const struct {
    const char* pszName;
    const std::vector<uint8_t>& first;
    const std::vector<uint8_t>& second;
    int nChannels;
  } cases[] = {{"stereo then mono", stereo, mono, 2}, {"mono then stereo", mono, stereo, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::vector<uint8_t> joined = c.first;
    joined.insert(joined.end(), c.second.begin(), c.second.end());
    const std::string strJoined = m_dir.File("joined.mp3");
    test::WriteBytes(strJoined, joined);
    const Pcm decoded = DecodeMp3(strJoined);
    ASSERT_EQ(decoded.nChannels, c.nChannels);
    const Pcm& firstAlone = c.nChannels == 2 ? stereoAlone : monoAlone;
    const Pcm& secondAlone = c.nChannels == 2 ? monoAlone : stereoAlone;
    ASSERT_EQ(decoded.Frames(), firstAlone.Frames() + secondAlone.Frames());
    // The first part decodes as it does alone.
    EXPECT_EQ(Prefix(decoded, firstAlone.Frames()), firstAlone.samples);
    // Well into the second part (past the reservoir's reach across the join), it is the other
    // file's channel 0 on every output channel.
    for (size_t i = 4 * 1152; i < secondAlone.Frames(); ++i)
      for (int ch = 0; ch < c.nChannels; ++ch)
        ASSERT_EQ(decoded.At(firstAlone.Frames() + i, ch), secondAlone.At(i, 0))
            << "frame " << i << " channel " << ch;
  }
}

// Damaged bytes in the middle are stepped over and the frames they held come out as silence, so
// the length is the undamaged one and everything after the damage stays in place, sample for
// sample. MPEG-2 frames carry 576 samples, MPEG-1 frames 1152.
TEST_F(Mp3DecoderTest, DamagedFramesBecomeSilenceOfTheirLengthInPlace) {
  const struct {
    int nRate, nChannels, nKbps;
    size_t nFrameSamples;
  } cases[] = {{44100, 2, 128, 1152}, {22050, 1, 64, 576}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nRate << " Hz");
    const std::string strPath = m_dir.File("damaged.mp3");
    ASSERT_TRUE(EncodeMp3(strPath, test::MakeMusic(c.nRate, c.nRate * 4, c.nChannels), c.nKbps));
    std::vector<uint8_t> bytes = test::ReadBytes(strPath);
    const Pcm whole = DecodeMp3(strPath);
    const test::FrameWalk walk = test::WalkFrames(bytes);
    ASSERT_EQ(walk.nSamplesPerFrame, static_cast<int>(c.nFrameSamples));

    const size_t nFrom = bytes.size() / 3, nLength = 3000;
    std::mt19937 random(3);
    for (size_t i = nFrom; i < nFrom + nLength; ++i) bytes[i] = static_cast<uint8_t>(random());
    test::WriteBytes(strPath, bytes);
    const Pcm decoded = DecodeMp3(strPath);
    ASSERT_EQ(decoded.Frames(), whole.Frames());

    // Frames wholly before the damage are untouched. A frame may take its data from up to 511
    // bytes back (the bit reservoir), and the filter bank remembers one frame more: after that the
    // sound is the undamaged one again. Frame k of the file (the Info frame is frame 0) starts
    // nLead samples before (k - 1) frames' worth in the output.
    const size_t nCh = static_cast<size_t>(c.nChannels);
    const size_t nLead = LeadingCut(strPath);
    const size_t nBefore = static_cast<size_t>(
        std::upper_bound(walk.ends.begin(), walk.ends.end(), nFrom) - walk.ends.begin());
    const size_t nAfter = static_cast<size_t>(std::lower_bound(walk.ends.begin(), walk.ends.end(),
                                                               nFrom + nLength + 511) -
                                              walk.ends.begin()) +
                          2;
    const size_t nIntact = (nBefore - 1) * c.nFrameSamples - nLead;
    EXPECT_EQ(Prefix(decoded, nIntact), Prefix(whole, nIntact));
    const auto nTail = static_cast<long>(((nAfter - 1) * c.nFrameSamples - nLead) * nCh);
    EXPECT_TRUE(std::equal(decoded.samples.begin() + nTail, decoded.samples.end(),
                           whole.samples.begin() + nTail));
    // In between, at least the frames whose headers were hit are silent.
    size_t nZeros = 0;
    for (size_t i = nIntact * nCh; i < static_cast<size_t>(nTail); ++i)
      nZeros += decoded.samples[i] == 0.0f ? 1 : 0;
    EXPECT_GE(nZeros, 3 * c.nFrameSamples * nCh);
  }
}

// Files joined with their tags: a tag between two streams is skipped whole, not taken for lost
// frames, and a trailing ID3v1 tag adds nothing.
TEST_F(Mp3DecoderTest, TagsBetweenJoinedFilesAreNoLostAudio) {
  const std::string strA = m_dir.File("a.mp3"), strB = m_dir.File("b.mp3");
  ASSERT_TRUE(EncodeMp3(strA, test::MakeSines(44100, 30000, {440.0, 1000.0}), 128));
  ASSERT_TRUE(EncodeMp3(strB, test::MakeSines(44100, 20000, {700.0, 300.0}), 128));
  const Pcm a = DecodeMp3(strA), b = DecodeMp3(strB);

  const uint32_t nBody = 30000;  // cover art: many frames' worth of bytes
  std::vector<uint8_t> joined = test::ReadBytes(strA);
  const uint8_t head[] = {'I', 'D', '3', 3, 0, 0};
  joined.insert(joined.end(), std::begin(head), std::end(head));
  for (int nShift = 21; nShift >= 0; nShift -= 7)
    joined.push_back(static_cast<uint8_t>(nBody >> nShift & 0x7F));
  joined.resize(joined.size() + nBody, 0x55);
  const std::vector<uint8_t> second = test::ReadBytes(strB);
  joined.insert(joined.end(), second.begin(), second.end());
  std::vector<uint8_t> v1(128, 0);
  std::memcpy(v1.data(), "TAG", 3);
  joined.insert(joined.end(), v1.begin(), v1.end());
  const std::string strJoined = m_dir.File("joined.mp3");
  test::WriteBytes(strJoined, joined);
  EXPECT_EQ(DecodeMp3(strJoined).Frames(), a.Frames() + b.Frames());
}

// A file made and decoded by other programs (with an ID3v2 tag and a LAME Info frame) against
// ours: the same sound at the same level.
TEST_F(Mp3DecoderTest, MatchesAnIndependentDecoder) {
  if (!test::HaveProgram("lame") || !test::HaveProgram("ffmpeg"))
    GTEST_SKIP() << "needs the lame and ffmpeg programs";
  const std::string strWav = m_dir.File("src.wav"), strMp3 = m_dir.File("ext.mp3"),
                    strRef = m_dir.File("ref.wav");
  test::WriteWav(strWav, test::MakeMusic(44100, 44100, 2));
  ASSERT_EQ(test::RunCommand("lame --quiet -b 160 --tt Title --add-id3v2 '" + strWav + "' '" +
                             strMp3 + "'"),
            0);
  ASSERT_EQ(test::RunCommand("ffmpeg -nostdin -v error -y -i '" + strMp3 + "' -c:a pcm_s16le '" +
                             strRef + "'"),
            0);
  const Pcm reference = test::ReadWav(strRef);
  const Pcm decoded = DecodeMp3(strMp3);
  ASSERT_EQ(decoded.nChannels, 2);
  ASSERT_EQ(decoded.nRate, 44100);
  const long nOffset = test::BestOffset(reference, decoded, 4000);
  EXPECT_GT(test::SnrDb(reference, decoded, nOffset), 60.0);
}

}  // namespace
}  // namespace zdx
