#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "core/library_dir.h"
#include "core/pcm.h"
#include "encoders/enc_mmf.h"
#include "tests/support/blocks.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

namespace fs = std::filesystem;
using test::CTestSource;
using test::Pcm;
using test::TempDir;
using test::TestSystem;

// The trailing slash matters: file names are appended to this string directly.
const std::string kLibDir = std::string(ZDX_BINARY_DIR) + "/lib/zendrafix/plugins/";
const std::string kFake = std::string(ZDX_BINARY_DIR) + "/test-plugins/fake_wscma5.so";

// A converter directory assembled from the real and fake pieces.
// A copy, not a link: a converter stays loaded once used, and the loader takes another path to the
// same file for the module it already has.
void Place(const TempDir& dir, const std::string& strSource, const char* pszName) {
  // Without an overwrite option copy_file throws when the target exists, so a name can be placed
  // only once in a directory.
  fs::copy_file(strSource, dir.Path() / pszName);
}

// Opens an MMF encoder on strOut with the given converter directory, feeds it pcm and stops it.
// Answers the result of Open (the encoder is dropped when it fails).
bool EncodeMmf(const std::string& strOut, const std::string& strConverterDir, const Pcm& pcm,
               bool bAdpcm, std::string* pMessage = nullptr, bool* pWriteError = nullptr) {
  // Until Open succeeds the encoder belongs to this function, which is why only the failure path
  // deletes it. After that it is connected to the system and must not be deleted here.
  auto* pEncoder = new CEncMmf(strOut.c_str());
  pEncoder->m_strConverterDir = strConverterDir;
  // Messages are appended, so a second message would show up in the comparison instead of
  // replacing the first. The callback holds the caller's pointer, so that string has to outlive
  // the run.
  if (pMessage)
    pEncoder->m_onConverterMessage = [pMessage](const std::string& s) { *pMessage += s; };
  MmfSettings settings{pcm.nRate, static_cast<int16_t>(pcm.nChannels),
                       static_cast<int16_t>(bAdpcm)};
  if (!pEncoder->Open(settings)) {
    delete pEncoder;
    return false;
  }
  TestSystem system;
  auto* pSource = new CTestSource(pcm, {700, 4096});
  system.Connect(pSource, pEncoder, pcm.nChannels);
  system.RunBlocks({pSource, pEncoder});
  // Asked only after the blocks have run, when the output has been written or has failed, and
  // while the system is still in scope.
  if (pWriteError) *pWriteError = pEncoder->HasWriteError();
  return true;
}

// The scripted converter, reached through the same file the encoder loads.
class FakeConverter {
 public:
  explicit FakeConverter(const std::string& strPath) {
    // dlopen on a file that is already loaded returns the same module with one more reference.
    // What is scripted through this handle is thus what the encoder's own call meets, provided
    // both use the same file.
    m_hModule = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(m_hModule, nullptr) << dlerror();
  }
  ~FakeConverter() {
    // Gives back this object's reference only; a reference held by the encoder is not affected.
    if (m_hModule) dlclose(m_hModule);
  }
  // A copy would close the same handle a second time.
  FakeConverter(const FakeConverter&) = delete;
  FakeConverter& operator=(const FakeConverter&) = delete;

  // The answers are the return values of successive conversion calls: {-2, -2, 3000} covers three
  // of them. The codes are the status values reported along with a failure.
  void Script(const std::vector<int32_t>& answers, const std::vector<uint32_t>& codes = {}) {
    Fn<void (*)(const int32_t*, int, const uint32_t*, int)>("FakeWscScript")(
        answers.data(), static_cast<int>(answers.size()), codes.data(),
        static_cast<int>(codes.size()));
  }
  std::vector<uint32_t> Capacities() {
    std::vector<uint32_t> out(64);
    // The fake fills at most 64 entries and returns how many it has; the vector is then cut to
    // that number, so its size is the number of conversion calls.
    out.resize(
        static_cast<size_t>(Fn<int (*)(uint32_t*, int)>("FakeWscCapacities")(out.data(), 64)));
    return out;
  }
  std::vector<uint8_t> LastWave() {
    auto pFn = Fn<size_t (*)(uint8_t*, size_t)>("FakeWscLastWave");
    // The first call, with no buffer, only asks for the size; the second copies the image into a
    // vector of exactly that size.
    std::vector<uint8_t> wave(pFn(nullptr, 0));
    pFn(wave.data(), wave.size());
    return wave;
  }
  uint32_t LastMode(uint8_t* pCntInfo2) {
    return Fn<uint32_t (*)(uint8_t*)>("FakeWscLastMode")(pCntInfo2);
  }

 private:
  template <class F>
  F Fn(const char* pszName) {
    // F is the complete function pointer type and nothing checks it against the library, so each
    // caller must spell out the signature the fake really exports.
    return reinterpret_cast<F>(dlsym(m_hModule, pszName));
  }
  void* m_hModule = nullptr;
};

// A converter directory holding the fake as wscma5.so and the real worker.
struct FakeDir {
  TempDir dir;
  // The worker is needed even though the fake never converts anything: with wscma5.so alone the
  // encoder reports kSmafConverterMissing and does not open.
  FakeDir() {
    Place(dir, kFake, "wscma5.so");
    Place(dir, kLibDir + "CnvMA5SMAF.so", "CnvMA5SMAF.so");
  }
  std::string Converter() const { return (dir.Path() / "wscma5.so").string(); }
};

uint32_t Le32(const uint8_t* p) {
  // The top byte is widened before the shift because a byte of 0x80 or more, promoted to int,
  // would be shifted into the sign bit. The bytes 40 1F 00 00 give 0x1F40, or 8000.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Each way the pair can be incomplete has its own error code. For "no entry point" the worker is
// copied under the library's name: it loads as a shared object but lacks the function the encoder
// looks up.
TEST(MmfEncoder, LoadsTheConverterPair) {
  const struct {
    const char* pszCase;
    std::vector<std::pair<std::string, const char*>> files;
    EError code;
  } cases[] = {
      {"nothing", {}, EError::kSmafLibraryMissing},
      {"no worker", {{kFake, "wscma5.so"}}, EError::kSmafConverterMissing},
      {"no entry point",
       {{kLibDir + "CnvMA5SMAF.so", "wscma5.so"}, {kLibDir + "CnvMA5SMAF.so", "CnvMA5SMAF.so"}},
       EError::kSmafLibraryCorrupt},
      {"both",
       {{kLibDir + "wscma5.so", "wscma5.so"}, {kLibDir + "CnvMA5SMAF.so", "CnvMA5SMAF.so"}},
       EError::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    TempDir converters, out;
    for (const auto& [strSource, pszName] : c.files) Place(converters, strSource, pszName);
    // This encoder is never connected to a system, so it can live on the stack.
    CEncMmf encoder(out.File("o.mmf").c_str());
    encoder.m_strConverterDir = converters.Path().string();
    EXPECT_EQ(encoder.IsAvailable(), c.code == EError::kOk);
    EError error = EError::kOk;
    EXPECT_EQ(encoder.LoadConverter(false, &error), c.code == EError::kOk);
    EXPECT_EQ(error, c.code);
    EXPECT_EQ(encoder.m_hConverterDll, nullptr);  // not kept

    // The converter is probed before the format: a rate SMAF refuses still reports the library.
    MmfSettings settings{3999, 1, 1};
    EXPECT_FALSE(encoder.Open(settings));
    EXPECT_EQ(GetLastErrorCode(), c.code == EError::kOk ? EError::kSourceFormat : c.code);
  }
  // Installed beside the library, the pair is found without help (this program, linked with the
  // library's objects, reaches the build's lib/ through ../lib).
  EXPECT_TRUE(std::filesystem::equivalent(BundledPluginDirectory(), kLibDir));
  // No converter directory is set here, so the answer rests on the bundled one.
  EXPECT_TRUE(CEncMmf(nullptr).IsAvailable());
}

// The rows sit on both sides of each limit: ADPCM runs from 4000 Hz to 24000 mono or 12000 stereo,
// while 16-bit PCM stops at 12000 mono and takes 6000 but not 8000 in stereo.
TEST(MmfEncoder, RateLimits) {
  const struct {
    int nRate, nChannels, bAdpcm;
    bool bAccepted;
  } cases[] = {
      {24000, 1, 1, true}, {24001, 1, 1, false}, {3999, 1, 1, false}, {4000, 1, 1, true},
      {12000, 2, 1, true}, {12001, 2, 1, false}, {12000, 1, 0, true}, {12001, 1, 0, false},
      {6000, 2, 0, true},  {8000, 2, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nRate) + "/" + std::to_string(c.nChannels) + "/" +
                 std::to_string(c.bAdpcm));
    TempDir out;
    CEncMmf encoder(out.File("o.mmf").c_str());
    MmfSettings settings{c.nRate, static_cast<int16_t>(c.nChannels),
                         static_cast<int16_t>(c.bAdpcm)};
    EXPECT_EQ(encoder.Open(settings), c.bAccepted);
    // Accepted rows follow refused ones, so this also shows that an earlier kSourceFormat does not
    // linger after a successful Open.
    EXPECT_EQ(GetLastErrorCode(), c.bAccepted ? EError::kOk : EError::kSourceFormat);
  }
}

TEST(MmfEncoder, HandsTheWaveImageOverAndDoublesTheOutputBuffer) {
  const struct {
    int nRate, nChannels;
    bool bAdpcm;
    uint32_t nMode;
  } cases[] = {{8000, 1, true, 0x5002}, {6000, 2, false, 0x5102}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nMode);
    FakeDir converters;
    TempDir out;
    FakeConverter fake(converters.Converter());
    // -2 means the output buffer was too small and a positive answer is the number of bytes
    // produced, so the encoder has to ask three times.
    fake.Script({-2, -2, 3000});
    Pcm pcm = test::MakeSines(c.nRate, 1000, {440.0, 700.0});
    if (c.nChannels == 1) pcm = test::MakeSines(c.nRate, 1000, {440.0});
    pcm.samples[3] = 1.5f;  // clipped like every 16-bit path
    ASSERT_TRUE(EncodeMmf(out.File("o.mmf"), converters.dir.Path().string(), pcm, c.bAdpcm));

    const std::vector<uint8_t> wave = fake.LastWave();
    // A 44-byte header and 1000 frames of 16-bit samples: 2044 bytes for mono, 4044 for stereo.
    const uint32_t nImage = 44 + 2000 * static_cast<uint32_t>(c.nChannels);
    ASSERT_EQ(wave.size(), nImage);
    EXPECT_EQ(std::memcmp(wave.data(), "RIFF", 4), 0);
    // The RIFF size leaves out its own 8 leading bytes: 2036 for the mono case.
    EXPECT_EQ(Le32(&wave[4]), nImage - 8);
    EXPECT_EQ(std::memcmp(wave.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(Le32(&wave[16]), 16u);
    EXPECT_EQ(Le16(&wave[20]), 1);
    EXPECT_EQ(Le16(&wave[22]), c.nChannels);
    EXPECT_EQ(Le32(&wave[24]), static_cast<uint32_t>(c.nRate));
    // Bytes per second: 8000 * 2 * 1 = 16000 for mono, 6000 * 2 * 2 = 24000 for stereo.
    EXPECT_EQ(Le32(&wave[28]), static_cast<uint32_t>(c.nRate * 2 * c.nChannels));
    EXPECT_EQ(Le16(&wave[32]), 2 * c.nChannels);
    EXPECT_EQ(Le16(&wave[34]), 16);
    EXPECT_EQ(std::memcmp(wave.data() + 36, "data", 4), 0);
    EXPECT_EQ(Le32(&wave[40]), nImage - 44);
    for (size_t i = 0; i < pcm.samples.size(); ++i)
      ASSERT_EQ(static_cast<int16_t>(Le16(&wave[44 + 2 * i])), FloatToPcm16(pcm.samples[i])) << i;

    uint8_t cntInfo[2] = {};
    EXPECT_EQ(fake.LastMode(cntInfo), c.nMode);
    EXPECT_EQ(cntInfo[0], 1);
    EXPECT_EQ(cntInfo[1], 0xF9);
    // The first buffer is as large as the wave image and each -2 doubles it: 2044, 4088, 8176 for
    // mono.
    EXPECT_EQ(fake.Capacities(), (std::vector<uint32_t>{nImage, 2 * nImage, 4 * nImage}));

    const std::vector<uint8_t> written = test::ReadBytes(out.File("o.mmf"));
    // The file holds the 3000 bytes the converter claimed, not the whole buffer of four times the
    // image size. The fake fills its output with a counting pattern that wraps at 256, so a
    // shifted or missing byte would show.
    ASSERT_EQ(written.size(), 3000u);
    for (size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], static_cast<uint8_t>(i));
  }
}

// Only -1 leads to a message, built from the status codes; 0 and -7 end in silence.
TEST(MmfEncoder, ConverterFailures) {
  const struct {
    std::vector<int32_t> answers;
    std::vector<uint32_t> codes;
    std::string strMessage;
  } cases[] = {
      {{-1},
       {0xFA000005, 0x5A000100},
       "Invalid Sampling Frequency.\r\nCannot create SMAF file.\r\n"},
      {{-1}, {0x12345678}, "Undetermined error."},
      {{0}, {}, ""},
      {{-7}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strMessage);
    FakeDir converters;
    TempDir out;
    FakeConverter fake(converters.Converter());
    fake.Script(c.answers, c.codes);
    std::string strMessage;
    // Open still succeeds, because these failures arise in the conversion, after the format has
    // been accepted.
    ASSERT_TRUE(EncodeMmf(out.File("o.mmf"), converters.dir.Path().string(),
                          test::MakeSines(8000, 500, {440.0}), true, &strMessage));
    EXPECT_EQ(strMessage, c.strMessage);
    // A single attempt: only -2 makes the encoder try again with a larger buffer.
    EXPECT_EQ(fake.Capacities().size(), 1u);
    // The conversion still ends normally with an empty file and no error recorded.
    EXPECT_EQ(test::ReadBytes(out.File("o.mmf")).size(), 0u);
    EXPECT_EQ(GetLastErrorCode(), EError::kOk);
  }
}

// Unknown codes are passed over as long as a known one is present; the "undetermined" text appears
// only when no line results. Repeated codes give repeated lines.
TEST(MmfEncoder, StatusMessageComposition) {
  const struct {
    std::vector<uint32_t> codes;
    std::string strMessage;
  } cases[] = {
      {{}, "Undetermined error."},
      {{0x42}, "Undetermined error."},
      {{0x42, 0xFAF00002}, "Invalid value in ulDllMode.\r\n"},
      {{0x5A000001, 0, 0xFAF00000}, "Cannot find CnvMA5SMAF.dll.\r\n"},  // the list ends at 0
      {{0x5A000101, 0x5A000101}, "Output buffer overflow.\r\nOutput buffer overflow.\r\n"},
      {std::vector<uint32_t>(11, 0xFA000006),
       [] {
         std::string s;
         // Eleven codes go in but ten lines are expected: the eleventh lies beyond the part of the
         // list that is read.
         for (int i = 0; i < 10; ++i) s += "Invalid Bits per sample.\r\n";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    // The zeros behind the copied codes end the list.
    int32_t status[60] = {};
    for (size_t i = 0; i < c.codes.size(); ++i) status[i] = static_cast<int32_t>(c.codes[i]);
    EXPECT_EQ(CEncMmf::ComposeStatusMessage(status), c.strMessage);
  }
}

TEST(MmfEncoder, FullDiskIsAWriteError) {
  FakeDir converters;
  FakeConverter fake(converters.Converter());
  // The first buffer is 44 + 60000 * 2 = 120044 bytes, so an answer of 100000 fits at once and the
  // only thing left to fail is the write.
  fake.Script({100000});
  bool bWriteError = false;
  // On Linux, /dev/full opens normally but refuses written data with "no space left", so Open
  // succeeds and the error comes later.
  ASSERT_TRUE(EncodeMmf("/dev/full", converters.dir.Path().string(),
                        test::MakeSines(8000, 60000, {440.0}), true, nullptr, &bWriteError));
  EXPECT_TRUE(bWriteError);
  EXPECT_EQ(GetLastErrorCode(), EError::kWrite);
}

// The real converter pair, as installed beside the library.
TEST(SmafConverter, WritesAdpcmThatFfmpegDecodes) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const struct { int nRate, nChannels; } cases[] = {{8000, 1}, {22050, 1}, {8000, 2}, {4000, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nRate) + "/" + std::to_string(c.nChannels));
    TempDir out;
    const Pcm input =
        c.nChannels == 1
            ? test::MakeSines(c.nRate, static_cast<size_t>(c.nRate) * 2, {300.0})
            : test::MakeSines(c.nRate, static_cast<size_t>(c.nRate) * 2, {300.0, 500.0});
    std::string strMessage;
    ASSERT_TRUE(EncodeMmf(out.File("o.mmf"), kLibDir, input, true, &strMessage))
        << GetLastErrorDesc();
    EXPECT_EQ(strMessage, "");
    std::string strErrors;
    // Decoding to nowhere with stderr captured catches complaints that ffmpeg may print while
    // still exiting with 0.
    EXPECT_EQ(
        test::RunCommand("ffmpeg -nostdin -v error -i " + out.File("o.mmf") + " -f null - 2>&1",
                         &strErrors),
        0);
    EXPECT_EQ(strErrors, "");
    ASSERT_EQ(test::RunCommand("ffmpeg -nostdin -v error -i " + out.File("o.mmf") + " " +
                               out.File("back.wav")),
              0);
    const Pcm back = test::ReadWav(out.File("back.wav"));
    EXPECT_EQ(back.nRate, c.nRate);
    ASSERT_EQ(back.nChannels, c.nChannels);
    // Whole coder blocks of 1024 bytes: at most one block of padding.
    EXPECT_GE(back.Frames(), input.Frames());
    // A block of 1024 bytes holds 2048 samples shared by the channels. For 8000 Hz mono, 16000
    // frames go in and fewer than 18048 may come back; in stereo a block is 1024 frames.
    EXPECT_LT(back.Frames(), input.Frames() + 2048u / static_cast<size_t>(c.nChannels));
    // Offset 0 means the coder adds no delay, so input and output line up from the first frame.
    EXPECT_EQ(test::BestOffset(input, back, 64), 0);
    EXPECT_GT(test::SnrDb(input, back), 15.0);
  }
}

// These formats pass the encoder's own rate limits, so EncodeMmf returns true and the refusal
// comes from the converter, as a message and an empty file.
TEST(SmafConverter, RefusesWhatSmafCannotHold) {
  const struct {
    int nRate;
    bool bAdpcm;
    size_t nFrames;
    std::string strMessage;
  } cases[] = {
      {8000, false, 1000, "Invalid value in ulDllMode.\r\n"},
      {16000, true, 1000, "Invalid Sampling Frequency.\r\n"},
      {4000, true, 4000 * 70, "Inadequate SMAF file playtime.\r\n"},  // past the gate-time field
      {4000, true, 0, "Inadequate SMAF file playtime.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strMessage);
    TempDir out;
    std::string strMessage;
    ASSERT_TRUE(EncodeMmf(out.File("o.mmf"), kLibDir, test::MakeSines(c.nRate, c.nFrames, {300.0}),
                          c.bAdpcm, &strMessage));
    EXPECT_EQ(strMessage, c.strMessage);
    EXPECT_EQ(test::ReadBytes(out.File("o.mmf")).size(), 0u);
  }
}

// The pair's own answers to images and arguments the worker cannot take, called directly.
TEST(SmafConverter, StatusCodesOfTheEntryPoint) {
  // Builds a 444-byte image: the 44-byte header and 400 zero bytes of samples (0x190 in the data
  // chunk's size). The RIFF size, byte rate and block size stay 0, and the "mono" case converts
  // all the same.
  auto wave = [](int nChannels, int nBits, uint16_t nTag = 1) {
    std::vector<uint8_t> image(44 + 400, 0);
    std::memcpy(image.data(), "RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20);
    image[20] = static_cast<uint8_t>(nTag);
    image[22] = static_cast<uint8_t>(nChannels);
    image[24] = 0x40;  // 8000 Hz
    image[25] = 0x1F;
    image[34] = static_cast<uint8_t>(nBits);
    std::memcpy(image.data() + 36, "data\x90\x01\0\0", 8);
    return image;
  };
  std::vector<uint8_t> truncated = wave(1, 16);
  // Changes the size from 0x190 to 0x1FF, so the chunk claims 511 bytes where 400 follow.
  truncated[40] = 0xFF;  // a data chunk that claims more than the image holds is cut, not refused
  std::vector<uint8_t> noData = wave(1, 16);
  std::memcpy(noData.data() + 36, "junk", 4);
  const struct {
    const char* pszCase;
    std::vector<uint8_t> image;
    uint8_t nCntInfo1;
    bool bWorkerPresent;
    std::vector<uint32_t> codes;  // empty: success
  } cases[] = {
      {"mono", wave(1, 16), 0xF9, true, {}},
      {"short data", truncated, 0xF9, true, {}},
      {"no worker", wave(1, 16), 0xF9, false, {0x5A000001}},
      {"not a wave", std::vector<uint8_t>(100, 'x'), 0xF9, true, {0xFA000007}},
      {"no data chunk", noData, 0xF9, true, {0xFA000008}},
      {"float", wave(1, 32, 3), 0xF9, true, {0xFA000009}},
      {"8 bit", wave(1, 8), 0xF9, true, {0x5A000000}},
      {"24 bit, 3 channels", wave(3, 24), 0xF9, true, {0x5A000002, 0xFA000006}},
      {"CntInfo", wave(1, 16), 0x00, true, {0xFAF00000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    TempDir converters;
    Place(converters, kLibDir + "wscma5.so", "wscma5.so");
    if (c.bWorkerPresent) Place(converters, kLibDir + "CnvMA5SMAF.so", "CnvMA5SMAF.so");
    // Loaded as the encoder loads it: for good (each case has its own copy).
    void* hModule =
        dlopen((converters.Path() / "wscma5.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(hModule, nullptr);
    const auto pWscCnv = reinterpret_cast<WscCnvFunction>(dlsym(hModule, "WscCnv"));
    ASSERT_NE(pWscCnv, nullptr);
    uint8_t cntInfo[kMmfCntInfoBytes] = {1, c.nCntInfo1};
    int32_t status[60] = {};
    std::vector<uint8_t> output(4096);
    const int32_t r =
        pWscCnv(c.image.data(), static_cast<uint32_t>(c.image.size()), cntInfo, output.data(),
                static_cast<uint32_t>(output.size()), status, kMmfModeAdpcm);
    std::vector<uint32_t> codes;
    // Reads the list the way ComposeStatusMessage does: up to the first zero, ten entries at most.
    // The order counts too, as the case with two codes shows.
    for (int i = 0; i < 10 && status[i] != 0; ++i)
      codes.push_back(static_cast<uint32_t>(status[i]));
    EXPECT_EQ(codes, c.codes);
    if (c.codes.empty()) {
      ASSERT_GT(r, 0);
      EXPECT_EQ(std::memcmp(output.data(), "MMMD", 4), 0);
      // Too small a buffer is answered with -2 and nothing else.
      EXPECT_EQ(pWscCnv(c.image.data(), static_cast<uint32_t>(c.image.size()), cntInfo,
                        output.data(), static_cast<uint32_t>(r - 1), status, kMmfModeAdpcm),
                -2);
      EXPECT_EQ(status[0], 0);
    } else {
      EXPECT_EQ(r, -1);
    }
    // RTLD_NODELETE keeps the module in memory after this call, so the next case needs a file of
    // its own to start from a fresh module.
    dlclose(hModule);
  }
}

}  // namespace
}  // namespace zdx
