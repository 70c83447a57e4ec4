/*
 * Checks the WAV decoder and encoder by building files byte by byte, running them through blocks
 * and comparing samples, header fields and the last error. Header cases start from one small
 * fixture whose fields sit at fixed offsets: format chunk at 12, data chunk at 36, samples at 44.
 * A block is opened first, because its format is needed to connect it, then connected in a test
 * system and run to the end. Results are read while that system still exists, except where a test
 * closes the files first. The last error is state shared by all blocks, so its checks directly
 * follow the call they judge.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "decoders/dec_wav.h"
#include "encoders/enc_wav.h"
#include "tests/support/blocks.h"

namespace zdx {
namespace {

using test::Pcm;
using test::TempDir;

// Writes v in place, lowest byte first, as RIFF stores numbers: 20 becomes 14 00 00 00 in hex. The
// vector is not grown, so at + 4 must lie within it.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// Takes a 32-bit value so that callers need no narrowing cast; bits above the lowest 16 are
// dropped.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A 16-bit stereo 8000 Hz file of 100 frames: the fixture every header case patches.
std::vector<uint8_t> BaseWav() {
  // The bytes are copied out before the TempDir goes out of scope. 100 frames of 4 bytes make 400
  // bytes of data after the 44 header bytes, 444 in all.
  TempDir dir;
  test::WriteWav(dir.File("a.wav"), test::MakeSines(8000, 100, {440, 660}), 16);
  return test::ReadBytes(dir.File("a.wav"));
}

// bPad: the zero byte RIFF puts after a chunk of odd size (its size field does not count it).
std::vector<uint8_t> Chunk(const char* id, std::vector<uint8_t> payload, bool bPad = false) {
  // The size field is taken from the payload before the pad byte is added: 25 bytes of payload
  // store 25, yet the chunk fills 8 + 25 + 1 = 34 bytes with the pad and 33 without. id must have
  // at least four characters.
  std::vector<uint8_t> b(8);
  std::memcpy(b.data(), id, 4);
  Put32(b, 4, static_cast<uint32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  if (bPad && payload.size() % 2 != 0) b.push_back(0);
  return b;
}

// A LIST chunk of 25 bytes, as editors write for an INFO list with one odd-length text.
std::vector<uint8_t> OddList(bool bPad) {
  // The text's size field of 13 is the 12 characters plus the closing zero. With INFO, INAM and
  // that field (12 bytes) the payload comes to 25, so changing the title to an odd length would
  // make the chunk even and the pad cases pointless.
  std::vector<uint8_t> info = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 13, 0, 0, 0};
  for (const char c : std::string("fuzzed title")) info.push_back(static_cast<uint8_t>(c));
  info.push_back(0);
  return Chunk("LIST", info, bPad);
}

// Decodes a whole file through a system of blocks; nullopt-like empty Pcm when Open fails.
Pcm DecodeAll(const std::string& strPath, bool* pOpened = nullptr) {
  auto* pDec = new CDecWav(strPath.c_str());
  const bool bOpened = pDec->Open();
  if (pOpened) *pOpened = bOpened;
  if (!bOpened) {
    // A decoder that failed to open was not handed to a system, so it is freed here.
    delete pDec;
    return {};
  }
  // The sink copies channels and rate from m_wfx, which can be relied on once Open has succeeded;
  // hence the order Open, sink, Connect, RunBlocks.
  auto* pSink =
      new test::CTestSink(pDec->m_wfx.nChannels, static_cast<int>(pDec->m_wfx.nSamplesPerSec));
  test::TestSystem system;
  system.Connect(pDec, pSink, pDec->m_wfx.nChannels);
  system.RunBlocks({pDec, pSink});
  EXPECT_EQ(system.m_nState, STATE_FINISHED);
  // The returned Pcm is copied before the local system is destroyed, so the result does not depend
  // on how long the sink lives.
  return pSink->m_received;
}

// One patch of the fixture and what the decoder must make of it. The patch is a plain function
// pointer, so its lambda cannot capture anything and each case stands alone.
struct HeaderCase {
  const char* pszName;
  void (*patch)(std::vector<uint8_t>&);
  bool bOpens;
  size_t nFrames;  // when it opens
};

TEST(WavDecoder, HeaderCases) {
  // Patches that insert, move or cut bytes leave the RIFF size at offset 4 as it was. The cases
  // expected to open therefore also require that the decoder does not refuse a file over that
  // mismatch.
  const HeaderCase cases[] = {
      {"canonical", [](std::vector<uint8_t>&) {}, true, 100},
      {"not RIFF", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, false, 0},
      {"not WAVE", [](std::vector<uint8_t>& b) { b[8] = 'X'; }, false, 0},
      {"format tag 2", [](std::vector<uint8_t>& b) { Put16(b, 20, 2); }, false, 0},
      {"format size 20", [](std::vector<uint8_t>& b) { Put32(b, 16, 20); }, false, 0},
      {"data size 0", [](std::vector<uint8_t>& b) { Put32(b, 40, 0); }, true, 0},
      {"data size negative", [](std::vector<uint8_t>& b) { Put32(b, 40, 0x80000000u); }, false, 0},
      {"depth of 4 bits gives 0 bytes per sample", [](std::vector<uint8_t>& b) { Put16(b, 34, 4); },
       false, 0},
      {"ends inside the header", [](std::vector<uint8_t>& b) { b.resize(30); }, false, 0},
      {"no data chunk", [](std::vector<uint8_t>& b) { b.resize(36); }, false, 0},
      {"file shorter than its data chunk",
       [](std::vector<uint8_t>& b) { b.resize(44 + 4 * 60 + 3); }, true, 60},
      {"tag chunk after the data",
       [](std::vector<uint8_t>& b) {
         // This chunk is 72 bytes, which would pass for 18 more frames if the decoder read to the
         // end of the file instead of stopping at the data size.
         const auto tag = Chunk("LIST", std::vector<uint8_t>(64, 0x7F));
         b.insert(b.end(), tag.begin(), tag.end());
       },
       true, 100},
      {"unknown chunk before the format",
       [](std::vector<uint8_t>& b) {
         // Inserted at 12, right after WAVE, so a decoder that expects the format at a fixed
         // offset fails here. Its 10 bytes are even and need no pad.
         const auto junk = Chunk("junk", std::vector<uint8_t>(10, 0x55));
         b.insert(b.begin() + 12, junk.begin(), junk.end());
       },
       true, 100},
      {"data chunk before the format chunk",
       [](std::vector<uint8_t>& b) {
         // Bytes 12 to 35 are the whole format chunk: 8 of header and 16 of fields. Moved behind
         // the data, it forces the decoder to remember where the samples were and go back to them.
         std::vector<uint8_t> fmt(b.begin() + 12, b.begin() + 36);
         std::vector<uint8_t> out(b.begin(), b.begin() + 12);
         out.insert(out.end(), b.begin() + 36, b.end());
         out.insert(out.end(), fmt.begin(), fmt.end());
         b = out;
       },
       true, 100},
      {"odd chunk and its pad byte before the data",
       [](std::vector<uint8_t>& b) {
         const auto list = OddList(true);
         b.insert(b.begin() + 36, list.begin(), list.end());
       },
       true, 100},
      {"odd chunk and its pad byte before the format",
       [](std::vector<uint8_t>& b) {
         const auto list = OddList(true);
         b.insert(b.begin() + 12, list.begin(), list.end());
       },
       true, 100},
      {"odd chunk whose writer left the pad byte out",
       [](std::vector<uint8_t>& b) {
         // Without the pad the data chunk starts at 36 + 33 = 69, where the rule of even offsets
         // would look at 70. The decoder has to find it at the odd offset as well.
         const auto list = OddList(false);
         b.insert(b.begin() + 36, list.begin(), list.end());
       },
       true, 100},
      {"odd data chunk and its pad byte before the format",
       [](std::vector<uint8_t>& b) {
         const std::vector<uint8_t> fmt(b.begin() + 12, b.begin() + 36);
         // 400 sample bytes and the extra one give a data size of 401. That is still 100 whole
         // frames of 4 bytes, and the format chunk follows only after the pad byte.
         std::vector<uint8_t> samples(b.begin() + 44, b.end());
         samples.push_back(0x11);  // a last value cut short: dropped
         std::vector<uint8_t> out(b.begin(), b.begin() + 12);
         const auto data = Chunk("data", samples, true);
         out.insert(out.end(), data.begin(), data.end());
         out.insert(out.end(), fmt.begin(), fmt.end());
         b = out;
       },
       true, 100},
      {"18-byte format chunk",
       [](std::vector<uint8_t>& b) {
         // The format chunk grows by a two-byte extension size of zero, so the size field and the
         // inserted bytes must change together or the data chunk would not be found.
         Put32(b, 16, 18);
         b.insert(b.begin() + 36, {0, 0});
       },
       true, 100},
  };
  // Each case patches a fresh copy in its own directory, so no case sees the changes of another.
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    TempDir dir;
    std::vector<uint8_t> bytes = BaseWav();
    c.patch(bytes);
    test::WriteBytes(dir.File("case.wav"), bytes);
    bool bOpened = false;
    const Pcm pcm = DecodeAll(dir.File("case.wav"), &bOpened);
    EXPECT_EQ(bOpened, c.bOpens);
    if (c.bOpens) {
      EXPECT_EQ(pcm.Frames(), c.nFrames);
      // Refused files come earlier in the same loop, so kOk also shows that their error does not
      // linger after a later success.
      EXPECT_EQ(GetLastErrorCode(), EError::kOk);
    } else {
      EXPECT_EQ(GetLastErrorCode(), EError::kInvalidHeader);
      EXPECT_EQ(GetLastErrorDesc(), "Input file has invalid or unrecognizable header.");
    }
  }
}

// The pad byte after an odd chunk is where ffprobe looks for the next chunk too: both count the
// same samples in such a file, wherever the odd chunk sits.
TEST(WavDecoder, OddChunksCountAsFfprobeCountsThem) {
  if (!test::HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffprobe";
  // 12 puts the odd chunk before the format, 36 between format and data.
  for (const size_t nAt : {size_t{12}, size_t{36}}) {
    SCOPED_TRACE(nAt);
    TempDir dir;
    std::vector<uint8_t> bytes = BaseWav();
    const auto list = OddList(true);
    bytes.insert(bytes.begin() + static_cast<long>(nAt), list.begin(), list.end());
    test::WriteBytes(dir.File("odd.wav"), bytes);
    std::string strCount;
    ASSERT_EQ(test::RunCommand("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 '" +
                                   dir.File("odd.wav") + "'",
                               &strCount),
              0);
    // For WAV the duration is counted in units of one sample per channel, so it equals the frame
    // count. stoul stops at the newline ffprobe prints.
    EXPECT_EQ(std::stoul(strCount), 100u);
    EXPECT_EQ(DecodeAll(dir.File("odd.wav")).Frames(), 100u);
  }
}

// Integers are little-endian and divided by half their range, so the lowest code gives exactly -1
// and the highest stays just below 1. 8-bit values are unsigned around 128: 255 gives 127 / 128 =
// 0.9921875. For 32 bits, the bytes 0, 0, 0, 0x20 are 2^29, and 2^29 / 2^31 = 0.25.
TEST(WavDecoder, SampleValuesAtEveryDepth) {
  struct {
    int nBits;
    std::vector<uint8_t> raw;
    std::vector<float> expected;
  } cases[] = {
      {8, {128, 0, 255}, {0.0f, -1.0f, 0.9921875f}},
      {16, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00}, {-1.0f, 0.999969482421875f, 0.0f}},
      {24,
       {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x40},
       {-1.0f, 8388607.0f / 8388608.0f, 0.5f}},
      {32, {0, 0, 0, 0x80, 0, 0, 0, 0xC0, 0, 0, 0, 0x20}, {-1.0f, -0.5f, 0.25f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nBits);
    TempDir dir;
    std::vector<uint8_t> bytes = BaseWav();
    // Turns the fixture into mono at the tested depth. Block align and depth must agree, for
    // example 3 bytes for 24 bits, and the data size must match the raw bytes that replace the old
    // samples from 44 on.
    Put16(bytes, 22, 1);
    Put16(bytes, 32, static_cast<uint32_t>(c.nBits / 8));
    Put16(bytes, 34, static_cast<uint32_t>(c.nBits));
    Put32(bytes, 40, static_cast<uint32_t>(c.raw.size()));
    bytes.resize(44);
    bytes.insert(bytes.end(), c.raw.begin(), c.raw.end());
    test::WriteBytes(dir.File("d.wav"), bytes);
    const Pcm pcm = DecodeAll(dir.File("d.wav"));
    // Stops the test on a wrong count, so that the loop below cannot index past the decoded
    // samples.
    ASSERT_EQ(pcm.samples.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_FLOAT_EQ(pcm.samples[i], c.expected[i]) << i;
  }
}

TEST(WavDecoder, FloatAndExtensibleFormats) {
  TempDir dir;
  const Pcm source = test::MakeSines(44100, 3000, {440, 1000});
  // 32-bit float, then the same as WAVE_FORMAT_EXTENSIBLE with the float sub-format.
  std::vector<uint8_t> bytes(44);
  // The 16 bytes copied are RIFF, four zero bytes for its size, WAVE and the format chunk's id.
  // The RIFF size stays zero, and the file still has to open.
  std::memcpy(bytes.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
  Put32(bytes, 16, 16);
  Put16(bytes, 20, 3);
  Put16(bytes, 22, 2);
  Put32(bytes, 24, 44100);
  Put32(bytes, 28, 44100 * 8);
  Put16(bytes, 32, 8);
  Put16(bytes, 34, 32);
  std::memcpy(bytes.data() + 36, "data", 4);
  Put32(bytes, 40, static_cast<uint32_t>(source.samples.size() * 4));
  // The floats go into the file as they lie in memory, which matches WAV's byte order on a
  // little-endian machine. Since no conversion is involved, the decoded samples must be equal bit
  // for bit, not just close.
  const auto* p = reinterpret_cast<const uint8_t*>(source.samples.data());
  bytes.insert(bytes.end(), p, p + source.samples.size() * 4);
  test::WriteBytes(dir.File("f.wav"), bytes);
  Pcm pcm = DecodeAll(dir.File("f.wav"));
  EXPECT_EQ(pcm.samples, source.samples);

  // Keeps the first 20 bytes, up to and including the format size, then puts in a 40-byte format
  // in place of the 16-byte one and appends the unchanged data chunk from offset 36. The size
  // field must equal the length of the array below.
  std::vector<uint8_t> ext(bytes.begin(), bytes.begin() + 20);
  Put32(ext, 16, 40);
  const uint8_t fmt[40] = {0xFE, 0xFF, 2,    0, 0x44, 0xAC, 0, 0,    0x20, 0x62, 0x05, 0,   8, 0,
                           32,   0,    22,   0, 32,   0,    3, 0,    0,    0,    3,    0,   0, 0,
                           0,    0,    0x10, 0, 0x80, 0,    0, 0xAA, 0,    0x38, 0x9B, 0x71};
  ext.insert(ext.end(), fmt, fmt + 40);
  ext.insert(ext.end(), bytes.begin() + 36, bytes.end());
  test::WriteBytes(dir.File("e.wav"), ext);
  pcm = DecodeAll(dir.File("e.wav"));
  EXPECT_EQ(pcm.samples, source.samples);
}

TEST(WavDecoder, OpenTwiceAndDuration) {
  TempDir dir;
  test::WriteWav(dir.File("s.wav"), test::MakeSines(44100, 44100, {440, 660}), 16);
  CDecWav dec(dir.File("s.wav").c_str());
  // Asked before Open, so the duration has to come from the header without the caller opening the
  // file. 44100 frames at 44100 Hz are 1000 ms.
  EXPECT_EQ(dec.GetDuration(), 1000);
  ASSERT_TRUE(dec.Open());
  const long nPos = std::ftell(dec.m_pFile);
  // A second Open must succeed without moving the read position, or decoding would start at the
  // wrong place.
  EXPECT_TRUE(dec.Open());
  EXPECT_EQ(std::ftell(dec.m_pFile), nPos);
  // The total counts single values, not frames: 44100 frames of 2 channels give 88200.
  EXPECT_EQ(dec.m_nTotalSamples, 88200);

  // GetDuration has no failure result of its own: it answers 0 and leaves the reason in the last
  // error.
  CDecWav missing(dir.File("none.wav").c_str());
  EXPECT_EQ(missing.GetDuration(), 0);
  EXPECT_EQ(GetLastErrorDesc(), "Cannot access input file.");
  CDecWav noPath(nullptr);
  EXPECT_FALSE(noPath.Open());
  EXPECT_EQ(GetLastErrorCode(), EError::kInputFile);

  test::WriteBytes(dir.File("bad.wav"), {'R', 'I', 'F', 'F'});
  CDecWav bad(dir.File("bad.wav").c_str());
  EXPECT_EQ(bad.GetDuration(), 0);
  EXPECT_EQ(GetLastErrorCode(), EError::kInvalidHeader);
  // A failed GetDuration must not make a later Open succeed or report a different reason.
  EXPECT_FALSE(bad.Open());
  EXPECT_EQ(GetLastErrorCode(), EError::kInvalidHeader);
}

// Runs a test source into the WAV encoder and returns the file's bytes.
std::vector<uint8_t> Encode(const TempDir& dir, const Pcm& pcm, WavSettings settings,
                            std::vector<int> chunks = {}) {
  // EXPECT is used because gtest's ASSERT macros need a function that returns void. After a failed
  // Open the run goes on and the caller's own checks fail as well.
  auto* pEnc = new CEncWav(dir.File("out.wav").c_str());
  EXPECT_TRUE(pEnc->Open(settings));
  auto* pSource = new test::CTestSource(pcm, std::move(chunks));
  test::TestSystem system;
  system.Connect(pSource, pEnc, pcm.nChannels);
  system.RunBlocks({pSource, pEnc});
  EXPECT_FALSE(pEnc->HasWriteError());
  // Read while the system and encoder still exist, so the sizes must be in the header and the data
  // flushed by the time RunBlocks returns, not at destruction.
  return test::ReadBytes(dir.File("out.wav"));
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // Bytes are promoted to int, where a top byte of 0x80 or more shifted by 24 would not fit; that
  // one is made unsigned first.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(WavEncoder, HeaderAndSizes) {
  TempDir dir;
  const std::vector<uint8_t> b =
      Encode(dir, test::MakeSines(22050, 1000, {440}), WavSettings{22050, 1, 16});
  // 1000 mono frames of 2 bytes give 2000 data bytes. The RIFF size is the file's 2044 bytes less
  // the 8 of its own id and size field, so 2036.
  ASSERT_EQ(b.size(), 44u + 2000u);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  EXPECT_EQ(Get32(b, 4), 2036u);
  EXPECT_EQ(Get32(b, 16), 16u);
  EXPECT_EQ(Get32(b, 24), 22050u);
  EXPECT_EQ(Get32(b, 28), 44100u);  // bytes per second
  EXPECT_EQ(b[32], 2);              // block align
  EXPECT_EQ(Get32(b, 40), 2000u);

  Pcm empty;
  empty.nChannels = 2;
  // Goes to the same path as the larger file above, so the 44 bytes also show that Open truncates
  // what was there.
  const std::vector<uint8_t> e = Encode(dir, empty, WavSettings{44100, 2, 16});
  ASSERT_EQ(e.size(), 44u);
  // Still a valid WAV file: the RIFF size counts the 36 header bytes after its own field.
  EXPECT_EQ(Get32(e, 4), 36u);
  EXPECT_EQ(Get32(e, 40), 0u);
}

// A pipe cannot take the sizes back at the end: its one header leaves them open (all ones), as
// streamed WAV has them, and nothing follows the samples.
TEST(WavEncoder, APipeGetsOneHeaderWithOpenSizes) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  {
    // Opening the path gives the encoder a descriptor of its own for the write end. All 2044 bytes
    // are written before anyone reads, so the clip must stay smaller than the pipe's buffer or the
    // write would block forever.
    auto* pEnc = new CEncWav(("/proc/self/fd/" + std::to_string(fds[1])).c_str());
    WavSettings settings{22050, 1, 16};
    ASSERT_TRUE(pEnc->Open(settings));
    auto* pSource = new test::CTestSource(test::MakeSines(22050, 1000, {440}));
    test::TestSystem system;
    system.Connect(pSource, pEnc, 1);
    system.RunBlocks({pSource, pEnc});
    EXPECT_FALSE(pEnc->HasWriteError());
  }
  // The reader sees the end only when no write descriptor is left: the encoder's goes with the
  // scope above, this one here. Without the close the read loop would hang.
  close(fds[1]);
  std::vector<uint8_t> b;
  uint8_t chunk[4096];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) b.insert(b.end(), chunk, chunk + n);
  close(fds[0]);
  ASSERT_EQ(b.size(), 44u + 2000u);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  EXPECT_EQ(Get32(b, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Get32(b, 24), 22050u);
  EXPECT_EQ(Get32(b, 40), 0xFFFFFFFFu);
}

TEST(WavEncoder, ClipsAndRoundsHalvesUp) {
  TempDir dir;
  Pcm pcm;
  pcm.nChannels = 2;  // also checks that left precedes right in every frame
  // Three interleaved frames. At a scale of 32768, 0.99999 becomes 32767.67, which rounds to 32768
  // and must be held at 32767 rather than wrap to -32768.
  pcm.samples = {1.0f, 0.99999f, -1.0f, 1.5f, 0.0f, -2.0f};
  std::vector<uint8_t> b = Encode(dir, pcm, WavSettings{44100, 2, 16});
  ASSERT_EQ(b.size(), 44u + 12u);
  const int16_t expected16[] = {32767, 32767, -32768, 32767, 0, -32768};
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(static_cast<int16_t>(b[44 + 2 * i] | (b[45 + 2 * i] << 8)), expected16[i]) << i;

  // 8-bit output is unsigned around 128: 0.5 gives 64 + 128 = 192, and 1.0 gives 256, held at 255.
  pcm.samples = {0.0f, -1.0f, 1.0f, 0.5f};
  b = Encode(dir, pcm, WavSettings{44100, 2, 8});
  ASSERT_EQ(b.size(), 48u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()),
            (std::vector<uint8_t>{128, 0, 255, 192}));
}

TEST(WavEncoder, DeepDepthsRoundTripAndOddDepthsAreRefused) {
  for (int16_t nBits : {int16_t{24}, int16_t{32}}) {
    SCOPED_TRACE(nBits);
    TempDir dir;
    const Pcm source = test::MakeSines(48000, 5000, {300, 5000}, 0.9f);
    // The uneven chunk sizes are meant to hit block borders at odd places; a sample lost or
    // repeated there would ruin the ratio below.
    Encode(dir, source, WavSettings{48000, 2, nBits}, {1000, 37, 4096});
    const Pcm back = test::ReadWav(dir.File("out.wav"));
    ASSERT_EQ(back.samples.size(), source.samples.size());
    // 120 dB allows an error of about one millionth of the signal's amplitude, 140 dB a tenth of
    // that.
    EXPECT_GT(test::SnrDb(source, back), nBits == 24 ? 120.0 : 140.0);
  }
  TempDir dir;
  // Neither a zero depth nor a part of a byte is accepted, and 64 is a whole number of bytes but
  // still refused.
  for (int16_t nBits : {int16_t{0}, int16_t{12}, int16_t{20}, int16_t{64}}) {
    CEncWav enc(dir.File("x.wav").c_str());
    WavSettings settings{44100, 2, nBits};
    EXPECT_FALSE(enc.Open(settings));
    EXPECT_EQ(GetLastErrorCode(), EError::kEncodingParameters) << nBits;
  }
  // The directory outlives all the attempts above, so this shows that the settings are checked
  // before the output file is created.
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.wav")));
}

TEST(WavEncoder, OutputErrors) {
  WavSettings settings{44100, 2, 16};
  CEncWav noPath(nullptr);
  EXPECT_FALSE(noPath.Open(settings));
  EXPECT_EQ(GetLastErrorCode(), EError::kOutputFile);
  CEncWav badDir("/nonexistent-folder/out.wav");
  EXPECT_FALSE(badDir.Open(settings));
  EXPECT_EQ(GetLastErrorDesc(), "Cannot access output file.");

  // A full disk: every write fails, and the encoder says so instead of pretending.
  auto* pEnc = new CEncWav("/dev/full");
  // Opening /dev/full works like any device; it is writing that fails with ENOSPC. The error
  // therefore has to surface during the run, which must still come to an end.
  ASSERT_TRUE(pEnc->Open(settings));
  auto* pSource = new test::CTestSource(test::MakeSines(44100, 20000, {440, 660}));
  test::TestSystem system;
  system.Connect(pSource, pEnc, 2);
  system.RunBlocks({pSource, pEnc});
  EXPECT_TRUE(pEnc->HasWriteError());
  EXPECT_EQ(GetLastErrorCode(), EError::kWrite);
  EXPECT_EQ(GetLastErrorDesc(), "Write error.\ncannot write '/dev/full': No space left on device");
}

// A float has 24 significant bits, so every integer sample of up to 24 bits survives the scaling
// by a power of two and back. 32-bit samples would not, so they are absent here.
TEST(WavCopy, CopyIsBitExactUpTo24Bits) {
  for (int nChannels : {1, 2}) {
    for (int16_t nBits : {int16_t{8}, int16_t{16}, int16_t{24}}) {
      SCOPED_TRACE(testing::Message() << nChannels << " channels, " << nBits << " bits");
      TempDir dir;
      test::WriteWav(dir.File("in.wav"), test::MakeMusic(44100, 30000, nChannels), nBits);
      {
        auto* pDec = new CDecWav(dir.File("in.wav").c_str());
        ASSERT_TRUE(pDec->Open());
        auto* pEnc = new CEncWav(dir.File("out.wav").c_str());
        WavSettings settings{44100, static_cast<int16_t>(nChannels), nBits};
        ASSERT_TRUE(pEnc->Open(settings));
        test::TestSystem system;
        system.Connect(pDec, pEnc, nChannels);
        system.RunBlocks({pDec, pEnc});
        EXPECT_EQ(system.m_nState, STATE_FINISHED);
      }  // the system closes both files
      // Compares whole files, headers included, and so must come after the inner scope has closed
      // the output.
      EXPECT_EQ(test::ReadBytes(dir.File("out.wav")), test::ReadBytes(dir.File("in.wav")));
    }
  }
}

}  // namespace
}  // namespace zdx
