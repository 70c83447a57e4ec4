// Damaged inputs through the zendrafix command, on files other programs wrote (lame, ffmpeg,
// oggenc, opusenc, flac): one warning line that names the file and what was lost, the batch's count
// of files converted with damage, and --strict, which fails them and keeps a file that was there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/damage.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

namespace fs = std::filesystem;
using test::CommandOutcome;
using test::TempDir;

const std::string kProgram = ZDX_BINARY_DIR "/bin/zendrafix";

std::string Quote(const std::string& str) {
  std::string strOut = "'";
  for (const char c : str) strOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return strOut + "'";
}

// The formats and the programs that write them, from one WAV of music.
struct SMaker {
  const char* pszFile;
  const char* pszCommand;  // {in} and {out} stand for the files
};
constexpr SMaker kMakers[] = {
    {"lame.mp3", "lame --silent -b 128 {in} {out}"},
    {"ffmpeg.m4a", "ffmpeg -v error -i {in} -c:a aac -b:a 128k -movflags +faststart {out}"},
    {"ffmpeg.aac", "ffmpeg -v error -i {in} -c:a aac -b:a 128k -f adts {out}"},
    {"oggenc.ogg", "oggenc -Q -q 4 -o {out} {in}"},
    {"opusenc.opus", "opusenc --quiet --bitrate 96 {in} {out}"},
    {"flac.flac", "flac --silent -o {out} {in}"},
    {"ffmpeg.wma", "ffmpeg -v error -i {in} -c:a wmav2 -b:a 128k {out}"},
    {"ffmpeg.wav", "ffmpeg -v error -i {in} -c:a pcm_s16le {out}"},
};

std::string Expand(std::string strCommand, const std::string& strIn, const std::string& strOut) {
  strCommand.replace(strCommand.find("{in}"), 4, Quote(strIn));
  strCommand.replace(strCommand.find("{out}"), 5, Quote(strOut));
  return strCommand;
}

// How a file is damaged: cut at 60 %, 4 kB zeroed at 40 %, 4 kB of flipped bits at 50 % (long
// enough to take whole frames with their headers, so that every format can tell).
enum class EDamage { kClean, kTruncated, kZeroed, kFlipped };
struct SDamageKind {
  EDamage damage;
  const char* pszName;
};
constexpr SDamageKind kDamages[] = {{EDamage::kClean, "clean"},
                                    {EDamage::kTruncated, "truncated"},
                                    {EDamage::kZeroed, "zeroed"},
                                    {EDamage::kFlipped, "flipped"}};

std::vector<uint8_t> Damaged(const std::vector<uint8_t>& bytes, EDamage damage) {
  const size_t n = bytes.size();
  switch (damage) {
    case EDamage::kClean:
      return bytes;
    case EDamage::kTruncated:
      return test::Truncated(bytes, n * 6 / 10);
    case EDamage::kZeroed:
      return test::ZeroRun(bytes, n * 4 / 10, 4096);
    case EDamage::kFlipped:
      return test::FlipBytes(bytes, n / 2, 4096, 7);
  }
  return bytes;
}

class CliDamageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* pszProgram : {"ffmpeg", "lame", "oggenc", "opusenc", "flac"})
      if (!test::HaveProgram(pszProgram)) return;
    s_pFixtures = new TempDir();
    if (!test::MakeFixturesOnce("cli-damage", __FILE__, test::EMadeBy::kOutsidePrograms,
                                *s_pFixtures, MakeFixtures)) {
      delete s_pFixtures;
      s_pFixtures = nullptr;
    }
  }
  static bool MakeFixtures() {
    const std::string strSource = s_pFixtures->File("source.wav");
    test::WriteWav(strSource, test::MakeMusic(44100, 3 * 44100, 2));
    for (const SMaker& maker : kMakers) {
      std::string strOutput;
      const std::string strCommand =
          Expand(maker.pszCommand, strSource, s_pFixtures->File(maker.pszFile));
      EXPECT_EQ(test::RunCommand(strCommand, &strOutput), 0) << strCommand << "\n" << strOutput;
    }
    return !::testing::Test::HasFailure();
  }
  static void TearDownTestSuite() {
    delete s_pFixtures;
    s_pFixtures = nullptr;
  }
  void SetUp() override {
    if (!s_pFixtures) GTEST_SKIP() << "ffmpeg, lame, oggenc, opusenc or flac is not installed";
  }

  // The damaged copies to try: every format cut, zeroed and flipped, and each one clean. Bytes
  // changed inside PCM samples are still samples, so a WAV can only be told to be cut short.
  std::vector<std::pair<std::string, EDamage>> MakeInputs() {
    std::vector<std::pair<std::string, EDamage>> inputs;
    for (const SMaker& maker : kMakers) {
      const std::vector<uint8_t> bytes = test::ReadBytes(s_pFixtures->File(maker.pszFile));
      for (const SDamageKind& kind : kDamages) {
        const bool bWav = fs::path(maker.pszFile).extension() == ".wav";
        if (bWav && (kind.damage == EDamage::kZeroed || kind.damage == EDamage::kFlipped)) continue;
        // "zeroed-lame-mp3.mp3": a stem of its own for every input of a batch.
        const fs::path made(maker.pszFile);
        const std::string strPath =
            m_dir.File(std::string(kind.pszName) + "-" + made.stem().string() + "-" +
                       made.extension().string().substr(1) + made.extension().string());
        test::WriteBytes(strPath, Damaged(bytes, kind.damage));
        inputs.emplace_back(strPath, kind.damage);
      }
    }
    return inputs;
  }

  static TempDir* s_pFixtures;
  TempDir m_dir;
};

TempDir* CliDamageTest::s_pFixtures = nullptr;

std::vector<std::string> Warnings(const std::string& strErr) {
  std::vector<std::string> warnings;
  for (const std::string& strLine : test::Lines(strErr))
    if (strLine.rfind("zendrafix: warning: ", 0) == 0) warnings.push_back(strLine);
  return warnings;
}

// Each damaged input converts with one warning line that names it and says what was lost; a clean
// one says nothing. With --strict the damaged one fails (exit 1) and the file that was at the
// output is there byte for byte.
TEST_F(CliDamageTest, ADamagedInputIsWarnedAboutOnceAndStrictFailsIt) {
  const std::vector<uint8_t> oldBytes{'o', 'l', 'd'};
  for (const auto& [strInput, damage] : MakeInputs()) {
    SCOPED_TRACE(strInput);
    const bool bDamaged = damage != EDamage::kClean;
    const std::string strOut = strInput + ".out.wav";
    const CommandOutcome run = test::RunProgram(kProgram, {"convert", strInput, strOut, "-q"});
    EXPECT_EQ(run.nStatus, 0) << run.strErr;
    EXPECT_TRUE(fs::exists(strOut));
    const std::vector<std::string> warnings = Warnings(run.strErr);
    if (!bDamaged) {
      EXPECT_EQ(warnings, std::vector<std::string>{});
    } else {
      ASSERT_EQ(warnings.size(), 1u) << run.strErr;
      EXPECT_EQ(warnings[0].rfind("zendrafix: warning: '" + strInput + "' ", 0), 0u) << warnings[0];
      if (damage == EDamage::kTruncated) {
        EXPECT_NE(warnings[0].find("(truncated)"), std::string::npos) << warnings[0];
      }
    }

    const std::string strKept = strInput + ".kept.wav";
    test::WriteBytes(strKept, oldBytes);
    const CommandOutcome strict =
        test::RunProgram(kProgram, {"convert", strInput, strKept, "-q", "-y", "--strict"});
    EXPECT_EQ(strict.nStatus, bDamaged ? 1 : 0) << strict.strErr;
    if (bDamaged) {
      EXPECT_EQ(test::ReadBytes(strKept), oldBytes);
      EXPECT_NE(strict.strErr.find("'" + strInput + "' is damaged ("), std::string::npos)
          << strict.strErr;
    }
    EXPECT_TRUE(test::HiddenOutputs(m_dir.Path().string()).empty());
  }
}

// A batch counts the damaged files apart from the clean ones and lists them after its summary;
// --strict counts them as failed.
TEST_F(CliDamageTest, ABatchCountsTheDamagedFilesApartAndStrictFailsThem) {
  std::vector<std::string> damaged;
  std::vector<std::string> clean;
  for (const auto& [strInput, damage] : MakeInputs())
    (damage == EDamage::kClean ? clean : damaged).push_back(strInput);
  std::vector<std::string> args{"convert", "-o", m_dir.File("out")};
  args.insert(args.end(), damaged.begin(), damaged.end());
  args.insert(args.end(), clean.begin(), clean.end());
  // A clean MP3 is already as asked and is copied; a damaged one never is, since a copy decodes
  // nothing and would pass its damage on untold.
  const auto nCopied = std::count_if(clean.begin(), clean.end(), [](const std::string& strInput) {
    return strInput.ends_with(".mp3");
  });
  const std::string strClean = std::to_string(clean.size() - static_cast<size_t>(nCopied)) +
                               " files converted, " + std::to_string(nCopied) +
                               " copied (already as asked), ";
  const CommandOutcome run = test::RunProgram(kProgram, args);
  EXPECT_EQ(run.nStatus, 0) << run.strErr;
  EXPECT_NE(run.strErr.find(strClean + std::to_string(damaged.size()) + " converted with damage"),
            std::string::npos)
      << run.strErr;
  const std::vector<std::string> lines = test::Lines(run.strErr);
  for (const std::string& strInput : damaged) {
    SCOPED_TRACE(strInput);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& strLine) {
                              return strLine.rfind("zendrafix: warning: '" + strInput + "' ", 0) ==
                                     0;
                            }),
              1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& strLine) {
                              return strLine.rfind("zendrafix: damaged: " + strInput + ": ", 0) ==
                                     0;
                            }),
              1);
  }

  args[2] = m_dir.File("strict");
  args.push_back("--strict");
  const CommandOutcome strict = test::RunProgram(kProgram, args);
  EXPECT_EQ(strict.nStatus, 1) << strict.strErr;
  EXPECT_NE(strict.strErr.find(strClean + std::to_string(damaged.size()) + " failed"),
            std::string::npos)
      << strict.strErr;
}

}  // namespace
}  // namespace zdx
