// What the zendrafix command chooses where its command line is silent: the input's rate, channels
// and sample size kept where the output format takes them (else the nearest it takes), MP3 in joint
// stereo, an explicit --rate kept exactly; the closing line that states what the file holds; and
// what joint stereo buys at 128 kbit/s, against plain stereo and against ffmpeg's own LAME.
// Outputs are checked with ffprobe and by reading the MP3 frame headers, not with the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/mp3_header_info.h"
#include "tests/mp3_test_helpers.h"
#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"

namespace zdx {
namespace {

using test::MakeMusic;
using test::Pcm;
using test::TempDir;
using test::WriteWav;

const std::string kProgram = ZDX_BINARY_DIR "/bin/zendrafix";

// The MPEG header's mode field.
enum : uint32_t { kModeStereo = 0, kModeJoint = 1, kModeDual = 2, kModeMono = 3 };

struct SRun {
  int nStatus = -1;
  std::string strLastLine;  // the command's closing line ("wrote ...")
  std::string strNote;      // the line after it that tells what the encoder changed, if any
  std::string strOutput;    // stdout and stderr
};

SRun Zendrafix(const std::string& strArgs) {
  SRun run;
  run.nStatus = test::RunCommand(kProgram + " convert " + strArgs, &run.strOutput);
  size_t nStart = 0;
  for (size_t nEnd; (nEnd = run.strOutput.find('\n', nStart)) != std::string::npos;
       nStart = nEnd + 1)
    if (nEnd > nStart) {
      const std::string strLine = run.strOutput.substr(nStart, nEnd - nStart);
      (strLine.rfind("zendrafix: note: ", 0) == 0 ? run.strNote : run.strLastLine) = strLine;
    }
  return run;
}

// ffprobe's view of the first audio stream: "sample_rate", "channels", "bits_per_sample",
// "bits_per_raw_sample".
std::map<std::string, std::string> Probe(const std::string& strPath) {
  std::string strOutput;
  EXPECT_EQ(test::RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                             "stream=sample_rate,channels,bits_per_sample,bits_per_raw_sample "
                             "-of default=nw=1 '" +
                                 strPath + "'",
                             &strOutput),
            0)
      << strOutput;
  std::map<std::string, std::string> fields;
  size_t nStart = 0;
  for (size_t nEnd; (nEnd = strOutput.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1) {
    const std::string strLine = strOutput.substr(nStart, nEnd - nStart);
    const size_t nEquals = strLine.find('=');
    if (nEquals != std::string::npos)
      fields[strLine.substr(0, nEquals)] = strLine.substr(nEquals + 1);
  }
  return fields;
}

// The mode field of every Layer III frame of the file, from the first header on.
std::set<uint32_t> FrameModes(const std::string& strPath) {
  std::set<uint32_t> modes;
  FILE* pFile = std::fopen(strPath.c_str(), "rb");
  if (!pFile) return modes;
  CMp3HeaderInfo info(pFile);
  const bool bFound = info.Scan();
  std::fclose(pFile);
  if (!bFound) return modes;
  const std::vector<uint8_t> bytes = test::ReadBytes(strPath);
  size_t nStart = static_cast<size_t>(info.m_nHeaderOffset);
  const test::FrameWalk walk = test::WalkFrames(bytes, nStart);
  for (const size_t nEnd : walk.ends) {
    modes.insert(bytes[nStart + 3] >> 6 & 3);
    nStart = nEnd;
  }
  return modes;
}

// A stereo signal whose channels share most of their sound, as most music does: a chord and a
// band of noise (a stand-in for cymbals, breath and room) common to both, a little louder on the
// left, and a quiet tone of its own on each side.
Pcm MakeCorrelatedStereo(int nRate, size_t nFrames) {
  const Pcm chord = MakeMusic(nRate, nFrames, 1);
  Pcm pcm;
  pcm.nRate = nRate;
  pcm.nChannels = 2;
  pcm.samples.resize(nFrames * 2);
  uint32_t nSeed = 12345;
  double fNoise = 0.0;
  for (size_t i = 0; i < nFrames; ++i) {
    const double t = static_cast<double>(i) / nRate;
    nSeed = nSeed * 1664525u + 1013904223u;
    // White noise through a one-pole low-pass: most of its power below a few kHz.
    fNoise = 0.7 * fNoise + 0.3 * (static_cast<double>(nSeed >> 8) / 16777216.0 - 0.5);
    const double fCommon = chord.samples[i] + 0.15 * fNoise;
    pcm.samples[2 * i] = static_cast<float>(fCommon + 0.02 * std::sin(2 * M_PI * 523.25 * t));
    pcm.samples[2 * i + 1] =
        static_cast<float>(0.85 * fCommon + 0.02 * std::sin(2 * M_PI * 659.26 * t));
  }
  return pcm;
}

class CliDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("ffprobe") || !test::HaveProgram("ffmpeg") || !test::HaveProgram("lame"))
      GTEST_SKIP() << "ffmpeg, ffprobe and lame are needed";
  }

  TempDir m_dir;
};

TEST_F(CliDefaultsTest, OutputKeepsTheInputsPropertiesWhereTheFormatTakesThem) {
  // Inputs of every kind the cases need, 2 s each.
  const std::string strWav48x24 = m_dir.File("stereo48k24.wav");
  WriteWav(strWav48x24, MakeMusic(48000, 96000, 2), 24);
  const std::string strWav11x8 = m_dir.File("mono11k8.wav");
  WriteWav(strWav11x8, MakeMusic(11025, 22050, 1), 8);
  const std::string strWav96 = m_dir.File("stereo96k.wav");
  WriteWav(strWav96, MakeMusic(96000, 192000, 2));
  const std::string strWav44 = m_dir.File("stereo44k.wav");
  WriteWav(strWav44, MakeMusic(44100, 88200, 2));
  const std::string strWav22 = m_dir.File("mono22k.wav");
  WriteWav(strWav22, MakeMusic(22050, 44100, 1));
  const std::string strMp3x22 = m_dir.File("mono22k.mp3");
  std::string strLame;
  ASSERT_EQ(
      test::RunCommand("lame --quiet -m m -b 64 '" + strWav22 + "' '" + strMp3x22 + "'", &strLame),
      0)
      << strLame;

  const struct {
    std::string strInput;
    const char* pszOutput;
    const char* pszArgs;
    int nRate;
    int nChannels;
    int nBits;                 // 0: not a PCM output
    int nMode;                 // MP3 frame mode; -1: not MP3
    const char* pszCodec;      // as the closing line names it
    const char* pszCoding;     // what the closing line says after the channels
    const char* pszNote = "";  // what the encoder changed, after "zendrafix: note: the encoder "
  } cases[] = {
      {strWav48x24, "a.wav", "", 48000, 2, 24, -1, "WAV", "stereo, 24-bit"},
      {strWav48x24, "b.flac", "", 48000, 2, 24, -1, "FLAC", "stereo, 24-bit"},
      {strWav48x24, "c.wav", "--bits 16 --rate 44100", 44100, 2, 16, -1, "WAV", "stereo, 16-bit"},
      {strWav48x24, "d.ogg", "", 48000, 2, 0, -1, "Ogg Vorbis", "stereo, "},
      {strWav48x24, "e.m4a", "", 48000, 2, 0, -1, "AAC in MP4", "stereo, "},
      {strWav11x8, "f.wav", "", 11025, 1, 8, -1, "WAV", "mono, 8-bit"},
      {strWav11x8, "g.opus", "", 48000, 1, 0, -1, "Opus", "mono, "},
      {strWav11x8, "h.mp3", "--bitrate 32", 11025, 1, 0, kModeMono, "MP3", "mono, 32 kbit/s CBR"},
      // A lossy input has no sample size of its own: WAV takes its 16 bits.
      {strMp3x22, "i.wav", "", 22050, 1, 16, -1, "WAV", "mono, 16-bit"},
      {strMp3x22, "j.mp3", "--bitrate 64", 22050, 1, 0, kModeMono, "MP3", "mono, 64 kbit/s CBR"},
      // 96000 Hz is beyond MPEG: the nearest MPEG rate.
      {strWav96, "k.mp3", "", 48000, 2, 0, kModeJoint, "MP3", "stereo (joint), 128 kbit/s CBR"},
      // Without --rate LAME picks its own rate for a low bit rate, as lame does.
      {strWav44, "l.mp3", "--bitrate 96", 32000, 2, 0, kModeJoint, "MP3",
       "stereo (joint), 96 kbit/s CBR", "wrote 32000 Hz where 44100 Hz was asked"},
      // MPEG-1 has no 100 kbit/s: LAME takes 96 and then a lower rate for it.
      {strWav44, "p.mp3", "--bitrate 100", 32000, 2, 0, kModeJoint, "MP3",
       "stereo (joint), 96 kbit/s CBR",
       "wrote 96 kbit/s at 32000 Hz where 100 kbit/s at 44100 Hz was asked"},
      {strWav44, "m.mp3", "--bitrate 96 --rate 44100 --stereo plain", 44100, 2, 0, kModeStereo,
       "MP3", "stereo (plain), 96 kbit/s CBR"},
      {strWav48x24, "n.mp3", "--rate 32000 --channels 1", 32000, 1, 0, kModeMono, "MP3",
       "mono, 128 kbit/s CBR"},
      {strWav44, "o.mp3", "--stereo joint --vbr --bitrate 192", 44100, 2, 0, kModeJoint, "MP3",
       "stereo (joint), "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::filesystem::path(c.strInput).filename().string() + " -> " + c.pszOutput +
                 " " + c.pszArgs);
    const std::string strOutput = m_dir.File(c.pszOutput);
    const SRun run = Zendrafix("'" + c.strInput + "' '" + strOutput + "' " + c.pszArgs);
    ASSERT_EQ(run.nStatus, 0) << run.strOutput;

    std::map<std::string, std::string> probe = Probe(strOutput);
    EXPECT_EQ(probe["sample_rate"], std::to_string(c.nRate));
    EXPECT_EQ(probe["channels"], std::to_string(c.nChannels));
    if (c.nBits > 0) {
      const std::string& strBits =
          probe["bits_per_sample"] != "0" ? probe["bits_per_sample"] : probe["bits_per_raw_sample"];
      EXPECT_EQ(strBits, std::to_string(c.nBits));
    }
    if (c.nMode >= 0) {
      EXPECT_EQ(FrameModes(strOutput), std::set<uint32_t>{uint32_t(c.nMode)});
    }

    const std::string strExpected = "zendrafix: wrote " + strOutput + ": " + c.pszCodec + ", " +
                                    std::to_string(c.nRate) + " Hz, " + c.pszCoding;
    EXPECT_EQ(run.strLastLine.rfind(strExpected, 0), 0u) << run.strLastLine;
    // Two seconds in (MP3 adds its coder's delay), and a size.
    EXPECT_NE(run.strLastLine.find(", 0:02."), std::string::npos) << run.strLastLine;
    EXPECT_NE(run.strLastLine.find(" kB in "), std::string::npos) << run.strLastLine;
    EXPECT_EQ(run.strNote,
              *c.pszNote ? "zendrafix: note: the encoder " + std::string(c.pszNote) : "");
  }
}

TEST_F(CliDefaultsTest, ExplicitRateIsKeptExactlyForMp3) {
  const std::string strInput = m_dir.File("in.wav");
  WriteWav(strInput, MakeMusic(44100, 44100, 2));
  for (const int nRate : {8000, 16000, 24000, 32000, 44100, 48000}) {
    SCOPED_TRACE(nRate);
    const std::string strOutput = m_dir.File("out" + std::to_string(nRate) + ".mp3");
    const SRun run = Zendrafix("'" + strInput + "' '" + strOutput + "' --bitrate 64 --rate " +
                               std::to_string(nRate));
    ASSERT_EQ(run.nStatus, 0) << run.strOutput;
    EXPECT_EQ(Probe(strOutput)["sample_rate"], std::to_string(nRate));
  }
  // MPEG-2.5 at 8000 Hz goes up to 64 kbit/s: LAME keeps the rate and lowers the bit rate, and
  // the closing line says so.
  const std::string strOutput = m_dir.File("clamped.mp3");
  const SRun run = Zendrafix("'" + strInput + "' '" + strOutput + "' --bitrate 320 --rate 8000");
  ASSERT_EQ(run.nStatus, 0) << run.strOutput;
  EXPECT_EQ(Probe(strOutput)["sample_rate"], "8000");
  EXPECT_NE(run.strLastLine.find(": MP3, 8000 Hz, stereo (joint), 64 kbit/s CBR, 0:01."),
            std::string::npos)
      << run.strLastLine;
  EXPECT_EQ(run.strNote, "zendrafix: note: the encoder wrote 64 kbit/s where 320 kbit/s was asked");
}

TEST_F(CliDefaultsTest, StereoOptionWarnsWhereItDoesNotApplyAndRefusesUnknownModes) {
  const std::string strInput = m_dir.File("in.wav");
  WriteWav(strInput, MakeMusic(44100, 4410, 2));
  const SRun ogg = Zendrafix("'" + strInput + "' '" + m_dir.File("out.ogg") + "' --stereo plain");
  EXPECT_EQ(ogg.nStatus, 0) << ogg.strOutput;
  EXPECT_NE(ogg.strOutput.find("--stereo does not apply to ogg output; ignored"), std::string::npos)
      << ogg.strOutput;
  const SRun bad = Zendrafix("'" + strInput + "' '" + m_dir.File("out.mp3") + "' --stereo ms");
  EXPECT_EQ(bad.nStatus, 2) << bad.strOutput;
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("out.mp3")));
}

// The control itself keeps plain stereo unless a host asks otherwise; one channel stays mono.
TEST_F(CliDefaultsTest, ControlCodesPlainStereoUntilJointIsChosen) {
  const std::string strInput = m_dir.File("in.wav");
  WriteWav(strInput, MakeMusic(44100, 44100, 2));
  zdx_quillon* q = zdx_quillon_create();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(zdx_quillon_get_mp3_stereo_mode(q), ZDX_MP3_STEREO_PLAIN);
  EXPECT_EQ(zdx_quillon_get_mp3_exact_rate(q), 0);
  EXPECT_EQ(zdx_quillon_set_mp3_stereo_mode(q, 7), 0);
  EXPECT_EQ(zdx_quillon_get_mp3_stereo_mode(q), ZDX_MP3_STEREO_PLAIN);
  const struct {
    int nMode;  // -1: left as it is
    int16_t nChannels;
    int nExact;
    int32_t nBitrate;
    int nRate;  // of the written file
    uint32_t nFrameMode;
  } cases[] = {
      {-1, 2, 0, 128, 44100, kModeStereo},
      {ZDX_MP3_STEREO_JOINT, 2, 0, 128, 44100, kModeJoint},
      {ZDX_MP3_STEREO_JOINT, 1, 0, 128, 44100, kModeMono},
      {ZDX_MP3_STEREO_PLAIN, 2, 0, 96, 32000, kModeStereo},
      {ZDX_MP3_STEREO_PLAIN, 2, 1, 96, 44100, kModeStereo},
  };
  int nIndex = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(nIndex);
    if (c.nMode >= 0) {
      EXPECT_EQ(zdx_quillon_set_mp3_stereo_mode(q, c.nMode), 1);
    }
    zdx_quillon_set_mp3_exact_rate(q, c.nExact);
    const std::string strOutput = m_dir.File("out" + std::to_string(nIndex++) + ".mp3");
    zdx_quillon_set_input_file(q, strInput.c_str());
    zdx_quillon_set_output_file(q, strOutput.c_str());
    ASSERT_EQ(zdx_quillon_convert_to_mp3(q, 44100, c.nChannels, c.nBitrate, 0), 1);
    while (zdx_quillon_is_busy(q)) zdx_quillon_wait_messages(q, -1);
    EXPECT_EQ(FrameModes(strOutput), std::set<uint32_t>{c.nFrameMode});
    EXPECT_EQ(Probe(strOutput)["sample_rate"], std::to_string(c.nRate));

    // The library's own reading of the frames agrees.
    zdx_input_coding coding{};
    zdx_quillon_set_input_file(q, strOutput.c_str());
    ASSERT_EQ(zdx_quillon_get_input_coding(q, &coding), 1);
    EXPECT_EQ(coding.stereo_mode, c.nFrameMode == kModeJoint    ? ZDX_MP3_STEREO_JOINT
                                  : c.nFrameMode == kModeStereo ? ZDX_MP3_STEREO_PLAIN
                                                                : -1);
    EXPECT_EQ(coding.vbr, 0);
    EXPECT_EQ(coding.bits_per_sample, 0);
  }
  zdx_quillon_destroy(q);
}

// Decodes with ffmpeg (not the library) to 16-bit PCM.
Pcm DecodeWithFfmpeg(const std::string& strPath, const std::string& strWav) {
  std::string strOutput;
  EXPECT_EQ(
      test::RunCommand("ffmpeg -v error -y -i '" + strPath + "' -c:a pcm_s16le '" + strWav + "'",
                       &strOutput),
      0)
      << strOutput;
  return test::ReadWav(strWav);
}

// The SNR of the decoded file against the input, aligned (the coders' delays differ).
double AlignedSnr(const Pcm& input, const std::string& strMp3, const std::string& strWav) {
  const Pcm decoded = DecodeWithFfmpeg(strMp3, strWav);
  // The offset is found on the first seconds; the whole is compared.
  const auto head = [](const Pcm& pcm) {
    Pcm part = pcm;
    part.samples.resize(std::min(pcm.samples.size(), size_t{88200} * pcm.nChannels));
    return part;
  };
  const long nOffset = test::BestOffset(head(input), head(decoded), 2400);
  return test::SnrDb(input, decoded, nOffset);
}

struct SSnrs {
  double fJoint = 0;
  double fPlain = 0;
  double fFfmpeg = 0;
};

// The command's default (joint) and --stereo plain against ffmpeg's libmp3lame with the same
// settings (128 kbit/s CBR, LAME quality 5, joint stereo).
SSnrs MeasureAt128(const TempDir& dir, const std::string& strInput) {
  const Pcm input = test::ReadWav(strInput);
  SSnrs snrs;
  for (const bool bJoint : {true, false}) {
    const std::string strMp3 = dir.File(bJoint ? "joint.mp3" : "plain.mp3");
    const SRun run = Zendrafix("'" + strInput + "' '" + strMp3 + "' -y --bitrate 128" +
                               (bJoint ? "" : " --stereo plain"));
    EXPECT_EQ(run.nStatus, 0) << run.strOutput;
    (bJoint ? snrs.fJoint : snrs.fPlain) = AlignedSnr(input, strMp3, dir.File("decoded.wav"));
  }
  const std::string strFfmpeg = dir.File("ffmpeg.mp3");
  std::string strOutput;
  EXPECT_EQ(test::RunCommand("ffmpeg -v error -y -i '" + strInput +
                                 "' -c:a libmp3lame -b:a 128k -compression_level 5 "
                                 "-joint_stereo 1 '" +
                                 strFfmpeg + "'",
                             &strOutput),
            0)
      << strOutput;
  snrs.fFfmpeg = AlignedSnr(input, strFfmpeg, dir.File("decoded.wav"));
  return snrs;
}

void ExpectJointPaysOff(const SSnrs& snrs) {
  EXPECT_GE(snrs.fJoint, snrs.fPlain);
  EXPECT_NEAR(snrs.fJoint, snrs.fFfmpeg, 0.5);
  std::printf(
      "aligned SNR at 128 kbit/s: joint %.2f dB, plain %.2f dB, ffmpeg libmp3lame %.2f dB\n",
      snrs.fJoint, snrs.fPlain, snrs.fFfmpeg);
}

TEST_F(CliDefaultsTest, JointStereoSoundsAtLeastAsGoodAsPlainAndAsFfmpegsLame) {
  const std::string strInput = m_dir.File("music.wav");
  WriteWav(strInput, MakeCorrelatedStereo(44100, 441000));
  const SSnrs snrs = MeasureAt128(m_dir, strInput);
  ExpectJointPaysOff(snrs);
  EXPECT_GT(snrs.fJoint, 10.0);
}

// The same on a real recording, where the machine has one (the music the benchmarks use).
TEST_F(CliDefaultsTest, JointStereoOnARealRecording) {
  // The longest recording, as the benchmarks take it.
  std::string strSource;
  std::error_code error;
  uintmax_t nLargest = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           "/usr/share/games/warzone2100/music/albums", error)) {
    const std::string strExtension = entry.path().extension().string();
    if (strExtension != ".opus" && strExtension != ".ogg") continue;
    const uintmax_t nSize = entry.file_size(error);
    if (!error && nSize > nLargest) {
      nLargest = nSize;
      strSource = entry.path().string();
    }
  }
  if (strSource.empty()) GTEST_SKIP() << "no recording on this machine (warzone2100-music)";
  const std::string strInput = m_dir.File("recording.wav");
  std::string strOutput;
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -y -ss 30 -t 30 -i '" + strSource +
                                 "' -ar 44100 -ac 2 -c:a pcm_s16le '" + strInput + "'",
                             &strOutput),
            0)
      << strOutput;
  std::printf("recording: %s\n", strSource.c_str());
  ExpectJointPaysOff(MeasureAt128(m_dir, strInput));
}

}  // namespace
}  // namespace zdx
