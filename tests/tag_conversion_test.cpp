// Conversions through the control carry the input's tags and pictures into the output: inputs
// tagged by ffmpeg, outputs read back with the tags layer, with the control's tag settings, the
// formats that hold no tags, misnamed inputs, and the command's options and listing.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tags/tags.h"
#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"
#include "zendrafix/zendrafix.h"

namespace zdx {
namespace {

using test::TempDir;

// The dash and the Japanese characters lie outside Latin-1, so a tag path that squeezes text
// through a one-byte encoding gives back a different string and fails the comparisons.
const std::string kTitle = "Ålborg – 東京";
const std::string kArtist = "Ålborg – 東京";

// Makes one literal word for a POSIX shell. Inside single quotes the shell expands nothing, so
// spaces and non-ASCII bytes pass unchanged; a quote in the text closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& str) {
  std::string strOut = "'";
  for (const char c : str) strOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return strOut + "'";
}

// Tagged inputs of the formats ffmpeg attaches a cover to, made once.
class TagConversionTest : public ::testing::Test {
 protected:
  // Googletest calls this before the first test of the suite. When ffmpeg is missing or the inputs
  // cannot be made, s_pDir stays null, and SetUp turns that into a skip.
  static void SetUpTestSuite() {
    if (!test::HaveProgram("ffmpeg")) return;
    s_pDir = new TempDir();
    // Both statics must be set before MakeFixturesOnce: MakeInputs takes no arguments and finds
    // its paths through them. When a kept set is copied in instead, the tests still find the cover
    // by this path.
    s_strCover = s_pDir->File("cover.png");
    // No code of this build goes into the inputs, which is what kOutsidePrograms promises. A step
    // in MakeInputs that called the library would need kThisBuild here.
    if (!test::MakeFixturesOnce("tag-conversion", __FILE__, test::EMadeBy::kOutsidePrograms,
                                *s_pDir, MakeInputs)) {
      delete s_pDir;
      s_pDir = nullptr;
    }
  }
  // Returns bool, so it cannot use ASSERT_*, which needs a void function. It goes on after a
  // failed command, which reports all the failing formats at once, and takes its answer from
  // HasFailure at the end.
  static bool MakeInputs() {
    std::string strOutput;
    EXPECT_EQ(test::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=red:s=16x16 -frames:v 1 " +
                                   Quote(s_strCover) + " 2>&1",
                               &strOutput),
              0)
        << strOutput;
    for (const char* pszExtension : {"mp3", "flac", "m4a"}) {
      const std::string strCodec = std::string(pszExtension) == "mp3"    ? "-c:a libmp3lame"
                                   : std::string(pszExtension) == "flac" ? "-c:a flac"
                                                                         : "-c:a aac";
      // The sound comes from the generated sine (input 0) and the picture from the PNG (input 1).
      // Copying the video stream keeps the PNG's bytes as they are, which the tests rely on when
      // they compare pictures with the cover file. The track is given as 3/12, so number and total
      // can be checked apart.
      const std::string strCommand =
          "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -i " + Quote(s_strCover) +
          " -map 0:a -map 1:v -c:v copy -disposition:v attached_pic " + strCodec +
          " -ac 2 -ar 44100 -metadata title=" + Quote(kTitle) +
          " -metadata artist=" + Quote(kArtist) +
          " -metadata track=3/12 -metadata REPLAYGAIN_TRACK_GAIN='-6.50 dB' " +
          Quote(Input(pszExtension)) + " 2>&1";
      EXPECT_EQ(test::RunCommand(strCommand, &strOutput), 0) << strCommand << "\n" << strOutput;
    }
    return !::testing::Test::HasFailure();
  }
  // Deleting the TempDir removes the inputs and whatever the tests wrote beside them. The pointer
  // may be null here, when the set-up gave up, and deleting null does nothing.
  static void TearDownTestSuite() {
    delete s_pDir;
    s_pDir = nullptr;
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies use s_pDir without checking
    // it.
    if (!s_pDir) GTEST_SKIP() << "ffmpeg is not installed";
  }

  // Path of a made input; MakeInputs provides mp3, flac and m4a. Needs a non-null s_pDir.
  static std::string Input(const std::string& strExtension) {
    return s_pDir->File("in." + strExtension);
  }

  // Converts strInput into strOutput with convert, to its end; the tag warning after it.
  static std::string Convert(CQuillon& quillon, const std::string& strInput,
                             const std::string& strOutput,
                             const std::function<bool(CQuillon&)>& convert) {
    quillon.SetInputFile(strInput);
    quillon.SetOutputFile(strOutput);
    // The convert call starts the job, and its true result says no more than that. The error code
    // and the tag warning are read after the loop has seen the control no longer busy.
    EXPECT_TRUE(convert(quillon)) << quillon.LastErrorDesc();
    while (quillon.IsBusy()) quillon.WaitMessages(-1);
    // Lost tags are reported as a warning beside kOk, not as an error, so this must hold even
    // where the caller expects a warning text.
    EXPECT_EQ(quillon.LastErrorCode(), EError::kOk) << quillon.LastErrorDesc();
    EXPECT_TRUE(std::filesystem::is_regular_file(strOutput));
    return quillon.LastTagWarning();
  }

  // Reads the tags back and treats a warning as a failure, so that later checks do not judge a
  // partly read file. A test that expects a warning has to call ReadTags itself.
  static STags Read(const std::string& strPath) {
    STags tags;
    std::string strWarning;
    EXPECT_TRUE(ReadTags(strPath, tags, &strWarning)) << strPath;
    EXPECT_EQ(strWarning, "") << strPath;
    return tags;
  }

  // Shared by the tests of one process; null means there are no inputs. Outputs go into the same
  // folder, so a name used twice is overwritten.
  static TempDir* s_pDir;
  static std::string s_strCover;
};

TempDir* TagConversionTest::s_pDir = nullptr;
std::string TagConversionTest::s_strCover;

TEST_F(TagConversionTest, FieldsAndCoverReachEveryOutputFormat) {
  // The reference for the pictures: they must arrive byte for byte, not merely as some image.
  const std::vector<uint8_t> cover = test::ReadBytes(s_strCover);
  const struct {
    const char* pszInput;
    const char* pszOutput;
    std::function<bool(CQuillon&)> convert;
    bool bPicture;  // the output's container holds pictures (WAV: in its ID3 chunk)
  } cases[] = {
      {"flac", "mp3", [](CQuillon& q) { return q.ConvertToMp3(44100, 2, 128, false); }, true},
      {"mp3", "ogg", [](CQuillon& q) { return q.ConvertToOgg(44100, 2, 40); }, true},
      {"m4a", "flac", [](CQuillon& q) { return q.ConvertToFlac(44100, 2, 16, 5); }, true},
      {"mp3", "opus", [](CQuillon& q) { return q.ConvertToOpus(2, 64, true); }, true},
      {"flac", "m4a", [](CQuillon& q) { return q.ConvertToMp4(44100, 2, 100); }, true},
      {"m4a", "wav", [](CQuillon& q) { return q.ConvertToWav(44100, 2, 16); }, true},
  };
  // A fresh control for each pair keeps settings and warnings of one conversion out of the next.
  // The rows mix the source and target containers, so the tags have to pass from one tag format to
  // another.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pszInput) + " -> " + c.pszOutput);
    CQuillon quillon;
    const std::string strOutput = s_pDir->File(std::string("out.") + c.pszOutput);
    const std::string strWarning = Convert(quillon, Input(c.pszInput), strOutput, c.convert);
    const STags tags = Read(strOutput);
    EXPECT_EQ(tags.Get(tagkey::kTitle), kTitle);
    EXPECT_EQ(tags.Get(tagkey::kArtist), kArtist);
    // The input says 3/12; this key holds the number alone, without the total.
    EXPECT_EQ(tags.Get(tagkey::kTrackNumber), "3");
    if (c.bPicture) {
      EXPECT_EQ(strWarning, "");
      // ASSERT, because the lines below index the first picture, which an empty list does not
      // have.
      ASSERT_EQ(tags.m_pictures.size(), 1u);
      EXPECT_EQ(tags.m_pictures[0].data, cover);
      // ffmpeg does not always call it a front cover; whatever it is, it stays.
      const STags input = Read(Input(c.pszInput));
      ASSERT_EQ(input.m_pictures.size(), 1u);
      // An MP4 cover has no type: it reads back as the front cover.
      EXPECT_EQ(tags.m_pictures[0].nType,
                std::string(c.pszOutput) == "m4a" ? 3 : input.m_pictures[0].nType);
      EXPECT_EQ(tags.m_pictures[0].strMime, "image/png");
    } else {
      EXPECT_TRUE(tags.m_pictures.empty());
      EXPECT_NE(strWarning.find("PICTURE"), std::string::npos) << strWarning;
    }
  }
}

// Each case converts the same FLAC input to FLAC with the same audio settings, so a difference in
// the tags comes from the case's setup. Get gives an empty string for an absent key, which lets
// one comparison cover both present and removed fields.
TEST_F(TagConversionTest, SettingsShapeWhatIsWritten) {
  const struct {
    const char* pszName;
    std::function<void(CQuillon&)> setup;
    std::vector<std::pair<std::string, std::string>> expected;  // "" value: absent
    bool bPicture;
  } cases[] = {
      {"copied as they are",
       [](CQuillon&) {},
       {{"TITLE", kTitle}, {"REPLAYGAIN_TRACK_GAIN", "-6.50 dB"}},
       true},
      {"set and removed on top",
       [](CQuillon& q) {
         // Keys are matched without regard to case: "title" replaces the copied TITLE, and
         // "picture" below removes the cover. The track number expected in this case shows that
         // fields not named are still copied.
         EXPECT_TRUE(q.SetTag("title", "Nëw"));
         EXPECT_TRUE(q.RemoveTag("ARTIST"));
         EXPECT_TRUE(q.RemoveTag("picture"));
       },
       {{"TITLE", "Nëw"}, {"ARTIST", ""}, {"TRACKNUMBER", "3"}},
       false},
      {"not copied",
       [](CQuillon& q) { q.SetCopyTags(false); },
       {{"TITLE", ""}, {"ARTIST", ""}, {"TRACKNUMBER", ""}},
       false},
      {"not copied, one set",
       [](CQuillon& q) {
         // Turning copying off drops what comes from the input, but not what SetTag adds.
         q.SetCopyTags(false);
         EXPECT_TRUE(q.SetTag("ALBUM", "Only"));
       },
       {{"ALBUM", "Only"}, {"TITLE", ""}},
       false},
      {"changes cleared",
       [](CQuillon& q) {
         // Had the change survived ClearTagChanges, the output would read "Gone"; the expected
         // title is the input's own.
         EXPECT_TRUE(q.SetTag("TITLE", "Gone"));
         q.ClearTagChanges();
       },
       {{"TITLE", kTitle}},
       true},
      {"louder: the gain no longer holds",
       [](CQuillon& q) { q.SetVolumePercent(150); },
       {{"TITLE", kTitle}, {"REPLAYGAIN_TRACK_GAIN", ""}},
       true},
  };
  // The last case raises the volume to 150 percent. The stored -6.50 dB was meant for the input's
  // loudness, so it would mislead a player of the louder output and must be absent, while the
  // title and the cover stay.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CQuillon quillon;
    // A new control copies tags unless told otherwise; the first case depends on this default.
    EXPECT_TRUE(quillon.CopyTags());
    c.setup(quillon);
    const std::string strOutput = s_pDir->File("settings.flac");
    // The cases share one output name, so from the second on the conversion has to replace an
    // existing file. Tags that were removed or not copied on request give no warning.
    EXPECT_EQ(Convert(quillon, Input("flac"), strOutput,
                      [](CQuillon& q) { return q.ConvertToFlac(44100, 2, 16, 5); }),
              "");
    const STags tags = Read(strOutput);
    for (const auto& [strKey, strValue] : c.expected) EXPECT_EQ(tags.Get(strKey), strValue);
    EXPECT_EQ(tags.m_pictures.size(), c.bPicture ? 1u : 0u);
  }
  CQuillon quillon;
  // Refused keys: empty, one with an equals sign, one with a letter outside ASCII. Vorbis comments
  // store KEY=value, so key "A=B" with value "x" would be stored as A=B=x and read back as key A
  // with value "B=x".
  EXPECT_FALSE(quillon.SetTag("", "x"));
  EXPECT_FALSE(quillon.SetTag("A=B", "x"));
  EXPECT_FALSE(quillon.SetTag("TÏTLE", "x"));
}

// The container is told by the contents on both sides: a FLAC file named .mp3 keeps its tags, and
// AMR drops them with a warning, not a failure.
TEST_F(TagConversionTest, ContainerByContentsAndFormatsWithoutTags) {
  const std::string strMisnamed = s_pDir->File("misnamed.mp3");
  std::filesystem::copy_file(Input("flac"), strMisnamed,
                             std::filesystem::copy_options::overwrite_existing);
  CQuillon quillon;
  // The title can arrive here only if the reader goes by the FLAC contents; a reader that trusted
  // the name would look for MP3 tags.
  const std::string strOgg = s_pDir->File("from_misnamed.ogg");
  EXPECT_EQ(Convert(quillon, strMisnamed, strOgg,
                    [](CQuillon& q) { return q.ConvertToOgg(44100, 2, 40); }),
            "");
  EXPECT_EQ(Read(strOgg).Get(tagkey::kTitle), kTitle);

  const std::string strAmr = s_pDir->File("out.amr");
  EXPECT_EQ(
      Convert(quillon, Input("mp3"), strAmr, [](CQuillon& q) { return q.ConvertToAmr(7, 0); }),
      "amr holds no tags; they were dropped");
  // Nothing to drop, nothing to say.
  quillon.SetCopyTags(false);
  // The same control gave a warning in the conversion before, so the empty string also shows that
  // an old warning does not linger into the next job.
  EXPECT_EQ(
      Convert(quillon, Input("mp3"), strAmr, [](CQuillon& q) { return q.ConvertToAmr(7, 0); }), "");

  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<CQuillon::SPictureInfo> pictures;
  // Copying is still off on this control, yet the input's tags are listed: the setting governs
  // what is written, not what can be read. No conversion is needed for this call.
  quillon.SetInputFile(strMisnamed);
  ASSERT_TRUE(quillon.GetInputTags(fields, &pictures));
  EXPECT_NE(std::find(fields.begin(), fields.end(), std::make_pair(std::string("TITLE"), kTitle)),
            fields.end());
  ASSERT_EQ(pictures.size(), 1u);
  // The listing gives a picture's size and type, so the size is compared with the cover file's
  // length.
  EXPECT_EQ(pictures[0].nBytes, test::ReadBytes(s_strCover).size());
  EXPECT_EQ(pictures[0].strMime, "image/png");
}

// A WMA file whose extended content description claims 65535 descriptors in an object of a few
// hundred bytes: TagLib would build them all from beyond the object (most of a second per read in
// a plain build, many under the sanitizers). The header is not given to TagLib: the read is
// instant, the conversion ends well with a warning, and its output is whole.
TEST_F(TagConversionTest, WmaHeaderWhoseCountsOverrunItsBytesIsSkippedWithAWarning) {
  TempDir dir;
  const std::string strWma = dir.File("crafted.wma"), strWav = dir.File("out.wav");
  std::string strOutput;
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 "
                             "-c:a wmav2 -metadata title=T -metadata artist=A " +
                                 Quote(strWma),
                             &strOutput),
            0)
      << strOutput;
  std::vector<uint8_t> bytes = test::ReadBytes(strWma);
  // The identifier is written in the byte order in which it lies in the file, so a plain byte
  // search finds the object wherever ffmpeg placed it.
  const uint8_t kExtendedContent[] = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                      0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
  const auto it = std::search(bytes.begin(), bytes.end(), std::begin(kExtendedContent),
                              std::end(kExtendedContent));
  // Without a match the offset below would point past the end of the vector, so the test has to
  // stop here.
  ASSERT_NE(it, bytes.end());
  // An ASF object starts with a 16-byte identifier and an 8-byte size, so the 16-bit descriptor
  // count begins 16 + 8 = 24 bytes in. Setting both of its bytes to 0xFF gives 65535 in either
  // byte order, while the object's own size stays as it was.
  const auto nCount = static_cast<size_t>(it - bytes.begin()) + 24;
  bytes[nCount] = bytes[nCount + 1] = 0xFF;
  test::WriteBytes(strWma, bytes);

  STags tags;
  std::string strWarning;
  const auto start = std::chrono::steady_clock::now();
  // Called directly because Read would fail on the warning. The damaged header must still count as
  // a successful read.
  EXPECT_TRUE(ReadTags(strWma, tags, &strWarning));
  // The steady clock is not moved by changes to the system time, so the one-second limit measures
  // the read alone.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_NE(strWarning.find("header is damaged"), std::string::npos) << strWarning;

  CQuillon quillon;
  EXPECT_NE(
      Convert(quillon, strWma, strWav, [](CQuillon& q) { return q.ConvertToWav(44100, 1, 16); })
          .find("header is damaged"),
      std::string::npos);
  const test::Pcm pcm = test::ReadWav(strWav);
  // The source lasts one second. At 44100 Hz the tolerance accepts about 39690 to 48510 frames,
  // which leaves room for codec padding but not for a cut output.
  EXPECT_NEAR(static_cast<double>(pcm.Frames()) / pcm.nRate, 1.0, 0.1);
}

// The command: options become the control's settings, the warning one line, info a listing.
TEST_F(TagConversionTest, CommandOptionsAndInfoListing) {
  // The macro expands to a string literal that joins with the path after it, so the test runs this
  // build's program and not one found on PATH.
  const std::string strProgram = ZDX_BINARY_DIR "/bin/zendrafix";
  if (!std::filesystem::exists(strProgram)) GTEST_SKIP() << "the command is not built";
  const std::string strErr = s_pDir->File("stderr.txt");
  // Runs the command with stderr sent to a file, so that it does not mix with the output collected
  // in pOut, and returns the exit status with the stderr text. The file is overwritten by the next
  // run, hence the immediate read. strArgs reaches the shell as it is, so callers quote their
  // paths.
  const auto run = [&](const std::string& strArgs, std::string* pOut) {
    const int nStatus = test::RunCommand(
        "(" + Quote(strProgram) + " " + strArgs + " 2>" + Quote(strErr) + ")", pOut);
    const std::vector<uint8_t> err = test::ReadBytes(strErr);
    return std::make_pair(nStatus, std::string(err.begin(), err.end()));
  };
  // An empty value, as in artist=, removes the field. For track numbers, 7/ sets the number and
  // removes the input's total of 12, while a plain 4 changes the number and keeps that total.
  const struct {
    const char* pszArgs;  // after "convert -q -y IN OUT"
    const char* pszOutput;
    std::vector<std::pair<std::string, std::string>> expected;
    size_t nPictures;
    const char* pszStderr;
  } cases[] = {
      {"", "cli.mp3", {{"TITLE", kTitle}, {"TRACKNUMBER", "3"}}, 1, ""},
      {"--tag TITLE=Nëw --tag artist= --tag 'COMMENT=a b'",
       "cli.ogg",
       {{"TITLE", "Nëw"}, {"ARTIST", ""}, {"COMMENT", "a b"}},
       1,
       ""},
      {"--no-tags", "cli.flac", {{"TITLE", ""}, {"ARTIST", ""}}, 0, ""},
      {"--no-tags --tag ALBUM=Only", "cli.m4a", {{"ALBUM", "Only"}, {"TITLE", ""}}, 0, ""},
      {"", "cli.amr", {}, 0, "zendrafix: warning: amr holds no tags; they were dropped\n"},
      // The input says track 3 of 12: a number with a total replaces both, in every container.
      {"--tag TRACKNUMBER=5/9", "n.mp3", {{"TRACKNUMBER", "5"}, {"TRACKTOTAL", "9"}}, 1, ""},
      {"--tag TRACKNUMBER=5/9", "n.flac", {{"TRACKNUMBER", "5"}, {"TRACKTOTAL", "9"}}, 1, ""},
      {"--tag TRACKNUMBER=5/9", "n.wma", {{"TRACKNUMBER", "5"}, {"TRACKTOTAL", "9"}}, 1, ""},
      {"--tag TRACKNUMBER=7/ --tag DISCNUMBER=1/2",
       "n.m4a",
       {{"TRACKNUMBER", "7"}, {"TRACKTOTAL", ""}, {"DISCNUMBER", "1"}, {"DISCTOTAL", "2"}},
       1,
       ""},
      {"--tag TRACKNUMBER=4", "n4.ogg", {{"TRACKNUMBER", "4"}, {"TRACKTOTAL", "12"}}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pszArgs) + " -> " + c.pszOutput);
    const std::string strOutput = s_pDir->File(c.pszOutput);
    const auto [nStatus, strStderr] =
        run("convert -q -y " + Quote(Input("flac")) + " " + Quote(strOutput) + " " + c.pszArgs,
            nullptr);
    ASSERT_EQ(nStatus, 0) << strStderr;
    // Compared whole, so a conversion with -q that has nothing to warn of must leave stderr empty.
    EXPECT_EQ(strStderr, c.pszStderr);
    // AMR holds no tags to read back; the exit status and the warning line have already settled
    // this case.
    if (std::string(c.pszOutput) == "cli.amr") continue;
    const STags tags = Read(strOutput);
    for (const auto& [strKey, strValue] : c.expected) EXPECT_EQ(tags.Get(strKey), strValue);
    EXPECT_EQ(tags.m_pictures.size(), c.nPictures);
  }
  // An option the command cannot accept ends with status 2.
  EXPECT_EQ(run("convert -q -y --tag NOEQUALS " + Quote(Input("flac")) + " " +
                    Quote(s_pDir->File("refused.mp3")),
                nullptr)
                .first,
            2);
  // A picture is not a text field: a path given as one would only stand beside the old cover.
  const auto [nPicture, strPicture] =
      run("convert -q -y --tag PICTURE=cover.png " + Quote(Input("flac")) + " " +
              Quote(s_pDir->File("refused.mp3")),
          nullptr);
  EXPECT_EQ(nPicture, 2);
  EXPECT_NE(strPicture.find("a picture is no text field; --cover FILE attaches one"),
            std::string::npos)
      << strPicture;
  // Both refused runs above name this output, so the one check shows that neither of them began to
  // write it.
  EXPECT_FALSE(std::filesystem::exists(s_pDir->File("refused.mp3")));
  // --cover replaces the input's PNG front cover with a JPEG, in every container, as other readers
  // see it too; --no-cover drops the pictures and keeps the fields.
  const std::string strJpeg = s_pDir->File("new cover.jpg");
  // The new cover differs from the old one in format, so a leftover PNG would show up by its type.
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -y -f lavfi -i color=red:s=64x64 -frames:v 1 " +
                             Quote(strJpeg)),
            0);
  const std::vector<uint8_t> jpeg = test::ReadBytes(strJpeg);
  for (const char* pszOutput :
       {"cover.mp3", "cover.flac", "cover.m4a", "cover.opus", "cover.wma"}) {
    SCOPED_TRACE(pszOutput);
    const std::string strOutput = s_pDir->File(pszOutput);
    const auto [nStatus, strStderr] = run("convert -q -y --cover " + Quote(strJpeg) + " " +
                                              Quote(Input("flac")) + " " + Quote(strOutput),
                                          nullptr);
    ASSERT_EQ(nStatus, 0) << strStderr;
    const STags tags = Read(strOutput);
    ASSERT_EQ(tags.m_pictures.size(), 1u);
    // Type 3 is the front cover in ID3v2's numbering of pictures. Together with the count of one
    // it shows that the new image took the old one's place and was not added beside it.
    EXPECT_EQ(tags.m_pictures[0].nType, 3);
    EXPECT_EQ(tags.m_pictures[0].strMime, "image/jpeg");
    EXPECT_EQ(tags.m_pictures[0].data, jpeg);
    EXPECT_EQ(tags.Get("TITLE"), kTitle);
    if (std::string(pszOutput) == "cover.opus" || std::string(pszOutput) == "cover.wma") continue;
    std::string strCodecs;
    test::RunCommand(
        "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + Quote(strOutput),
        &strCodecs);
    // Ffprobe lists an attached picture as a video stream: mjpeg for a JPEG, png for a PNG.
    // Finding the first without the second means that the old cover is gone for other readers too.
    EXPECT_NE(strCodecs.find("mjpeg"), std::string::npos) << strCodecs;
    EXPECT_EQ(strCodecs.find("png"), std::string::npos) << strCodecs;
  }
  ASSERT_EQ(run("convert -q -y --no-cover " + Quote(Input("flac")) + " " +
                    Quote(s_pDir->File("bare.ogg")),
                nullptr)
                .first,
            0);
  EXPECT_TRUE(Read(s_pDir->File("bare.ogg")).m_pictures.empty());
  EXPECT_EQ(Read(s_pDir->File("bare.ogg")).Get("TITLE"), kTitle);
  // Only JPEG and PNG, told by their contents, and not past 8 MB; the refusal writes nothing.
  std::vector<uint8_t> large = test::ReadBytes(s_strCover);
  // Growing the vector keeps the PNG's first bytes and fills the rest with zeros up to one byte
  // over eight million. The file still begins as a PNG, so the refusal must be about its size.
  large.resize(8000001);
  test::WriteBytes(s_pDir->File("large.png"), large);
  const struct {
    std::string strFile;
    const char* pszReason;
  } refusals[] = {
      {Input("flac"), "is not a JPEG or PNG image"},
      {s_pDir->File("large.png"), "is larger than a cover may be (8 MB)"},
      {s_pDir->File("missing.jpg"), "cannot read"},
  };
  // The three files fail for different reasons, and the text is checked because the status is 2
  // for all of them.
  for (const auto& refusal : refusals) {
    const auto [nStatus, strStderr] =
        run("convert -q -y --cover " + Quote(refusal.strFile) + " " + Quote(Input("flac")) + " " +
                Quote(s_pDir->File("refused.mp3")),
            nullptr);
    EXPECT_EQ(nStatus, 2) << refusal.strFile;
    EXPECT_NE(strStderr.find(refusal.pszReason), std::string::npos) << strStderr;
    EXPECT_FALSE(std::filesystem::exists(s_pDir->File("refused.mp3")));
  }
  // Other readers see one number and one total (ID3v2's TRCK "5/9", not "5/9/12").
  std::string strTrack;
  // Reads n.mp3, written by the table of cases above, so this must come after that loop.
  test::RunCommand("ffprobe -v error -show_entries format_tags=track -of csv=p=0 " +
                       Quote(s_pDir->File("n.mp3")),
                   &strTrack);
  // The csv=p=0 format prints the bare value and a newline, so the comparison is exact.
  EXPECT_EQ(strTrack, "5/9\n");

  const size_t nCoverBytes = test::ReadBytes(s_strCover).size();
  std::string strText;
  ASSERT_EQ(run("info " + Quote(Input("mp3")), &strText).first, 0);
  EXPECT_NE(strText.find("Tags:\n"), std::string::npos) << strText;
  EXPECT_NE(strText.find("  TITLE=" + kTitle + "\n"), std::string::npos) << strText;
  EXPECT_NE(strText.find("image/png, " + std::to_string(nCoverBytes) + " bytes"), std::string::npos)
      << strText;
  std::string strJson;
  ASSERT_EQ(run("info --json " + Quote(Input("flac")), &strJson).first, 0);
  EXPECT_NE(strJson.find("\"tags\": {"), std::string::npos) << strJson;
  EXPECT_NE(strJson.find("\"TITLE\": \"" + kTitle + "\""), std::string::npos) << strJson;
  EXPECT_NE(strJson.find("\"mime\": \"image/png\", \"bytes\": " + std::to_string(nCoverBytes)),
            std::string::npos)
      << strJson;
}

// What other readers make of the fields a copy writes: ID3v2.3 lists, the comment's language,
// the WMA total in the attribute players read it from.
TEST_F(TagConversionTest, OtherReadersSeeEveryValueTheLanguageAndTheTotals) {
  const std::string strProgram = ZDX_BINARY_DIR "/bin/zendrafix";
  if (!std::filesystem::exists(strProgram)) GTEST_SKIP() << "the command is not built";
  if (!test::HaveProgram("lame") || !test::HaveProgram("metaflac"))
    GTEST_SKIP() << "lame and metaflac are needed";
  const std::string strWav = s_pDir->File("plain.wav");
  // 22050 frames at 44100 Hz make half a second of stereo, enough for files whose tags are what
  // counts.
  test::WriteWav(strWav, test::MakeMusic(44100, 22050, 2));
  const std::string strFlac = s_pDir->File("two artists.flac");
  const std::string strLame = s_pDir->File("lame comment.mp3");
  // ARTIST is set twice to give the FLAC two separate values, and the total has a field of its
  // own, unlike the 3/12 of the shared inputs. The && chain makes a failure of any step show in
  // the one exit status.
  ASSERT_EQ(test::RunCommand("flac -s -f -o " + Quote(strFlac) + " " + Quote(strWav) +
                             " && metaflac --set-tag=ARTIST=Ann --set-tag=ARTIST=Bob "
                             "--set-tag=TRACKNUMBER=3 --set-tag=TRACKTOTAL=12 " +
                             Quote(strFlac) + " && lame --silent --tc hello " + Quote(strWav) +
                             " " + Quote(strLame)),
            0);
  // An ASSERT inside a lambda leaves the lambda, not the test: the failure is recorded and the
  // checks after the call still run.
  const auto convert = [&](const std::string& strIn, const std::string& strOut) {
    ASSERT_EQ(test::RunCommand(Quote(strProgram) + " convert -q -y " + Quote(strIn) + " " +
                               Quote(s_pDir->File(strOut))),
              0);
  };
  // Returns ffprobe's text as printed, with its closing newline, which is why the expected values
  // end in one.
  const auto probe = [&](const std::string& strOut, const std::string& strKey) {
    std::string strText;
    test::RunCommand("ffprobe -v error -show_entries format_tags=" + strKey + " -of csv=p=0 " +
                         Quote(s_pDir->File(strOut)),
                     &strText);
    return strText;
  };
  convert(strFlac, "two.mp3");
  // ID3v2.3 has no separate entries for several artists in one text frame; it joins them with a
  // slash, so Ann and Bob come out as one string.
  EXPECT_EQ(probe("two.mp3", "artist"), "Ann/Bob\n");
  EXPECT_EQ(Read(s_pDir->File("two.mp3")).Get("TRACKTOTAL"), "12");
  convert(strFlac, "two.wma");
  EXPECT_EQ(probe("two.wma", "TotalTracks"), "12\n");
  EXPECT_EQ(Read(s_pDir->File("two.wma")).Get("TRACKTOTAL"), "12");
  // LAME writes its comment in English; TagLib alone would make it "XXX" (unknown).
  ASSERT_EQ(Read(strLame).m_strCommentLanguage, "eng");
  // The language was seen to be "eng" in the input just above, so finding it again in the copy
  // shows that it was carried over and not replaced by a default.
  convert(strLame, "comment.mp3");
  const STags comment = Read(s_pDir->File("comment.mp3"));
  EXPECT_EQ(comment.Get("COMMENT"), "hello");
  EXPECT_EQ(comment.m_strCommentLanguage, "eng");
}

// Makes every hidden output in the folder read-only as the conversion begins: the encoder writes
// through the descriptor it already holds, but TagLib, which opens the file again, cannot.
class CLockHiddenOutputs : public IQuillonEvents {
 public:
  explicit CLockHiddenOutputs(std::filesystem::path folder) : m_folder(std::move(folder)) {}
  // The prefix follows from the output name locked.mp3, so the two must change together. The
  // hidden file has to exist by the time this event arrives, or nothing is locked.
  void OnConvertBegin() override {
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
      if (entry.path().filename().string().rfind(".locked.mp3.zdx-", 0) == 0)
        m_nLocked += chmod(entry.path().c_str(), 0444) == 0 ? 1 : 0;
  }
  // Counts the files whose mode was changed. The test expects exactly 1, which proves that the
  // failed tag write was met under the intended conditions.
  int m_nLocked = 0;

 private:
  std::filesystem::path m_folder;
};

// A tag write that fails leaves the audio in place and says why. Root may write any file, so the
// conversion runs in a child that gives up root first (as nobody) when the tests run as root.
TEST_F(TagConversionTest, FailedTagWriteWarnsAndKeepsTheAudio) {
  TempDir dir;
  // The child may run as nobody, who has to create the output in this folder and read the input,
  // hence the wide mode here and the world-readable copy below.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  const std::string strInput = dir.File("in.mp3");
  const std::string strOutput = dir.File("locked.mp3");
  std::filesystem::copy_file(Input("mp3"), strInput);
  ASSERT_EQ(chmod(strInput.c_str(), 0644), 0);

  // Googletest results recorded in the child would be lost with its process, so the child makes no
  // expectations; it sends a line of text through the pipe and the parent judges it.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    std::string strReport;
    // The order matters: groups first, then the group id, the user id last, since a process that
    // has given up root may no longer change its groups. Setting the real, effective and saved ids
    // together leaves no way back to root. Without root at the start the file mode already binds,
    // and nothing is given up.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0)) {
      strReport = "skip: cannot give up root";
    } else {
      CQuillon quillon;
      CLockHiddenOutputs lock(dir.Path());
      quillon.Connect(&lock);
      quillon.SetInputFile(strInput);
      quillon.SetOutputFile(strOutput);
      if (!quillon.ConvertToMp3(44100, 2, 128, false)) {
        strReport = "start failed: " + quillon.LastErrorDesc();
      } else {
        while (quillon.IsBusy()) quillon.WaitMessages(-1);
        // Error code, number of locked files, then the warning. The expected start "0 1 the tags
        // were not written (" thus means: ended well, one file locked, tag write failed.
        strReport = std::to_string(static_cast<int>(quillon.LastErrorCode())) + " " +
                    std::to_string(lock.m_nLocked) + " " + quillon.LastTagWarning();
      }
    }
    // The child leaves through _exit so that it neither goes on with the remaining tests nor runs
    // the destructor of its copy of dir, which would remove the folder while the parent still
    // needs it. Status 2 tells the parent that the report was not delivered.
    if (write(fds[1], strReport.data(), strReport.size()) < 0) _exit(2);
    _exit(0);
  }
  // The parent has to close its own copy of the write end; otherwise read would never report the
  // end of the data and the loop below would hang.
  close(fds[1]);
  std::string strReport;
  char buffer[512];
  // A pipe may deliver the report in pieces, so they are gathered until read returns 0 or an
  // error. Waiting for the child comes afterwards, so a child blocked on a full pipe cannot stall
  // both sides.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    strReport.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << strReport;
  // The skip has to be declared here, in the process whose result googletest reports.
  if (strReport.rfind("skip:", 0) == 0) GTEST_SKIP() << strReport;

  // The job ended well, the hidden file was locked, and the warning names the failed write.
  EXPECT_EQ(strReport.rfind("0 1 the tags were not written (", 0), 0u) << strReport;
  EXPECT_NE(strReport.find("cannot be opened for writing"), std::string::npos) << strReport;
  // The audio is in place, whole, and without tags.
  ASSERT_TRUE(std::filesystem::is_regular_file(strOutput)) << strReport;
  EXPECT_EQ(Read(strOutput).Get(tagkey::kTitle), "");
  std::string strProbe;
  ASSERT_EQ(test::RunCommand(
                "ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(strOutput),
                &strProbe),
            0)
      << strProbe;
  // One second of input, with both coders' delays.
  EXPECT_NEAR(std::stod(strProbe), 1.1, 0.1);
}

// The C interface's tag calls from reading the input's tags to a written output.
TEST_F(TagConversionTest, CInterfaceTagCallsEndToEnd) {
  // One handle serves the whole test, so settings and tag changes carry over from one conversion
  // to the next until they are cleared.
  zdx_quillon* q = zdx_quillon_create();
  ASSERT_NE(q, nullptr);
  const auto convert = [q](const std::string& strInput, const std::string& strOutput,
                           const char* pszFormat) {
    zdx_quillon_set_input_file(q, strInput.c_str());
    zdx_quillon_set_output_file(q, strOutput.c_str());
    EXPECT_EQ(zdx_quillon_convert(q, pszFormat, nullptr), 1);
    while (zdx_quillon_is_busy(q)) zdx_quillon_wait_messages(q, -1);
    EXPECT_EQ(zdx_quillon_get_last_error_code(), ZDX_ERROR_OK);
    // The returned string belongs to the caller: it is copied first and then given back through
    // zdx_quillon_free_string. Null is read as no warning.
    char* pszWarning = zdx_quillon_tag_warning(q);
    const std::string strWarning = pszWarning ? pszWarning : "";
    zdx_quillon_free_string(pszWarning);
    return strWarning;
  };

  // The input's fields and its picture.
  zdx_quillon_set_input_file(q, Input("mp3").c_str());
  const int nTags = zdx_quillon_input_tag_count(q);
  ASSERT_GT(nTags, 0);
  std::vector<std::pair<std::string, std::string>> fields;
  // The key and value pointers are not freed here, unlike the warning string; they are copied at
  // once, so nothing depends on how long they stay valid.
  for (int i = 0; i < nTags; ++i) {
    const char* pszKey = nullptr;
    const char* pszValue = nullptr;
    ASSERT_EQ(zdx_quillon_input_tag_at(q, i, &pszKey, &pszValue), 1);
    fields.emplace_back(pszKey, pszValue);
  }
  EXPECT_NE(std::find(fields.begin(), fields.end(), std::make_pair(std::string("TITLE"), kTitle)),
            fields.end());
  const char* pszKey = nullptr;
  const char* pszValue = nullptr;
  // Valid indexes run from 0 to nTags - 1. One past the end and a negative one are answered with
  // 0.
  EXPECT_EQ(zdx_quillon_input_tag_at(q, nTags, &pszKey, &pszValue), 0);
  EXPECT_EQ(zdx_quillon_input_tag_at(q, -1, &pszKey, &pszValue), 0);
  ASSERT_EQ(zdx_quillon_input_picture_count(q), 1);
  int nType = -1;
  const char* pszTypeName = nullptr;
  const char* pszMime = nullptr;
  int64_t nBytes = 0;
  ASSERT_EQ(zdx_quillon_input_picture_at(q, 0, &nType, &pszTypeName, &pszMime, &nBytes), 1);
  EXPECT_EQ(std::string(pszMime), "image/png");
  EXPECT_NE(std::string(pszTypeName), "");
  EXPECT_EQ(nBytes, static_cast<int64_t>(test::ReadBytes(s_strCover).size()));
  EXPECT_EQ(zdx_quillon_input_picture_at(q, 1, &nType, &pszTypeName, &pszMime, &nBytes), 0);

  // Changes on top of the copied tags.
  EXPECT_EQ(zdx_quillon_get_copy_tags(q), 1);
  EXPECT_EQ(zdx_quillon_set_tag(q, "title", "Nëw"), 1);
  EXPECT_EQ(zdx_quillon_remove_tag(q, "ARTIST"), 1);
  // Refused calls return 0, also for an empty or null key. The conversion that follows shows that
  // they leave the two accepted changes in force.
  EXPECT_EQ(zdx_quillon_set_tag(q, "A=B", "x"), 0);
  EXPECT_EQ(zdx_quillon_remove_tag(q, ""), 0);
  EXPECT_EQ(zdx_quillon_set_tag(q, nullptr, "x"), 0);
  const std::string strOgg = s_pDir->File("c_api.ogg");
  EXPECT_EQ(convert(Input("mp3"), strOgg, "ogg"), "");
  STags tags = Read(strOgg);
  EXPECT_EQ(tags.Get(tagkey::kTitle), "Nëw");
  EXPECT_EQ(tags.Get(tagkey::kArtist), "");
  EXPECT_EQ(tags.Get(tagkey::kTrackNumber), "3");
  EXPECT_EQ(tags.m_pictures.size(), 1u);

  // Cleared changes and no copying: only what is set now.
  zdx_quillon_clear_tag_changes(q);
  zdx_quillon_set_copy_tags(q, 0);
  EXPECT_EQ(zdx_quillon_get_copy_tags(q), 0);
  // This change stays set for the AMR conversion further down too, so even with copying off there
  // is a tag to drop and the warning appears.
  EXPECT_EQ(zdx_quillon_set_tag(q, "ALBUM", "Only"), 1);
  const std::string strFlac = s_pDir->File("c_api.flac");
  EXPECT_EQ(convert(Input("mp3"), strFlac, "flac"), "");
  tags = Read(strFlac);
  EXPECT_EQ(tags.Get(tagkey::kAlbum), "Only");
  EXPECT_EQ(tags.Get(tagkey::kTitle), "");
  EXPECT_TRUE(tags.m_pictures.empty());

  // A format without tags says so.
  EXPECT_EQ(convert(Input("mp3"), s_pDir->File("c_api.amr"), "amr"),
            "amr holds no tags; they were dropped");

  // An input that cannot be read.
  zdx_quillon_set_input_file(q, s_pDir->File("missing.mp3").c_str());
  // -1 tells an unreadable input from one that has no tags, which would count 0. The picture count
  // below answers 0 for the same input, so the reason has to be taken from the error code.
  EXPECT_EQ(zdx_quillon_input_tag_count(q), -1);
  EXPECT_EQ(zdx_quillon_get_last_error_code(), ZDX_ERROR_INPUT_FILE);
  EXPECT_EQ(zdx_quillon_input_picture_count(q), 0);
  zdx_quillon_destroy(q);
}

}  // namespace
}  // namespace zdx
