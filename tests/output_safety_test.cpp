// An output appears under its name only when it is right: the control writes beside the target
// under a hidden name and puts the file in place at the end of a good job (a cancelled one
// included), before the end event; failed starts and failed conversions leave a file that was there
// byte for byte, and no hidden file stays behind. Failures name the file and the system's reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"

namespace zdx {
namespace {

using test::MakeMusic;
using test::Pcm;
using test::ReadWav;
using test::TempDir;
using test::WriteWav;

class CHooks : public IQuillonEvents {
 public:
  void OnConvertBegin() override { ++nBegins; }
  void OnConvertEnd() override {
    ++nEnds;
    if (onEnd) onEnd();
  }
  void OnConvertProgress(int32_t nPercent) override {
    if (onProgress) onProgress(nPercent);
  }
  void OnConverterMessage(const std::string&, const std::string& strText) override {
    strConverterMessage = strText;
  }

  int nBegins = 0;
  int nEnds = 0;
  std::string strConverterMessage;
  std::function<void()> onEnd;
  std::function<void(int32_t)> onProgress;
};

// The hidden files the library writes in the folder (".<name>.zdx-XXXXXX").
std::vector<std::string> HiddenOutputs(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string strName = entry.path().filename().string();
    if (strName.front() == '.' && strName.find(".zdx-") != std::string::npos)
      names.push_back(strName);
  }
  return names;
}

class OutputSafetyTest : public ::testing::Test {
 protected:
  OutputSafetyTest() {
    m_strInput = m_dir.File("in.wav");
    m_input = MakeMusic(44100, 441000, 2);  // 10 s, so that a cancel lands part-way
    WriteWav(m_strInput, m_input);
    m_quillon.Connect(&m_hooks);
    m_quillon.SetInputFile(m_strInput);
  }

  void RunToEnd() {
    while (m_quillon.IsBusy()) m_quillon.WaitMessages(-1);
  }

  TempDir m_dir;
  std::string m_strInput;
  Pcm m_input;
  CHooks m_hooks;
  CQuillon m_quillon;
};

TEST_F(OutputSafetyTest, TheOutputAppearsWholeBeforeTheEndEventAndNotEarlier) {
  const std::string strOut = m_dir.File("out.wav");
  WriteWav(strOut, MakeMusic(8000, 80, 1));
  const std::vector<uint8_t> before = test::ReadBytes(strOut);
  bool bCheckedRunning = false;
  m_hooks.onProgress = [&](int32_t nPercent) {
    if (bCheckedRunning || nPercent < 10) return;
    bCheckedRunning = true;
    EXPECT_EQ(test::ReadBytes(strOut), before) << "the old file stays while the job runs";
    EXPECT_EQ(HiddenOutputs(m_dir.Path()).size(), 1u);
  };
  size_t nFramesAtEnd = 0;
  m_hooks.onEnd = [&] {
    nFramesAtEnd = ReadWav(strOut).Frames();
    EXPECT_TRUE(HiddenOutputs(m_dir.Path()).empty());
  };
  m_quillon.SetOutputFile(strOut);
  ASSERT_TRUE(m_quillon.ConvertToWav(44100, 2, 16));
  RunToEnd();
  EXPECT_TRUE(bCheckedRunning);
  EXPECT_EQ(m_hooks.nEnds, 1);
  EXPECT_EQ(nFramesAtEnd, m_input.Frames()) << "complete when the end event runs";
  EXPECT_EQ(m_quillon.LastErrorCode(), EError::kOk);
}

TEST_F(OutputSafetyTest, ACancelLeavesAValidShorterFileInPlace) {
  const std::string strOut = m_dir.File("out.wav");
  WriteWav(strOut, MakeMusic(8000, 80, 1));
  m_hooks.onProgress = [&](int32_t nPercent) {
    if (nPercent >= 10) m_quillon.CancelConversion();
  };
  m_quillon.SetOutputFile(strOut);
  ASSERT_TRUE(m_quillon.ConvertToWav(44100, 2, 16));
  RunToEnd();
  EXPECT_EQ(m_hooks.nEnds, 0);
  const Pcm output = ReadWav(strOut);
  EXPECT_EQ(output.nChannels, 2);
  EXPECT_EQ(output.nRate, 44100);
  EXPECT_GT(output.Frames(), 0u);
  EXPECT_LT(output.Frames(), m_input.Frames() / 2);
  EXPECT_TRUE(HiddenOutputs(m_dir.Path()).empty());
}

TEST_F(OutputSafetyTest, FailuresLeaveAnExistingFileByteForByte) {
  Pcm three = MakeMusic(44100, 4410, 1);
  three.nChannels = 3;
  three.samples.resize(4410 * 3);
  WriteWav(m_dir.File("three.wav"), three);
  const struct {
    const char* pszName;
    const char* pszOutput;
    std::string strInput;
    std::function<bool(CQuillon&)> start;
    bool bStarts;  // refused only when the job has run
  } cases[] = {
      {"WMA with VBR", "x.wma", m_strInput,
       [](CQuillon& q) { return q.ConvertToWma(44100, 2, 128, 1); }, false},
      {"three channels in", "x.wav", m_dir.File("three.wav"),
       [](CQuillon& q) { return q.ConvertToWav(44100, 2, 16); }, false},
      {"an unknown format", "x.wav", m_strInput,
       [](CQuillon& q) { return q.Convert("flac", SOutputSettings{}); }, false},
      // The bundled SMAF converter writes ADPCM only: it refuses PCM at the end of the job.
      {"MMF as PCM", "x.mmf", m_strInput, [](CQuillon& q) { return q.ConvertToMmf(8000, 1, 0); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string strOut = m_dir.File(c.pszOutput);
    test::WriteBytes(strOut, {'k', 'e', 'e', 'p'});
    m_hooks = CHooks{};
    m_quillon.SetInputFile(c.strInput);
    m_quillon.SetOutputFile(strOut);
    EXPECT_EQ(c.start(m_quillon), c.bStarts);
    RunToEnd();
    EXPECT_EQ(m_hooks.strConverterMessage.empty(), !c.bStarts);
    EXPECT_EQ(test::ReadBytes(strOut), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(HiddenOutputs(m_dir.Path()).empty());
  }
}

TEST_F(OutputSafetyTest, FailuresNameTheFileAndTheSystemsReason) {
  test::WriteBytes(m_dir.File("plain"), {1});
  std::filesystem::create_directory(m_dir.File("folder"));
  const struct {
    std::string strInput;
    std::string strOutput;
    EError code;
    std::string strReason;
  } cases[] = {
      {m_strInput, m_dir.File("missing/out.wav"), EError::kOutputFile,
       "cannot write '" + m_dir.File("missing/out.wav") + "': No such file or directory"},
      {m_strInput, m_dir.File("plain/out.wav"), EError::kOutputFile,
       "cannot write '" + m_dir.File("plain/out.wav") + "': Not a directory"},
      {m_strInput, m_dir.File("folder"), EError::kOutputFile,
       "cannot write '" + m_dir.File("folder") + "': Is a directory"},
      {m_dir.File("gone.wav"), m_dir.File("out.wav"), EError::kInputFile,
       "cannot read '" + m_dir.File("gone.wav") + "': No such file or directory"},
      {m_dir.File("folder.wav"), m_dir.File("out.wav"), EError::kInputFile,
       "cannot read '" + m_dir.File("folder.wav") + "': Is a directory"},
      {m_strInput, m_strInput, EError::kOutputFile, "is the input file"},
  };
  std::filesystem::create_directory(m_dir.File("folder.wav"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strInput + " -> " + c.strOutput);
    m_quillon.SetInputFile(c.strInput);
    m_quillon.SetOutputFile(c.strOutput);
    EXPECT_FALSE(m_quillon.ConvertToWav(44100, 2, 16));
    EXPECT_EQ(m_quillon.LastErrorCode(), c.code);
    const std::string strDesc = m_quillon.LastErrorDesc();
    // The code's own text first, the reason on the next line.
    EXPECT_EQ(strDesc.find(c.code == EError::kInputFile ? "Cannot access input file.\n"
                                                        : "Cannot access output file.\n"),
              0u)
        << strDesc;
    EXPECT_NE(strDesc.find(c.strReason), std::string::npos) << strDesc;
  }
  EXPECT_TRUE(HiddenOutputs(m_dir.Path()).empty());
}

TEST_F(OutputSafetyTest, AFolderWithoutWritePermissionIsNamedAsSuch) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const std::filesystem::path locked = m_dir.Path() / "locked";
  std::filesystem::create_directory(locked);
  const std::string strOut = (locked / "out.wav").string();
  test::WriteBytes(strOut, {'k', 'e', 'e', 'p'});
  chmod(locked.c_str(), 0555);
  m_quillon.SetOutputFile(strOut);
  EXPECT_FALSE(m_quillon.ConvertToWav(44100, 2, 16));
  chmod(locked.c_str(), 0755);
  EXPECT_NE(m_quillon.LastErrorDesc().find("cannot write '" + strOut + "': Permission denied"),
            std::string::npos)
      << m_quillon.LastErrorDesc();
  EXPECT_EQ(test::ReadBytes(strOut), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(OutputSafetyTest, AReplacedFileKeepsItsPermissionsAndALinkStaysALink) {
  const std::string strReal = m_dir.File("real.wav");
  const std::string strLink = m_dir.File("link.wav");
  WriteWav(strReal, MakeMusic(8000, 80, 1));
  chmod(strReal.c_str(), 0640);
  std::filesystem::create_symlink(strReal, strLink);
  WriteWav(m_strInput, MakeMusic(44100, 4410, 2));
  m_quillon.SetOutputFile(strLink);
  ASSERT_TRUE(m_quillon.ConvertToWav(22050, 1, 16));
  RunToEnd();
  EXPECT_TRUE(std::filesystem::is_symlink(strLink));
  EXPECT_EQ(ReadWav(strReal).nRate, 22050);
  struct stat status {};
  ASSERT_EQ(stat(strReal.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_TRUE(HiddenOutputs(m_dir.Path()).empty());
}

}  // namespace
}  // namespace zdx
