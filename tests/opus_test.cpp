/*
 * Encodes generated sound to Opus files, decodes them again and compares length, alignment and
 * signal-to-noise ratio with the input. EncodeOpus drives the encoder block directly and assumes
 * 48 kHz input, while the conversion tests go through the control and the command line program,
 * where other rates are resampled first. Some tests patch, chain or cut the encoded bytes before
 * decoding, and ffmpeg or opusenc serve as outside references where they are installed. Tests
 * share no files, since each works in temporary folders of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "decoders/dec_opus.h"
#include "encoders/enc_opus.h"
#include "formats/sniff.h"
#include "jobs/input_formats.h"
#include "tests/support/blocks.h"
#include "tests/support/damage.h"
#include "tests/support/ogg_pages.h"
#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"

namespace zdx {
namespace {

// Whether the format table's recogniser takes the bytes as this format.
bool LooksLikeOpus(const std::vector<uint8_t>& bytes) {
  // Any answer other than kNo counts as recognised, so this helper does not tell a firm match from
  // a weaker one.
  return SniffOggOpus(SniffHeadOfBytes(bytes)) != ESniffMatch::kNo;
}

using test::OggPage;
using test::ParsePages;
using test::Pcm;
using test::SetCrc;
using test::TempDir;

// The macro must expand to a string literal, because it is joined to the path at compile time. The
// conversion tests paste the result unquoted into shell commands, so it has to be a single shell
// word.
const std::string kProgram = ZDX_BINARY_DIR "/bin/zendrafix";

// False means that Open refused the settings or the path; the reason is then in the last error
// code. The sample rate of pcm is not passed on, so callers supply 48000 Hz material themselves.
// nBitrate is in kbit/s.
bool EncodeOpus(const Pcm& pcm, const std::string& strPath, int32_t nBitrate, bool bVBR = true,
                std::vector<int> sourceChunks = {}) {
  auto pEncoder = std::make_unique<CEncOpus>(strPath.c_str());
  const OpusSettings settings{static_cast<int16_t>(pcm.nChannels), nBitrate,
                              bVBR ? uint8_t{1} : uint8_t{0}};
  // On refusal the unique_ptr still owns the encoder and frees it. Past this point release() gives
  // it up, so it must not be freed here again.
  if (!pEncoder->Open(settings)) return false;
  test::EncodeWith(pEncoder.release(), pcm, std::move(sourceChunks));
  return true;
}

// Takes all interleaved samples together, whatever their channel, so it suits ratios between files
// of one layout. Samples 0.6 and -0.8 give sqrt((0.36 + 0.64) / 2), about 0.707. Empty input gives
// 0 instead of dividing by zero.
double Rms(const Pcm& pcm) {
  double f = 0.0;
  for (const float x : pcm.samples) f += static_cast<double>(x) * x;
  return pcm.samples.empty() ? 0.0 : std::sqrt(f / static_cast<double>(pcm.samples.size()));
}

// The pages of an Ogg file, each from "OggS" to its end.
TEST(OpusRoundTrip, KeepsExactLengthAndSound) {
  // 144001 frames is one more than three seconds, so the last packet carries a single real frame
  // and the decoder has to trim the rest. 700 frames last under 15 ms. A fMinSnr of 0 turns off
  // the waveform checks but keeps those on length and format.
  const struct {
    const char* pszName;
    Pcm pcm;
    int32_t nBitrate;
    bool bVBR;
    std::vector<int> sourceChunks, sinkChunks;
    double fMinSnr;
  } cases[] = {
      {"stereo music 96", test::MakeMusic(48000, 144001, 2), 96, true, {}, {}, 15.0},
      {"mono sine 64, odd chunks",
       test::MakeSines(48000, 50000, {440.0}),
       64,
       true,
       {1000, 37},
       {512, 3},
       20.0},
      {"stereo tones CBR 128",
       test::MakeSines(48000, 96000, {440.0, 1000.0}),
       128,
       false,
       {4096},
       {},
       20.0},
      {"shorter than a packet",
       test::MakeSines(48000, 700, {440.0, 1000.0}),
       96,
       true,
       {},
       {},
       0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    TempDir dir;
    const std::string strPath = dir.File("out.opus");
    ASSERT_TRUE(EncodeOpus(c.pcm, strPath, c.nBitrate, c.bVBR, c.sourceChunks));
    const Pcm decoded = test::DecodeFile(strPath, c.sinkChunks);
    EXPECT_EQ(decoded.nChannels, c.pcm.nChannels);
    EXPECT_EQ(decoded.nRate, 48000);
    EXPECT_EQ(decoded.Frames(), c.pcm.Frames());
    if (c.fMinSnr > 0.0) {
      // The pre-skip is honoured: nothing is shifted.
      EXPECT_EQ(test::BestOffset(c.pcm, decoded, 2000), 0);
      const double fSnr = test::SnrDb(c.pcm, decoded);
      EXPECT_GT(fSnr, c.fMinSnr);
    }
    CDecOpus duration(strPath.c_str());
    // Integer division rounds down, and the decoder must round the same way: 700 frames are 14.58
    // ms and count as 14, 50000 frames are 1041.67 ms and count as 1041.
    EXPECT_EQ(duration.GetDuration(), static_cast<int32_t>(c.pcm.Frames() * 1000 / 48000));

    // An empty result skips this cross-check instead of failing it, so the test does not depend on
    // ffmpeg.
    const Pcm theirs = test::FfmpegDecode(strPath, dir);
    if (!theirs.samples.empty()) {
      EXPECT_EQ(theirs.Frames(), c.pcm.Frames());
    }
  }
}

TEST(OpusEncoder, BitRateSetsTheSizeAndSameInputGivesSameFile) {
  TempDir dir;
  const Pcm pcm = test::MakeMusic(48000, 480000, 2);
  std::vector<size_t> sizes;
  // Constant rate is used because variable rate sizes depend on the sound. The allowance is 15
  // percent plus a flat 4000 bytes, which leaves room for headers and page overhead at low rates:
  // at 128 kbit/s that is 160000 bytes, give or take 28000.
  for (const int32_t nBitrate : {kOpusMinBitrate, 32, 128, kOpusMaxBitrate}) {
    const std::string strPath = dir.File(std::to_string(nBitrate) + ".opus");
    ASSERT_TRUE(EncodeOpus(pcm, strPath, nBitrate, false));
    sizes.push_back(test::ReadBytes(strPath).size());
    // Ten seconds at a constant rate: the file is about rate * 10 / 8 bytes.
    EXPECT_NEAR(static_cast<double>(sizes.back()), nBitrate * 1250.0,
                nBitrate * 1250.0 * 0.15 + 4000)
        << nBitrate;
  }
  // Relies on the rates above being listed in ascending order.
  for (size_t i = 1; i < sizes.size(); ++i) EXPECT_LT(sizes[i - 1], sizes[i]);
  // Repeats the 32 kbit/s run with the same settings. A random stream serial number or a time
  // stamp in the headers would break the byte-for-byte match.
  ASSERT_TRUE(EncodeOpus(pcm, dir.File("again.opus"), 32, false));
  EXPECT_EQ(test::ReadBytes(dir.File("again.opus")), test::ReadBytes(dir.File("32.opus")));
}

TEST(OpusEncoder, OpenRefusesWhatOpusCannotCode) {
  TempDir dir;
  // 5 and 511 lie one step outside the 6 to 510 kbit/s range of Opus. The missing folder comes
  // with valid settings, so the refusal there can come only from the file.
  const struct {
    const char* pszName;
    std::string strPath;
    OpusSettings settings;
    EError code;
  } cases[] = {
      {"5 kbit/s", dir.File("5.opus"), {2, 5, 1}, EError::kEncodingParameters},
      {"511 kbit/s", dir.File("511.opus"), {2, 511, 1}, EError::kEncodingParameters},
      {"3 channels", dir.File("c3.opus"), {3, 96, 1}, EError::kEncodingParameters},
      {"no channels", dir.File("c0.opus"), {0, 96, 1}, EError::kEncodingParameters},
      {"no folder", dir.File("missing/out.opus"), {2, 96, 1}, EError::kOutputFile},
  };
  for (const auto& c : cases) {
    CEncOpus encoder(c.strPath.c_str());
    EXPECT_FALSE(encoder.Open(c.settings)) << c.pszName;
    EXPECT_EQ(GetLastErrorCode(), c.code) << c.pszName;
  }
  // Writes to /dev/full fail with a disk full error, but buffering decides whether that shows in
  // Open or later during the run. Both branches therefore demand the same write error.
  auto pEncoder = std::make_unique<CEncOpus>("/dev/full");
  // release() empties the unique_ptr below, so this plain pointer is what lets the test query the
  // encoder after the run.
  CEncOpus* pRaw = pEncoder.get();
  const OpusSettings settings{2, 96, 1};
  if (pEncoder->Open(settings)) {
    auto* pSource = new test::CTestSource(test::MakeMusic(48000, 96000, 2));
    test::TestSystem system;
    system.Connect(pSource, pRaw, 2);
    system.RunBlocks({pSource, pEncoder.release()});
    EXPECT_TRUE(pRaw->HasWriteError());  // the system owns the encoder until here
  } else {
    EXPECT_TRUE(pRaw->HasWriteError());
  }
  // Read after the block system has gone out of scope, so tearing down the blocks must not clear
  // or replace the error code.
  EXPECT_EQ(GetLastErrorCode(), EError::kWrite);
}

// Files of opusenc and ffmpeg, from several rates, against ffmpeg's decode of the same file.
TEST(OpusFiles, OtherEncodersFilesDecodeLikeFfmpegDecodesThem) {
  if (!test::HaveProgram("opusenc") || !test::HaveProgram("ffmpeg")) GTEST_SKIP();
  const struct {
    const char* pszName;
    Pcm pcm;
    std::string strEncode;  // IN and OUT stand for the paths
  } cases[] = {
      {"opusenc 44100 stereo", test::MakeMusic(44100, 88200, 2),
       "opusenc --quiet --bitrate 96 IN OUT"},
      {"opusenc 8000 mono", test::MakeSines(8000, 12345, {300.0}),
       "opusenc --quiet --bitrate 24 IN OUT"},
      {"opusenc 48000 hard CBR", test::MakeMusic(48000, 50000, 2),
       "opusenc --quiet --hard-cbr --bitrate 64 IN OUT"},
      {"ffmpeg libopus", test::MakeMusic(48000, 77777, 2),
       "ffmpeg -v error -nostdin -y -i IN -c:a libopus -b:a 96k OUT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    TempDir dir;
    test::WriteWav(dir.File("in.wav"), c.pcm, 16);
    const std::string strOut = dir.File("out.opus");
    std::string strCommand = c.strEncode;
    // The search is case-sensitive and takes the first match, so a template must not hold an
    // earlier upper-case IN or OUT. The quotes keep each path one shell argument.
    strCommand.replace(strCommand.find("IN"), 2, "'" + dir.File("in.wav") + "'");
    strCommand.replace(strCommand.find("OUT"), 3, "'" + strOut + "'");
    ASSERT_EQ(test::RunCommand(strCommand + " 2>&1"), 0) << strCommand;

    const std::vector<uint8_t> bytes = test::ReadBytes(strOut);
    EXPECT_TRUE(LooksLikeOpus(bytes));
    const Pcm ours = test::DecodeFile(strOut);
    const Pcm theirs = test::FfmpegDecode(strOut, dir);
    ASSERT_FALSE(theirs.samples.empty());
    EXPECT_EQ(ours.Frames(), theirs.Frames());
    EXPECT_EQ(ours.nChannels, theirs.nChannels);
    // Alignment is checked first because the ratio below compares sample by sample, and a small
    // shift alone would ruin it.
    EXPECT_EQ(test::BestOffset(theirs, ours, 1000), 0);
    // Far stricter than the round trip limits: both sides decode the same packets, so coding loss
    // cancels out and only decoder differences remain.
    EXPECT_GT(test::SnrDb(theirs, ours), 40.0);
    // The encoders kept the length of the source, at 48 kHz.
    const double fExpected = static_cast<double>(c.pcm.Frames()) * 48000.0 / c.pcm.nRate;
    EXPECT_NEAR(static_cast<double>(ours.Frames()), fExpected, 2.0);
  }
}

TEST(OpusDecoder, AppliesTheHeadersOutputGain) {
  TempDir dir;
  const Pcm pcm = test::MakeSines(48000, 48000, {440.0, 660.0}, 0.2f);
  ASSERT_TRUE(EncodeOpus(pcm, dir.File("plain.opus"), 128));
  std::vector<uint8_t> bytes = test::ReadBytes(dir.File("plain.opus"));
  const std::vector<OggPage> pages = ParsePages(bytes);
  ASSERT_FALSE(pages.empty());
  // OpusHead: magic (8), version, channels, pre-skip (2), input rate (4), then the gain in Q7.8 dB.
  const size_t nGain = pages[0].nBody + 16;
  ASSERT_EQ(std::memcmp(&bytes[pages[0].nBody], "OpusHead", 8), 0);
  // A factor of two is 6.0206 dB, which times 256 rounds to 1541, or 0x0605. The field is
  // little-endian, so 0x05 is stored first and 0x06 second.
  const int16_t nSixDb = static_cast<int16_t>(std::lround(20.0 * std::log10(2.0) * 256.0));
  bytes[nGain] = static_cast<uint8_t>(nSixDb & 0xff);
  bytes[nGain + 1] = static_cast<uint8_t>(nSixDb >> 8);
  // The page checksum covers the patched bytes, and Ogg readers drop a page whose checksum does
  // not match, so it must be renewed after the edit and before the file is written.
  SetCrc(bytes, pages[0]);
  test::WriteBytes(dir.File("louder.opus"), bytes);

  const Pcm plain = test::DecodeFile(dir.File("plain.opus"));
  const Pcm louder = test::DecodeFile(dir.File("louder.opus"));
  ASSERT_EQ(louder.Frames(), plain.Frames());
  EXPECT_NEAR(Rms(louder) / Rms(plain), 2.0, 0.01);
}

// Links play one after the other, each trimmed to its own length, in the first link's layout.
TEST(OpusDecoder, ChainedStreamsKeepEveryLinksLength) {
  // Neither length is a multiple of a 20 ms packet of 960 frames: 48123 leaves 123 over and 30007
  // leaves 247. Each link therefore ends inside a packet, and an untrimmed one would make the
  // total differ from 78130.
  const Pcm stereo = test::MakeSines(48000, 48123, {440.0, 1000.0});
  const Pcm mono = test::MakeSines(48000, 30007, {660.0});
  const struct {
    const char* pszName;
    const Pcm& first;
    const Pcm& second;
  } cases[] = {{"stereo then mono", stereo, mono}, {"mono then stereo", mono, stereo}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    TempDir dir;
    ASSERT_TRUE(EncodeOpus(c.first, dir.File("1.opus"), 96));
    ASSERT_TRUE(EncodeOpus(c.second, dir.File("2.opus"), 96));
    test::ChainOggFiles(dir.File("1.opus"), dir.File("2.opus"), dir.File("chained.opus"));

    CDecOpus duration(dir.File("chained.opus").c_str());
    // The test does not call Open on this object; it asks for the duration first and drops the
    // result. Frames are compared because milliseconds would hide a small trimming error.
    duration.GetDuration();
    EXPECT_EQ(duration.TotalFrames(), static_cast<int64_t>(c.first.Frames() + c.second.Frames()));
    const Pcm decoded = test::DecodeFile(dir.File("chained.opus"));
    ASSERT_EQ(decoded.nChannels, c.first.nChannels);
    ASSERT_EQ(decoded.Frames(), c.first.Frames() + c.second.Frames());
    // The second link, in the first link's layout.
    EXPECT_GT(test::SnrDb(test::InLayoutOf(c.second, c.first.nChannels, 48000),
                          test::TailFrom(decoded, c.first.Frames())),
              15.0);
  }
}

TEST(OpusDecoder, SeeksToTheRequestedSample) {
  TempDir dir;
  const Pcm pcm = test::MakeSines(48000, 480000, {440.0, 1000.0});
  ASSERT_TRUE(EncodeOpus(pcm, dir.File("a.opus"), 128));
  const Pcm whole = test::DecodeFile(dir.File("a.opus"));
  auto* pDecoder = new CDecOpus(dir.File("a.opus").c_str());
  ASSERT_TRUE(pDecoder->Open());
  // Frames count from 0, so 480000 is one past the last. The refused seek must leave the decoder
  // usable, since the next line seeks on the same object.
  EXPECT_FALSE(pDecoder->SeekToFrame(480000));
  // 250001 is 401 frames into a 960-frame packet, so landing on a packet boundary is not enough.
  ASSERT_TRUE(pDecoder->SeekToFrame(250001));
  // Decoding must carry on from the sought position without rewinding: 480000 - 250001 leaves
  // 229999 frames.
  const Pcm tail = test::DecodeWith(pDecoder);
  ASSERT_EQ(tail.Frames(), pcm.Frames() - 250001);
  Pcm wholeTail{2, 48000, {}};
  // Samples are interleaved, so a frame index is doubled to find its place in the stereo vector.
  wholeTail.samples.assign(whole.samples.begin() + 2 * 250001, whole.samples.end());
  // libopusfile starts decoding 80 ms before the target, so the samples come close to those of a
  // full decode (the decoder's state differs slightly at first).
  EXPECT_GT(test::SnrDb(wholeTail, tail), 30.0);
  EXPECT_EQ(test::BestOffset(wholeTail, tail, 1000), 0);
}

// The helper receives a factory, not a decoder, so it can create a CDecOpus for the path it is
// given. All damaged copies derive from one good encode held in memory.
TEST(OpusDecoder, DamagedFilesEndCleanlyNearWhatFfmpegRecovers) {
  TempDir dir;
  const Pcm pcm = test::MakeMusic(48000, 480000, 2);
  ASSERT_TRUE(EncodeOpus(pcm, dir.File("good.opus"), 96));
  const std::vector<uint8_t> good = test::ReadBytes(dir.File("good.opus"));
  // At least what ffmpeg recovers, less a few pages.
  test::ExpectRecoversAtLeastWhatFfmpegDoes(
      test::DamagedCopies(good, 300, 60), dir.File("damaged.opus"),
      [](const char* pszPath) { return new CDecOpus(pszPath); }, pcm.Frames(), 48000, dir);
}

TEST(OpusDecoder, RefusesWhatIsNotOpusAndRecognisesOpusByItsFirstBytes) {
  TempDir dir;
  test::WriteBytes(dir.File("text.opus"), std::vector<uint8_t>(5000, 'x'));
  test::WriteBytes(dir.File("empty.opus"), {});
  // none.opus is not created, so opening the file itself fails. The other two exist and open, and
  // fail only when no Opus header is found.
  const struct {
    std::string strPath;
    EError code;
  } cases[] = {{dir.File("none.opus"), EError::kInputFile},
               {dir.File("text.opus"), EError::kInvalidHeader},
               {dir.File("empty.opus"), EError::kInvalidHeader}};
  for (const auto& c : cases) {
    CDecOpus decoder(c.strPath.c_str());
    EXPECT_FALSE(decoder.Open()) << c.strPath;
    EXPECT_EQ(GetLastErrorCode(), c.code) << c.strPath;
    EXPECT_EQ(decoder.GetDuration(), 0);
  }

  ASSERT_TRUE(EncodeOpus(test::MakeSines(48000, 4800, {440.0}), dir.File("a.opus"), 64));
  const std::vector<uint8_t> opus = test::ReadBytes(dir.File("a.opus"));
  std::vector<uint8_t> notFirst = opus;
  notFirst[5] = 0;  // the page does not start a stream
  // 28 is the 27-byte page header plus one lacing value, and 19 is the size of OpusHead for mono
  // or stereo. One page is thus enough to recognise the format, while 28 + 5 stops after "OpusH".
  const struct {
    const char* pszName;
    std::vector<uint8_t> bytes;
    bool bOpus;
  } sniffs[] = {
      {"our file", opus, true},
      {"first page only", test::Truncated(opus, 28 + 19), true},
      {"cut inside the magic", test::Truncated(opus, 28 + 5), false},
      {"not a first page", notFirst, false},
      {"fLaC", {'f', 'L', 'a', 'C', 0, 0, 0, 34}, false},
      {"empty", {}, false},
  };
  for (const auto& c : sniffs) EXPECT_EQ(LooksLikeOpus(c.bytes), c.bOpus) << c.pszName;
}

// Opus is coded at 48 kHz: an input of n frames at another rate comes out as exactly
// round(n x 48000 / rate) frames, read back by our decoder and by ffmpeg's.
TEST(OpusConversions, LengthIsExactFromEveryRate) {
  TempDir dir;
  for (const int nRate : {8000, 11025, 22050, 44100, 48000, 96000}) {
    SCOPED_TRACE(nRate);
    // Odd lengths, so the rounding of the last frame shows.
    for (const size_t nFrames : {3 * static_cast<size_t>(nRate) + 1, size_t{1001}}) {
      const Pcm pcm = test::MakeSines(nRate, nFrames, {440.0, 1000.0});
      test::WriteWav(dir.File("in.wav"), pcm, 16);
      // Each pass reuses the same two file names, so -y lets the program replace the output of the
      // pass before.
      ASSERT_EQ(test::RunCommand(kProgram + " convert -q -y '" + dir.File("in.wav") + "' '" +
                                 dir.File("out.opus") + "' --bitrate 64 2>&1"),
                0);
      const auto nExpected =
          static_cast<size_t>(std::llround(static_cast<double>(nFrames) * 48000.0 / nRate));
      // No tolerance here: 1001 frames at 44100 Hz give 1089.52 and must come out as 1090, and at
      // 96000 Hz the exact half 500.5 rounds up to 501.
      EXPECT_EQ(test::DecodeFile(dir.File("out.opus")).Frames(), nExpected) << nFrames;
      const Pcm theirs = test::FfmpegDecode(dir.File("out.opus"), dir);
      if (!theirs.samples.empty()) {
        EXPECT_EQ(theirs.Frames(), nExpected) << nFrames;
      }
    }
  }
}

// The control and the command reach the format through its row alone; other rates are resampled.
TEST(OpusConversions, ThroughTheControlAndTheCommand) {
  TempDir dir;
  const Pcm pcm = test::MakeSines(44100, 88200, {440.0, 1000.0});
  test::WriteWav(dir.File("in.wav"), pcm, 16);
  {
    CQuillon quillon;
    quillon.SetInputFile(dir.File("in.wav"));
    quillon.SetOutputFile(dir.File("control.opus"));
    // True means that the conversion was accepted and started. The file may be read only after the
    // loop below has seen IsBusy turn false.
    ASSERT_TRUE(quillon.ConvertToOpus(2, 64, true)) << quillon.LastErrorDesc();
    while (quillon.IsBusy()) quillon.WaitMessages(-1);
    const Pcm decoded = test::DecodeFile(dir.File("control.opus"));
    EXPECT_EQ(decoded.nRate, 48000);
    EXPECT_NEAR(static_cast<double>(decoded.Frames()), 96000.0, 2.0);
    // 600 kbit/s is above the Opus limit, so the call itself must refuse, even on an object that
    // has just finished a good conversion.
    EXPECT_FALSE(quillon.ConvertToOpus(2, 600, true));
    EXPECT_EQ(quillon.LastErrorCode(), EError::kEncodingParameters);
  }
  ASSERT_EQ(test::RunCommand(kProgram + " convert -q '" + dir.File("in.wav") + "' '" +
                             dir.File("cli.opus") + "' --bitrate 48 --channels 1 2>&1"),
            0);
  CDecOpus cli(dir.File("cli.opus").c_str());
  ASSERT_TRUE(cli.Open());
  EXPECT_EQ(cli.m_wfx.nChannels, 1);
  // Uses the file the control made above, so the sound goes from 44100 to 48000 Hz and back before
  // it is compared with the source.
  ASSERT_EQ(test::RunCommand(kProgram + " convert -q '" + dir.File("control.opus") + "' '" +
                             dir.File("back.wav") + "' --rate 44100 2>&1"),
            0);
  const Pcm back = test::ReadWav(dir.File("back.wav"));
  EXPECT_NEAR(static_cast<double>(back.Frames()), static_cast<double>(pcm.Frames()), 4.0);
  // Two resamplings may shift the sound slightly, so the offset is measured, limited to 2 frames
  // either way and then passed to SnrDb to line the signals up.
  const long nOffset = test::BestOffset(pcm, back, 1000);
  EXPECT_LE(std::labs(nOffset), 2);
  EXPECT_GT(test::SnrDb(pcm, back, nOffset), 15.0);
}

}  // namespace
}  // namespace zdx
