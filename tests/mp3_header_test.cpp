// Output format and length estimate of MP3 input, over small generated files that hold little
// more than one frame header (zeros never look like a header).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "decoders/dec_mp3_mad.h"
#include "jobs/input_formats.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

using test::TempDir;

constexpr uint32_t kMpeg1L3_128k_44100_Stereo = 0xFFFB9000;
constexpr uint32_t kMpeg1L3_128k_44100_Mono = 0xFFFB90C0;
constexpr uint32_t kMpeg1L3_128k_48000_Stereo = 0xFFFB9400;
constexpr uint32_t kMpeg2L3_64k_22050_Mono = 0xFFF380C0;
constexpr uint32_t kMpeg25L3_8k_11025_Mono = 0xFFE310C0;
constexpr uint32_t kMpeg25L3_8k_8000_Stereo = 0xFFE31800;

constexpr int64_t kNoXing = -2;
constexpr int64_t kXingWithoutCount = -3;

void PutBe32(std::vector<uint8_t>& bytes, size_t nAt, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes[nAt + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// An ID3v2.3 tag of nBody bytes (sizes are 7-bit "sync-safe" digits).
std::vector<uint8_t> Id3Tag(uint32_t nBody) {
  std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0};
  for (int nShift = 21; nShift >= 0; nShift -= 7)
    tag.push_back(static_cast<uint8_t>(nBody >> nShift & 0x7F));
  tag.resize(10 + nBody, 0);
  return tag;
}

// nSize bytes: optional prefix, then a header word at nHeaderAt, an optional "Xing" tag after the
// side information, zeros elsewhere.
std::vector<uint8_t> HeaderFile(size_t nSize, uint32_t nHeader, int64_t nXingFrames = kNoXing,
                                const std::vector<uint8_t>& prefix = {}, size_t nHeaderAt = 0) {
  std::vector<uint8_t> bytes(nSize, 0);
  std::copy(prefix.begin(), prefix.end(), bytes.begin());
  if (nHeaderAt == 0) nHeaderAt = prefix.size();
  PutBe32(bytes, nHeaderAt, nHeader);
  if (nXingFrames != kNoXing) {
    const bool bMono = (nHeader >> 6 & 3) == 3, bMpeg1 = (nHeader >> 19 & 3) == 3;
    const size_t nAt = nHeaderAt + 4 + (bMpeg1 ? (bMono ? 17 : 32) : (bMono ? 9 : 17));
    bytes[nAt] = 'X', bytes[nAt + 1] = 'i', bytes[nAt + 2] = 'n', bytes[nAt + 3] = 'g';
    if (nXingFrames != kXingWithoutCount) {
      bytes[nAt + 7] = 0x0F;  // frames, bytes, table and quality present
      PutBe32(bytes, nAt + 8, static_cast<uint32_t>(nXingFrames));
    } else {
      bytes[nAt + 7] = 0x0E;
    }
  }
  return bytes;
}

TEST(Mp3Header, FormatAndDurationTable) {
  // A tag of 2000 bytes whose body holds a 48 kHz stereo header; the audio is 22050 Hz mono.
  std::vector<uint8_t> tag = Id3Tag(2000);
  PutBe32(tag, 110, kMpeg1L3_128k_48000_Stereo);

  // Without a usable count the frames are walked; where the chain breaks (here: zeros after the
  // one header), the rest counts at the bytes per frame of the walked frames.
  const struct {
    const char* pszName;
    std::vector<uint8_t> bytes;
    int nRate, nChannels, nDurationMs;
  } cases[] = {
      // 1 + round(999583 / 417) frames of 1152 samples.
      {"1000000 bytes at 128 kbit/s", HeaderFile(1000000, kMpeg1L3_128k_44100_Stereo), 44100, 2,
       62641},
      {"Xing, 1000 frames", HeaderFile(417960, kMpeg1L3_128k_44100_Stereo, 1000), 44100, 2, 26122},
      // The tag sits after 17 bytes of side information in mono.
      {"Xing, mono", HeaderFile(417960, kMpeg1L3_128k_44100_Mono, 1000), 44100, 1, 26122},
      // MPEG-2 Layer III frames hold 576 samples: 1000 of them at 22050 Hz.
      {"Xing, MPEG-2 mono", HeaderFile(208980, kMpeg2L3_64k_22050_Mono, 1000), 22050, 1, 26122},
      {"MPEG-2.5 rate index 0", HeaderFile(10000, kMpeg25L3_8k_11025_Mono), 11025, 1, 10031},
      {"MPEG-2.5 rate index 2", HeaderFile(4000, kMpeg25L3_8k_8000_Stereo), 8000, 2, 4032},
      // Counts the file cannot hold are no counts: 1 + round(99583 / 417) frames.
      {"Xing count 0", HeaderFile(100000, kMpeg1L3_128k_44100_Stereo, 0), 44100, 2, 6243},
      {"Xing count -1", HeaderFile(100000, kMpeg1L3_128k_44100_Stereo, 0xFFFFFFFF), 44100, 2, 6243},
      {"Xing without count", HeaderFile(100000, kMpeg1L3_128k_44100_Stereo, kXingWithoutCount),
       44100, 2, 6243},
      {"Xing count beyond the bytes", HeaderFile(100000, kMpeg1L3_128k_44100_Stereo, 0x7FFFFFFF),
       44100, 2, 6243},
      // The search reads in blocks; a header across a block boundary is still found, and the
      // zeros before it are no audio: 1 + round(34082 / 384) frames.
      {"header across a scan block",
       HeaderFile(100000, kMpeg1L3_128k_48000_Stereo, kNoXing, {}, 65534), 48000, 2, 2160},
      // The tag decides nothing, and its bytes leave the length.
      {"ID3v2 tag with a header inside",
       HeaderFile(2010 + 80000, kMpeg2L3_64k_22050_Mono, kNoXing, tag), 22050, 1, 10057},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string strPath = dir.File("case.mp3");
    test::WriteBytes(strPath, c.bytes);
    CDecMp3Mad decoder(strPath.c_str());
    ASSERT_TRUE(decoder.Open());
    EXPECT_EQ(GetLastErrorCode(), EError::kOk);
    EXPECT_EQ(static_cast<int>(decoder.m_wfx.nSamplesPerSec), c.nRate);
    EXPECT_EQ(decoder.m_wfx.nChannels, c.nChannels);
    EXPECT_EQ(decoder.m_wfx.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(decoder.m_wfx.wBitsPerSample, 16);
    EXPECT_EQ(decoder.m_wfx.nBlockAlign, 2 * c.nChannels);
    EXPECT_EQ(decoder.m_wfx.nAvgBytesPerSec, static_cast<uint32_t>(2 * c.nChannels * c.nRate));
    EXPECT_EQ(decoder.GetDuration(), c.nDurationMs);
    EXPECT_EQ(decoder.m_nFileSize, static_cast<int64_t>(c.bytes.size()));
  }
}

TEST(Mp3Header, FilesWithoutAUsableHeaderFailWithInvalidHeader) {
  std::vector<uint8_t> shortTail(40, 0);  // a header with only 8 bytes behind its side information
  PutBe32(shortTail, 0, kMpeg1L3_128k_44100_Stereo);
  // A tag that claims more than the file holds hides everything, the header inside it included.
  std::vector<uint8_t> hugeTag = Id3Tag(50);
  hugeTag[6] = 0x7F;
  PutBe32(hugeTag, 20, kMpeg1L3_128k_44100_Stereo);
  hugeTag.resize(5000, 0);

  const struct {
    const char* pszName;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"three bytes", {0xFF, 0xFB, 0x90}},
      {"zeros", std::vector<uint8_t>(70000, 0)},
      {"too short after the header", shortTail},
      {"tag larger than the file", hugeTag},
      {"sync missing a bit", HeaderFile(1000, 0xFFDB9000)},
      {"reserved version", HeaderFile(1000, 0xFFEB9000)},
      {"reserved layer", HeaderFile(1000, 0xFFF99000)},
      {"free bit rate", HeaderFile(1000, 0xFFFB0000)},
      {"bad bit rate", HeaderFile(1000, 0xFFFBF000)},
      {"reserved sampling rate", HeaderFile(1000, 0xFFFB9C00)},
      {"reserved emphasis", HeaderFile(1000, 0xFFFB9002)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string strPath = dir.File("bad.mp3");
    test::WriteBytes(strPath, c.bytes);
    CDecMp3Mad decoder(strPath.c_str());
    EXPECT_FALSE(decoder.Open());
    EXPECT_EQ(GetLastErrorCode(), EError::kInvalidHeader);
    EXPECT_EQ(decoder.GetDuration(), 0);
    // A later Open answers from the first attempt.
    EXPECT_FALSE(decoder.Open());
    EXPECT_EQ(GetLastErrorCode(), EError::kInvalidHeader);
  }
}

TEST(Mp3Header, MissingFileIsAnInputFileErrorAndTheFactoryPicksTheDecoder) {
  TempDir dir;
  CDecMp3Mad missing(dir.File("absent.mp3").c_str());
  EXPECT_FALSE(missing.Open());
  EXPECT_EQ(GetLastErrorCode(), EError::kInputFile);
  CDecMp3Mad unnamed(nullptr);
  EXPECT_FALSE(unnamed.Open());
  EXPECT_EQ(GetLastErrorCode(), EError::kInputFile);

  std::unique_ptr<CDecoder> pDecoder(CreateDecoder("song.Mp3"));
  EXPECT_NE(dynamic_cast<CDecMp3Mad*>(pDecoder.get()), nullptr);
}

}  // namespace
}  // namespace zdx
