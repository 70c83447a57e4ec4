// Loudness through the command, checked against other programs: `info --analyze` against ffmpeg's
// ebur128 filter on inputs of many kinds (music-like, speech-like, mono, 48 and 96 kHz, quiet,
// clipped, silent, lossy); `convert --replaygain` tags read back by ffprobe and mutagen, stale
// gain tags of the input replaced; `--normalize` outputs measured by ffmpeg; album gains in a
// batch equal to the tracks' audio measured together.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/loudness_meter.h"
#include "tests/support/command.h"
#include "tests/support/shared_files.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

namespace fs = std::filesystem;
const std::string kProgram = ZDX_BINARY_DIR "/bin/zendrafix";

std::string Quote(const std::string& str) {
  return "'" + str + "'";
}

// Partials with slow tremolo over pink noise: level moves as in music.
const char* kMusic =
    "aevalsrc='0.25*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.5*t))+0.12*sin(2*PI*1320*t)|"
    "0.22*sin(2*PI*330*t)+0.1*sin(2*PI*2640*t)*(0.5+0.5*sin(2*PI*0.3*t))'";

std::string Ffmpeg(const std::string& strSource, const std::string& strArgs,
                   const std::string& strOut) {
  return "ffmpeg -v error -y -f lavfi -i \"" + strSource + "\" " + strArgs + " " + Quote(strOut);
}

// ffmpeg's integrated loudness and true peak of a file ("-inf" peaks read as -infinity).
struct SFfmpegLoudness {
  double fLufs = NAN;
  double fTruePeak = NAN;
};
SFfmpegLoudness FfmpegLoudness(const std::string& strFile) {
  std::string strOut;
  SFfmpegLoudness found;
  if (test::RunCommand("ffmpeg -nostats -hide_banner -i " + Quote(strFile) +
                           " -filter_complex ebur128=peak=true -f null - 2>&1",
                       &strOut) != 0)
    return found;
  const size_t nSummary = strOut.rfind("Summary:");
  if (nSummary == std::string::npos) return found;
  const std::string strSummary = strOut.substr(nSummary);
  const auto After = [&](const std::string& strKey) {
    const size_t nAt = strSummary.find(strKey);
    if (nAt == std::string::npos) return std::numeric_limits<double>::quiet_NaN();
    const std::string strValue = strSummary.substr(nAt + strKey.size(), 16);
    if (strValue.find("-inf") != std::string::npos) return -std::numeric_limits<double>::infinity();
    return std::strtod(strValue.c_str(), nullptr);
  };
  found.fLufs = After("I:");
  found.fTruePeak = After("Peak:");
  return found;
}

// A member of the command's one-line JSON ("loudness_lufs": -16.20): its number, NAN for null.
double JsonNumber(const std::string& strJson, const std::string& strName) {
  const std::string strKey = "\"" + strName + "\": ";
  const size_t nAt = strJson.find(strKey);
  if (nAt == std::string::npos) return -12345.0;
  const std::string strValue = strJson.substr(nAt + strKey.size(), 12);
  if (strValue.rfind("null", 0) == 0) return NAN;
  return std::strtod(strValue.c_str(), nullptr);
}

struct SOurLoudness {
  double fLufs = NAN;
  double fTruePeak = NAN;
  double fSamplePeak = NAN;
};
SOurLoudness OurLoudness(const std::string& strFile) {
  const test::CommandOutcome info =
      test::RunProgram(kProgram, {"info", "--analyze", "--json", strFile});
  EXPECT_EQ(info.nStatus, 0) << info.strErr;
  return {JsonNumber(info.strOut, "loudness_lufs"), JsonNumber(info.strOut, "true_peak_dbtp"),
          JsonNumber(info.strOut, "sample_peak")};
}

// Every tag as KEY=value (key upper case, the container's prefix dropped), as mutagen reads it.
std::map<std::string, std::string> MutagenTags(const std::string& strFile) {
  const std::string strScript =
      "import mutagen,sys\n"
      "f=mutagen.File(sys.argv[1])\n"
      "def val(v):\n"
      "  v=getattr(v,'text',v)\n"
      "  if isinstance(v,list): v=v[0] if v else ''\n"
      "  if isinstance(v,bytes): v=v.decode()\n"
      "  return str(v)\n"
      "for k,v in (f.tags.items() if f.tags else []): print(k.split(':')[-1].upper()+'='+val(v))\n";
  std::string strOut;
  std::map<std::string, std::string> tags;
  // The script holds single quotes only, so the shell takes it in double quotes as it is.
  if (test::RunCommand("/usr/bin/python3 -c \"" + strScript + "\" " + Quote(strFile), &strOut) != 0)
    return tags;
  for (const std::string& strLine : test::Lines(strOut))
    if (const size_t nEq = strLine.find('='); nEq != std::string::npos)
      tags[strLine.substr(0, nEq)] = strLine.substr(nEq + 1);
  return tags;
}

// Every tag as ffprobe reads it (format and stream tags), keys upper case.
std::map<std::string, std::string> FfprobeTags(const std::string& strFile) {
  std::string strOut;
  std::map<std::string, std::string> tags;
  if (test::RunCommand("ffprobe -v error -show_entries format_tags:stream_tags -of default=nw=1 " +
                           Quote(strFile),
                       &strOut) != 0)
    return tags;
  for (const std::string& strLine : test::Lines(strOut)) {
    const size_t nEq = strLine.find('=');
    if (strLine.rfind("TAG:", 0) != 0 || nEq == std::string::npos) continue;
    std::string strKey = strLine.substr(4, nEq - 4);
    for (char& c : strKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    tags[strKey] = strLine.substr(nEq + 1);
  }
  return tags;
}

class LoudnessCommandTest : public test::SharedFilesTest<LoudnessCommandTest> {
 protected:
  static void SetUpTestSuite() {
    for (const char* pszProgram : {"ffmpeg", "ffprobe", "lame", "oggenc"})
      if (!test::HaveProgram(pszProgram)) return;
    if (test::RunCommand("/usr/bin/python3 -c 'import mutagen'") != 0) return;
    const auto File = [](const char* pszName) { return s_pFixtures->File(pszName); };
    MakeSharedFiles("cli-loudness", __FILE__, test::EMadeBy::kOutsidePrograms, [&] {
      const std::string strMusic = std::string(kMusic) + ":s=44100:d=8";
      const std::vector<std::string> commands = {
          Ffmpeg(strMusic, "-c:a flac", File("music.flac")),
          // Speech-like: voice-band noise in syllables with pauses, 16 kHz mono.
          Ffmpeg("anoisesrc=d=8:c=pink:a=0.5:r=16000:seed=3,bandpass=f=900:w=1400,"
                 "volume='if(lt(mod(t,0.45),0.28),1,0.01)':eval=frame",
                 "-ac 1", File("speech.wav")),
          Ffmpeg("anoisesrc=d=6:c=brown:a=0.4:r=22050:seed=5", "-ac 1", File("mono22k.wav")),
          Ffmpeg(std::string(kMusic) + ":s=48000:d=6", "", File("music48k.wav")),
          Ffmpeg(std::string(kMusic) + ":s=96000:d=4", "-c:a flac", File("music96k.flac")),
          Ffmpeg(strMusic + ",volume=-42dB", "-c:a pcm_s24le", File("quiet.wav")),
          // Clipped: a sine driven three times past full scale, flat tops.
          Ffmpeg("aevalsrc='clip(3*sin(2*PI*997*t),-1,1)':s=44100:d=5", "-ac 2",
                 File("clipped.wav")),
          // Loud clicks over a soft bed: a high true peak for its loudness.
          Ffmpeg("aevalsrc='0.05*sin(2*PI*440*t)+0.95*lt(mod(t,0.5),0.0005)':s=44100:d=6", "-ac 2",
                 File("clicks.wav")),
          Ffmpeg("anullsrc=r=44100:cl=stereo", "-t 3", File("silence.wav")),
          "lame --silent -b 192 " + Quote(File("music48k.wav")) + " " + Quote(File("lame.mp3")),
          "oggenc -Q -q 5 " + Quote(File("music.flac")) + " -o " + Quote(File("oggenc.ogg")),
          // Tags a player would level by, measured on other audio: to be replaced, never copied.
          "ffmpeg -v error -y -i " + Quote(File("music.flac")) +
              " -metadata REPLAYGAIN_TRACK_GAIN='+9.99 dB' -metadata REPLAYGAIN_ALBUM_GAIN='+9.99 "
              "dB'"
              " -metadata R128_TRACK_GAIN=999 -metadata TITLE=Stale -c copy " +
              Quote(File("stale.flac")),
      };
      for (const std::string& strCommand : commands)
        if (test::RunCommand(strCommand) != 0) return false;
      return true;
    });
  }
  void SetUp() override {
    if (!s_pFixtures) GTEST_SKIP() << "ffmpeg, ffprobe, lame, oggenc or python3-mutagen is missing";
  }

  test::TempDir m_dir;
};

TEST_F(LoudnessCommandTest, AnalysisAgreesWithFfmpeg) {
  for (const char* pszFile :
       {"music.flac", "speech.wav", "mono22k.wav", "music48k.wav", "music96k.flac", "quiet.wav",
        "clipped.wav", "clicks.wav", "lame.mp3", "oggenc.ogg"}) {
    SCOPED_TRACE(pszFile);
    const std::string strFile = s_pFixtures->File(pszFile);
    const SOurLoudness ours = OurLoudness(strFile);
    const SFfmpegLoudness theirs = FfmpegLoudness(strFile);
    ASSERT_FALSE(std::isnan(theirs.fLufs));
    EXPECT_NEAR(ours.fLufs, theirs.fLufs, 0.1);
    EXPECT_NEAR(ours.fTruePeak, theirs.fTruePeak, 0.2);
    EXPECT_GT(ours.fSamplePeak, 0.0);
    EXPECT_LE(20.0 * std::log10(ours.fSamplePeak), ours.fTruePeak + 0.01);
  }
  // Silence has no loudness: null, where ffmpeg prints its floor.
  const std::string strSilence = s_pFixtures->File("silence.wav");
  const SOurLoudness silence = OurLoudness(strSilence);
  EXPECT_TRUE(std::isnan(silence.fLufs));
  EXPECT_TRUE(std::isnan(silence.fTruePeak));
  EXPECT_EQ(silence.fSamplePeak, 0.0);
  const test::CommandOutcome text = test::RunProgram(kProgram, {"info", "--analyze", strSilence});
  EXPECT_NE(text.strOut.find("Loudness:    none (silence)"), std::string::npos) << text.strOut;
}

// ReplayGain 2.0 track tags for each container that holds them (R128_TRACK_GAIN for Opus, with
// the header's output gain at 0), read back by ffprobe and mutagen; the input's stale gain tags
// are gone, its other tags stay.
TEST_F(LoudnessCommandTest, ReplayGainTagsReadBackByOtherPrograms) {
  const std::string strInput = s_pFixtures->File("stale.flac");
  const SOurLoudness input = OurLoudness(strInput);
  ASSERT_NEAR(input.fLufs, FfmpegLoudness(strInput).fLufs, 0.1);
  for (const char* pszExt : {"mp3", "ogg", "flac", "m4a", "wav", "opus"}) {
    SCOPED_TRACE(pszExt);
    const std::string strExt = pszExt;
    const std::string strOut = m_dir.File("out." + strExt);
    const test::CommandOutcome convert =
        test::RunProgram(kProgram, {"convert", "-q", "--replaygain", strInput, strOut});
    ASSERT_EQ(convert.nStatus, 0) << convert.strErr;
    const auto mutagen = MutagenTags(strOut);
    const auto ffprobe = FfprobeTags(strOut);
    for (const auto* pTags : {&mutagen, &ffprobe}) {
      // ffprobe reads a WAV's RIFF INFO only, where no player looks for gains.
      if (pTags == &ffprobe && strExt == "wav") continue;
      EXPECT_EQ(pTags->count("REPLAYGAIN_ALBUM_GAIN"), 0u);  // stale, and no album here
      // mutagen names ID3's title TIT2 and MP4's by its atom.
      const bool bOwnTitleName =
          pTags == &mutagen && strExt != "ogg" && strExt != "flac" && strExt != "opus";
      if (!bOwnTitleName) {
        const auto title = pTags->find("TITLE");
        EXPECT_TRUE(title != pTags->end() && title->second == "Stale");
      }
      if (strExt == "opus") {
        EXPECT_EQ(pTags->count("REPLAYGAIN_TRACK_GAIN"), 0u);
        const auto r128 = pTags->find("R128_TRACK_GAIN");
        ASSERT_NE(r128, pTags->end());
        EXPECT_NEAR(std::atoi(r128->second.c_str()), (-23.0 - input.fLufs) * 256.0, 2.0);
        continue;
      }
      EXPECT_EQ(pTags->count("R128_TRACK_GAIN"), 0u);
      const auto gain = pTags->find("REPLAYGAIN_TRACK_GAIN");
      const auto peak = pTags->find("REPLAYGAIN_TRACK_PEAK");
      ASSERT_TRUE(gain != pTags->end() && peak != pTags->end());
      EXPECT_NE(gain->second.find(" dB"), std::string::npos) << gain->second;
      EXPECT_NEAR(std::strtod(gain->second.c_str(), nullptr), -18.0 - input.fLufs, 0.011);
      EXPECT_NEAR(std::strtod(peak->second.c_str(), nullptr), input.fSamplePeak, 1e-4);
    }
    if (strExt == "opus") {
      // OpusHead: the output gain (bytes 16-17, little-endian) stays 0.
      const std::vector<uint8_t> bytes = test::ReadBytes(strOut);
      const std::string strBytes(bytes.begin(), bytes.end());
      const size_t nHead = strBytes.find("OpusHead");
      ASSERT_NE(nHead, std::string::npos);
      EXPECT_EQ(bytes[nHead + 16], 0);
      EXPECT_EQ(bytes[nHead + 17], 0);
    }
  }
  // Without --replaygain, a volume change drops the input's gain tags rather than keep wrong ones.
  const std::string strLouder = m_dir.File("louder.ogg");
  ASSERT_EQ(
      test::RunProgram(kProgram, {"convert", "-q", "--volume", "150", strInput, strLouder}).nStatus,
      0);
  const auto louder = MutagenTags(strLouder);
  EXPECT_EQ(louder.count("REPLAYGAIN_TRACK_GAIN") + louder.count("R128_TRACK_GAIN"), 0u);
  EXPECT_EQ(louder.count("TITLE"), 1u);
}

// One gain brings each output to the target as ffmpeg measures it, and never lifts its true peak
// above -1 dBTP: where the target would, the gain is lowered and the command says so.
TEST_F(LoudnessCommandTest, NormalizeReachesTheTargetUnderTheCeiling) {
  const struct {
    const char* pszInput;
    const char* pszOutput;
    const char* pszTarget;
    bool bLimited;
  } kCases[] = {
      {"music.flac", "music.wav", "-16", false},
      {"speech.wav", "speech.flac", "-16", false},
      {"quiet.wav", "quiet.flac", "-16", false},  // +30 dB: more than --volume reaches
      {"clipped.wav", "clipped.wav", "-16", false},
      {"mono22k.wav", "mono22k.mp3", "-16", true},  // brown noise: peaks high for its loudness
      {"music48k.wav", "music48k.opus", "-14", false},
      {"clicks.wav", "clicks.wav", "-16", true},
  };
  for (const auto& kCase : kCases) {
    SCOPED_TRACE(kCase.pszInput);
    const std::string strOut = m_dir.File(kCase.pszOutput);
    const test::CommandOutcome convert = test::RunProgram(
        kProgram,
        {"convert", s_pFixtures->File(kCase.pszInput), strOut, "--normalize", kCase.pszTarget});
    ASSERT_EQ(convert.nStatus, 0) << convert.strErr;
    EXPECT_NE(convert.strErr.find("normalize: "), std::string::npos) << convert.strErr;
    EXPECT_EQ(convert.strErr.find("lowered") != std::string::npos, kCase.bLimited)
        << convert.strErr;
    const SFfmpegLoudness measured = FfmpegLoudness(strOut);
    const double fTarget = std::strtod(kCase.pszTarget, nullptr);
    if (kCase.bLimited)
      EXPECT_LT(measured.fLufs, fTarget - 0.5);
    else
      EXPECT_NEAR(measured.fLufs, fTarget, 0.5);
    EXPECT_LE(measured.fTruePeak, -1.0);
  }
  const test::CommandOutcome silent = test::RunProgram(
      kProgram,
      {"convert", s_pFixtures->File("silence.wav"), m_dir.File("s.wav"), "--normalize", "-16"});
  EXPECT_EQ(silent.nStatus, 0) << silent.strErr;
  EXPECT_NE(silent.strErr.find("silent; no gain"), std::string::npos) << silent.strErr;
  const test::CommandOutcome refused = test::RunProgram(
      kProgram,
      {"convert", s_pFixtures->File("music.flac"), m_dir.File("x.wav"), "--normalize", "5"});
  EXPECT_EQ(refused.nStatus, 2) << refused.strErr;
  EXPECT_FALSE(fs::exists(m_dir.File("x.wav")));
}

// The tracks' audio as ffmpeg decodes it, through a meter each: what the album gain must equal.
double AlbumLufs(const std::vector<std::string>& files) {
  std::vector<std::unique_ptr<CLoudnessMeter>> meters;
  std::vector<const CLoudnessMeter*> pointers;
  for (const std::string& strFile : files) {
    const std::string strWav = strFile + ".f32.wav";
    if (test::RunCommand("ffmpeg -v error -y -i " + Quote(strFile) + " -c:a pcm_f32le " +
                         Quote(strWav)) != 0)
      return NAN;
    const test::Pcm pcm = test::ReadWav(strWav);
    fs::remove(strWav);
    std::vector<float> left(pcm.Frames()), right(pcm.Frames());
    for (size_t i = 0; i < pcm.Frames(); ++i) {
      left[i] = pcm.At(i, 0);
      right[i] = pcm.At(i, pcm.nChannels - 1);
    }
    meters.push_back(std::make_unique<CLoudnessMeter>());
    meters.back()->Start(pcm.nRate, pcm.nChannels);
    meters.back()->Feed(left.data(), right.data(), static_cast<int32_t>(left.size()));
    pointers.push_back(meters.back().get());
  }
  return CLoudnessMeter::CombinedLufs(pointers);
}

// A batch tags each album (one folder, one album tag) with the gain of its tracks together; a
// track without an album tag, or in another folder, is not part of it. Outputs keep their inputs'
// dates, so that a rerun still finds them current.
TEST_F(LoudnessCommandTest, BatchAlbumGainIsTheTracksTogether) {
  const std::string strIn = m_dir.File("in");
  fs::create_directories(strIn + "/a");
  fs::create_directories(strIn + "/b");
  const auto Track = [&](const std::string& strName, const std::string& strVolume,
                         const std::string& strAlbum) {
    const std::string strFile = strIn + "/" + strName;
    const std::string strTag = strAlbum.empty() ? "" : " -metadata ALBUM=" + strAlbum;
    EXPECT_EQ(test::RunCommand(Ffmpeg(std::string(kMusic) + ":s=44100:d=5,volume=" + strVolume,
                                      "-c:a flac" + strTag, strFile)),
              0);
    return strFile;
  };
  const std::vector<std::string> albumA = {Track("a/1.flac", "-3dB", "A"),
                                           Track("a/2.flac", "-9dB", "A"),
                                           Track("a/3.flac", "-14dB", "A")};
  Track("a/single.flac", "0dB", "");
  const std::string strOtherA = Track("b/1.flac", "-20dB", "A");
  const std::string strOut = m_dir.File("out");
  const test::CommandOutcome batch = test::RunProgram(
      kProgram, {"convert", "-r", strIn, "-o", strOut, "--format", "mp3", "--replaygain"});
  ASSERT_EQ(batch.nStatus, 0) << batch.strErr;
  EXPECT_NE(batch.strErr.find("album 'A': 3 tracks"), std::string::npos) << batch.strErr;

  const double fAlbumA = AlbumLufs(albumA);
  ASSERT_TRUE(std::isfinite(fAlbumA));
  double fAlbumPeak = 0.0;
  for (const char* pszName : {"1", "2", "3"}) {
    SCOPED_TRACE(pszName);
    const std::string strFile = strOut + "/a/" + pszName + ".mp3";
    const auto tags = MutagenTags(strFile);
    ASSERT_EQ(tags.count("REPLAYGAIN_ALBUM_GAIN"), 1u);
    EXPECT_NEAR(std::strtod(tags.at("REPLAYGAIN_ALBUM_GAIN").c_str(), nullptr), -18.0 - fAlbumA,
                0.011);
    fAlbumPeak =
        std::max(fAlbumPeak, std::strtod(tags.at("REPLAYGAIN_TRACK_PEAK").c_str(), nullptr));
    EXPECT_EQ(tags.at("REPLAYGAIN_ALBUM_PEAK"),
              MutagenTags(strOut + "/a/1.mp3").at("REPLAYGAIN_ALBUM_PEAK"));
    EXPECT_EQ(fs::last_write_time(strFile), fs::last_write_time(strIn + "/a/" + pszName + ".flac"));
  }
  EXPECT_NEAR(
      std::strtod(MutagenTags(strOut + "/a/1.mp3").at("REPLAYGAIN_ALBUM_PEAK").c_str(), nullptr),
      fAlbumPeak, 1e-6);
  const auto single = MutagenTags(strOut + "/a/single.mp3");
  EXPECT_EQ(single.count("REPLAYGAIN_TRACK_GAIN"), 1u);
  EXPECT_EQ(single.count("REPLAYGAIN_ALBUM_GAIN"), 0u);
  // Album A of folder b is an album of its own: its one track's gain.
  const auto other = MutagenTags(strOut + "/b/1.mp3");
  ASSERT_EQ(other.count("REPLAYGAIN_ALBUM_GAIN"), 1u);
  EXPECT_EQ(other.at("REPLAYGAIN_ALBUM_GAIN"), other.at("REPLAYGAIN_TRACK_GAIN"));
  EXPECT_NEAR(std::strtod(other.at("REPLAYGAIN_ALBUM_GAIN").c_str(), nullptr),
              -18.0 - AlbumLufs({strOtherA}), 0.011);
}

}  // namespace
}  // namespace zdx
