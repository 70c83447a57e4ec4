/*
 * Checks reading, copying, overriding, listing and refusing tags across eight audio formats. The
 * suite setup has ffmpeg build a tagged source and an untagged blank per format, and keeps their
 * directory and the cover picture in static members that the tests share. Most tests copy a blank
 * to a fresh target, run CopyTags or WriteTags on it, then read it back with ReadTags. The large
 * copy test also asks ffprobe and ffmpeg, so a mistake made alike in reading and writing still
 * shows. Tests that damage files work on altered copies, because the sources serve the whole
 * suite.
 */
#include "tags/tags.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/damage.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

using test::TempDir;

// The values mix accented Latin letters with Japanese ones. The Japanese letters do not exist in
// Latin-1, so a field stored in that encoding cannot come back equal.
const std::string kTitle = "Ålborg – Ünïcode 東京";
const std::string kArtist = "Ärtist 東京";
const std::string kAlbum = "Albüm – 東京";
const std::string kAlbumArtist = "Ålbum Ärtist";
const std::string kGenre = "Jäzz";
const std::string kComment = "Cömment 東京";
const std::string kComposer = "Cömposer";
const std::string kTrackGain = "-6.50 dB";
const std::string kTrackPeak = "0.988525";
const std::string kAlbumId = "9e8b5a5e-6e1c-4b6a-8a3e-1c2d3e4f5a6b";

// A source format made by ffmpeg: how it is encoded, whether ffmpeg attaches the picture as a
// stream, as a METADATA_BLOCK_PICTURE comment, or not at all, and how it spells the extra fields.
enum class EPicture { kNone, kAsStream, kInComment };
struct SFormat {
  const char* pName;
  const char* pExtension;
  const char* pCodec;  // ffmpeg arguments for the audio
  EPicture picture;
  // When false, the copy test skips its checks for these fields on the source, but still requires
  // whatever was read from it to survive each copy.
  bool bExtraFields;        // ReplayGain and MusicBrainz written by ffmpeg
  const char* pAlbumIdKey;  // the MusicBrainz album id's name in this container
};

// Tests pick entries by position: 0 is mp3, 2 is ogg, 4 is flac and 5 is m4a. Append new formats
// at the end, or those tests will silently use another format.
const SFormat kFormats[] = {
    {"mp3", ".mp3", "-c:a libmp3lame -b:a 64k -id3v2_version 3", EPicture::kAsStream, true,
     "MusicBrainz Album Id"},
    {"aac", ".aac", "-c:a aac -b:a 64k -f adts -write_id3v2 1", EPicture::kNone, true,
     "MusicBrainz Album Id"},
    {"ogg", ".ogg", "-c:a libvorbis -q:a 1", EPicture::kInComment, true, "MUSICBRAINZ_ALBUMID"},
    {"opus", ".opus", "-c:a libopus -b:a 32k -ar 48000", EPicture::kInComment, true,
     "MUSICBRAINZ_ALBUMID"},
    {"flac", ".flac", "-c:a flac", EPicture::kAsStream, true, "MUSICBRAINZ_ALBUMID"},
    {"m4a", ".m4a", "-c:a aac -b:a 64k", EPicture::kAsStream, false, ""},
    {"wma", ".wma", "-c:a wmav2 -b:a 64k", EPicture::kNone, false, ""},
    {"wav", ".wav", "-c:a pcm_s16le", EPicture::kNone, false, ""},
};

// Makes one shell word. Inside single quotes only the quote itself is special, so it closes the
// string, adds an escaped quote and reopens: it's becomes 'it'\''s'.
std::string Quote(const std::string& str) {
  std::string strOut = "'";
  for (const char c : str) strOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return strOut + "'";
}

// Turns each three bytes into four digits of six bits, with missing bytes counted as zero. The
// single byte 0x4D gives n = 0x4D0000, so the digits are 19 and 16 and the result is TQ==. Empty
// input gives an empty string.
std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string strOut;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) |
                       (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < bytes.size() ? uint32_t{bytes[i + 2]} : 0);
    strOut += kDigits[(n >> 18) & 63];
    strOut += kDigits[(n >> 12) & 63];
    // The third digit carries bits of the second byte and the fourth those of the third byte, so
    // each becomes padding when its byte is absent.
    strOut += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    strOut += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return strOut;
}

// The FLAC picture block that Vorbis comments carry base64-encoded.
std::vector<uint8_t> FlacPictureBlock(const std::vector<uint8_t>& png,
                                      const std::string& strDescription) {
  std::vector<uint8_t> block;
  // FLAC stores these numbers as 32 bits with the high byte first: 16 is appended as 00 00 00 10.
  auto put32 = [&block](size_t n) {
    for (int nShift = 24; nShift >= 0; nShift -= 8)
      block.push_back(static_cast<uint8_t>(n >> nShift));
  };
  const std::string strMime = "image/png";
  // Picture type 3 is the front cover, which the copy test expects back as nType.
  put32(3);
  put32(strMime.size());
  block.insert(block.end(), strMime.begin(), strMime.end());
  put32(strDescription.size());
  block.insert(block.end(), strDescription.begin(), strDescription.end());
  // Width, height, bits per pixel and palette size, where 0 means no palette. The first two must
  // agree with the 16x16 image that MakeFixtures draws.
  for (const size_t n : {16, 16, 24, 0}) put32(n);
  put32(png.size());
  block.insert(block.end(), png.begin(), png.end());
  return block;
}

// Tagged sources and untagged targets of every format, made once by ffmpeg.
class TagsTest : public ::testing::Test {
 protected:
  // A null s_pDir is the signal that fixtures are not available: it stays null without the
  // programs and is reset when making the files fails. SetUp then skips every test.
  static void SetUpTestSuite() {
    if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("ffprobe")) return;
    // The directory must exist before MakeFixturesOnce is called, because MakeFixtures builds its
    // paths through s_pDir.
    s_pDir = std::make_unique<TempDir>();
    if (!test::MakeFixturesOnce("tags", __FILE__, test::EMadeBy::kOutsidePrograms, *s_pDir,
                                MakeFixtures))
      s_pDir.reset();
    // Loads the cover from disk, so that s_cover is filled whether or not MakeFixtures ran in this
    // process.
    if (s_pDir) s_cover = test::ReadBytes(Cover());
  }
  // The cover comes first, since later commands take it as an input file or embed its bytes. A
  // failed command does not stop the loop; the failure is collected at the end.
  static bool MakeFixtures() {
    Run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=16x16 -frames:v 1 " +
        Quote(Cover()));
    s_cover = test::ReadBytes(Cover());
    for (const SFormat& format : kFormats) {
      std::string strMeta =
          " -metadata title=" + Quote(kTitle) + " -metadata artist=" + Quote(kArtist) +
          " -metadata album=" + Quote(kAlbum) + " -metadata album_artist=" + Quote(kAlbumArtist) +
          " -metadata track=3/12 -metadata disc=1/2 -metadata date=2024" +
          " -metadata genre=" + Quote(kGenre) + " -metadata comment=" + Quote(kComment) +
          " -metadata composer=" + Quote(kComposer);
      // MOOD stands for a field with no tagkey constant in these tests, so the copies also cover a
      // name that is passed as plain text.
      if (format.bExtraFields) {
        strMeta += " -metadata REPLAYGAIN_TRACK_GAIN=" + Quote(kTrackGain) +
                   " -metadata REPLAYGAIN_TRACK_PEAK=" + kTrackPeak + " -metadata " +
                   Quote(std::string(format.pAlbumIdKey) + "=" + kAlbumId) + " -metadata MOOD=Calm";
      }
      std::string strInputs = " -f lavfi -i sine=f=440:d=0.5";
      std::string strMaps;
      // The second input is the PNG. Mapping both inputs keeps audio and image, and copying the
      // video stream leaves the PNG bytes as they are, which lets the tests compare them with
      // s_cover.
      if (format.picture == EPicture::kAsStream) {
        strInputs += " -i " + Quote(Cover());
        strMaps =
            " -map 0 -map 1 -c:v copy -disposition:v attached_pic -metadata:s:v:0 "
            "comment='Cover (front)'";
      } else if (format.picture == EPicture::kInComment) {
        // Base64 text holds only letters, digits, plus, slash and equals signs, so it needs no
        // shell quoting. It is built from s_cover, which must already be loaded.
        strMeta +=
            " -metadata METADATA_BLOCK_PICTURE=" + Base64(FlacPictureBlock(s_cover, "Cövers"));
      }
      Run("ffmpeg -nostdin -v error -y" + strInputs + strMaps + " " + format.pCodec + strMeta +
          " " + Quote(Source(format)));
      // The blank uses the same codec arguments as the source but another tone, and the
      // -map_metadata option keeps input metadata out of it.
      Run("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=330:d=0.5 -map_metadata -1 " +
          std::string(format.pCodec) + " " + Quote(Blank(format)));
    }
    // ASSERT_EQ inside Run only leaves Run, so its failures have to be looked up here to make the
    // result false.
    return !::testing::Test::HasFatalFailure();
  }
  static void TearDownTestSuite() { s_pDir.reset(); }

  // A skip in SetUp keeps the test body from running, so the bodies and path helpers may use
  // s_pDir without checking it.
  void SetUp() override {
    if (!s_pDir) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  }

  // Has to return void, because ASSERT_EQ leaves the function with a plain return. The caller
  // carries on after a failed command.
  static void Run(const std::string& strCommand) {
    std::string strOutput;
    ASSERT_EQ(test::RunCommand(strCommand, &strOutput), 0) << strCommand << "\n" << strOutput;
  }
  static std::string Cover() { return s_pDir->File("cover.png"); }
  static std::string Source(const SFormat& format) {
    return s_pDir->File(std::string("source-") + format.pName + format.pExtension);
  }
  static std::string Blank(const SFormat& format) {
    return s_pDir->File(std::string("blank-") + format.pName + format.pExtension);
  }
  // A fresh untagged file of the format, as an encoder leaves it.
  static std::string FreshTarget(const SFormat& format, const std::string& strName) {
    // The name and extension decide the path, so two uses of the same name and format share one
    // file and the later copy replaces the earlier.
    const std::string strPath = s_pDir->File(strName + format.pExtension);
    std::filesystem::copy_file(Blank(format), strPath,
                               std::filesystem::copy_options::overwrite_existing);
    return strPath;
  }

  static std::unique_ptr<TempDir> s_pDir;
  static std::vector<uint8_t> s_cover;
};

std::unique_ptr<TempDir> TagsTest::s_pDir;
std::vector<uint8_t> TagsTest::s_cover;

// ffprobe's view of the audio stream's and the file's tags, keys in lower case.
std::map<std::string, std::string> Probe(const std::string& strPath) {
  std::string strOut;
  // The exit status is ignored: if ffprobe prints no tags the map is empty, and the comparisons in
  // the calling test fail.
  test::RunCommand(
      "ffprobe -v error -select_streams a:0 -show_entries format_tags:stream_tags "
      "-of default=nw=1 " +
          Quote(strPath),
      &strOut);
  std::map<std::string, std::string> tags;
  size_t nPos = 0;
  while (nPos < strOut.size()) {
    // A last line without a newline ends at the end of the text, since find then gives npos and
    // min picks the size.
    const size_t nEnd = std::min(strOut.find('\n', nPos), strOut.size());
    const std::string strLine = strOut.substr(nPos, nEnd - nPos);
    nPos = nEnd + 1;
    const size_t nEquals = strLine.find('=');
    // Tag lines look like TAG:title=T. Here the equals sign is at 9, so the key is the five
    // characters from 4 and the value is T. Other lines are passed over, and a value may itself
    // contain equals signs.
    if (strLine.rfind("TAG:", 0) != 0 || nEquals == std::string::npos) continue;
    std::string strKey = strLine.substr(4, nEquals - 4);
    for (char& c : strKey) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // emplace keeps the first value when a key comes twice, for instance from both the stream and
    // the file, or in two spellings that differ only in case.
    tags.emplace(strKey, strLine.substr(nEquals + 1));
  }
  return tags;
}

// The attached picture as ffmpeg extracts it; empty when ffmpeg sees none.
std::vector<uint8_t> ProbePicture(const std::string& strPath, const TempDir& dir) {
  const std::string strOut = dir.File("probed.png");
  // The same output name is used for every call with this directory. Without the removal, a failed
  // extraction could hand back the picture of the previous file.
  std::filesystem::remove(strOut);
  // The stream is copied rather than encoded again, so the result can be compared byte for byte
  // with the embedded picture.
  if (test::RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(strPath) +
                       " -map 0:v:0 -c copy -f image2 -update 1 " + Quote(strOut)) != 0) {
    return {};
  }
  return std::filesystem::exists(strOut) ? test::ReadBytes(strOut) : std::vector<uint8_t>{};
}

// Tries the keys in the order given, since containers name the same field differently. Keys must
// be lower case to match what Probe stores. An absent field and an empty one both give an empty
// string.
std::string FirstOf(const std::map<std::string, std::string>& tags,
                    std::initializer_list<const char*> keys) {
  for (const char* pKey : keys) {
    const auto it = tags.find(pKey);
    if (it != tags.end()) return it->second;
  }
  return {};
}

// Drops a total after the track number: 3/12 gives 3. A string of digits only is returned whole,
// because substr accepts npos as a length.
std::string LeadingNumber(const std::string& str) {
  const size_t nEnd = str.find_first_not_of("0123456789");
  return str.substr(0, nEnd);
}

// Runs all 64 pairs of source and target, a format onto itself included. Each source is first
// checked against the values given to ffmpeg, so that a poor read is not mistaken for a poor copy.
TEST_F(TagsTest, EverySourceCopiesIntoEveryTaggedTarget) {
  for (const SFormat& source : kFormats) {
    STags read;
    std::string strWarning;
    ASSERT_TRUE(ReadTags(Source(source), read, &strWarning)) << source.pName;
    EXPECT_EQ(strWarning, "") << source.pName;
    // The fixture holds what ffmpeg was asked to write (WAV's INFO list has no place for the
    // album artist, the disc or the composer).
    const std::pair<const char*, std::string> common[] = {
        {tagkey::kTitle, kTitle},    {tagkey::kArtist, kArtist},   {tagkey::kAlbum, kAlbum},
        {tagkey::kGenre, kGenre},    {tagkey::kComment, kComment}, {tagkey::kTrackNumber, "3"},
        {tagkey::kTrackTotal, "12"}, {tagkey::kDate, "2024"}};
    // The one value 3/12 given to ffmpeg is expected as two separate fields, number 3 and total
    // 12. The date stays a plain year.
    for (const auto& [pKey, strValue] : common) {
      EXPECT_EQ(read.Get(pKey), strValue) << source.pName << " " << pKey;
    }
    if (source.pName != std::string("wav")) {
      EXPECT_EQ(read.Get(tagkey::kAlbumArtist), kAlbumArtist) << source.pName;
      EXPECT_EQ(read.Get(tagkey::kComposer), kComposer) << source.pName;
      EXPECT_EQ(read.Get(tagkey::kDiscNumber), "1") << source.pName;
      EXPECT_EQ(read.Get(tagkey::kDiscTotal), "2") << source.pName;
    }
    if (source.bExtraFields) {
      EXPECT_EQ(read.Get(tagkey::kTrackGain), kTrackGain) << source.pName;
      EXPECT_EQ(read.Get(tagkey::kTrackPeak), kTrackPeak) << source.pName;
      EXPECT_EQ(read.Get(tagkey::kMbAlbumId), kAlbumId) << source.pName;
      EXPECT_EQ(read.Get("MOOD"), "Calm") << source.pName;
    }
    EXPECT_EQ(read.m_pictures.size(), source.picture == EPicture::kNone ? 0u : 1u) << source.pName;
    for (const SFormat& target : kFormats) {
      SCOPED_TRACE(std::string(source.pName) + " -> " + target.pName);
      const std::string strOut =
          FreshTarget(target, std::string("copy-") + source.pName + "-to-" + target.pName);
      std::string strError;
      std::vector<std::string> dropped;
      ASSERT_EQ(
          CopyTags(Source(source), strOut, STagOptions(), {}, &strWarning, &strError, &dropped),
          ETagWrite::kWritten)
          << strError;

      STags back;
      ASSERT_TRUE(ReadTags(strOut, back, &strWarning));
      EXPECT_EQ(strWarning, "");
      // Every target holds every field of every source, by its own names.
      EXPECT_TRUE(dropped.empty()) << ::testing::PrintToString(dropped);
      // Comparing the whole field set with what was read from the source also catches extra
      // fields, such as leftovers of the blank. It suits a WAV source too, which has fewer fields
      // than the constants above.
      EXPECT_EQ(back.m_fields, read.m_fields);

      const bool bPicture = source.picture != EPicture::kNone;
      if (bPicture) {
        // Must be an ASSERT, since the lines after it index the first picture.
        ASSERT_EQ(back.m_pictures.size(), 1u);
        EXPECT_EQ(back.m_pictures[0].data, s_cover);
        EXPECT_EQ(back.m_pictures[0].strMime, "image/png");
        EXPECT_EQ(back.m_pictures[0].nType, 3);
      } else {
        EXPECT_TRUE(back.m_pictures.empty());
      }

      // ffmpeg reads what was written, by its own names.
      const auto probed = Probe(strOut);
      EXPECT_EQ(FirstOf(probed, {"title"}), kTitle);
      EXPECT_EQ(FirstOf(probed, {"artist"}), kArtist);
      EXPECT_EQ(FirstOf(probed, {"album"}), kAlbum);
      EXPECT_EQ(FirstOf(probed, {"genre"}), kGenre);
      // Some containers store the number and total together, others apart, so only the digits
      // before a slash are compared.
      EXPECT_EQ(LeadingNumber(FirstOf(probed, {"track", "tracknumber"})), "3");
      // ffmpeg reads a WAV's id3 chunk only when the file has no INFO list, and INFO has no
      // album artist.
      if (source.pName != std::string("wav") && target.pName != std::string("wav")) {
        EXPECT_EQ(FirstOf(probed, {"album_artist", "albumartist"}), kAlbumArtist);
      }
      if (bPicture) {
        EXPECT_EQ(ProbePicture(strOut, *s_pDir), s_cover);
      }
    }
  }
}

// Copies an Ogg source into an MP3, which makes the overrides act on fields that come from another
// tag format.
TEST_F(TagsTest, Id3v24OnRequestAndOverridesSetAndRemove) {
  const SFormat& mp3 = kFormats[0];
  const std::string strOut = FreshTarget(mp3, "overrides");
  std::vector<STagOverride> overrides;
  // Covers each form: a lower-case name that replaces a field, an empty value and a bare name that
  // both remove one, a field the source lacks, and the word picture, which removes the cover.
  for (const char* pText : {"title=Nëw 東京", "COMPOSER=", "MOOD", "LABEL=Länd", "picture="}) {
    STagOverride override;
    ASSERT_TRUE(ParseTagOverride(pText, override)) << pText;
    overrides.push_back(override);
  }
  STagOptions options;
  options.nId3v2Version = 4;
  std::string strError;
  ASSERT_EQ(CopyTags(Source(kFormats[2]), strOut, options, overrides, nullptr, &strError),
            ETagWrite::kWritten)
      << strError;
  // An ID3v2 tag starts with the letters ID3, so byte 3 is the major version.
  EXPECT_EQ(test::ReadBytes(strOut)[3], 4) << "ID3v2.4 header";
  STags back;
  ASSERT_TRUE(ReadTags(strOut, back, nullptr));
  EXPECT_EQ(back.Get(tagkey::kTitle), "Nëw 東京");
  EXPECT_EQ(back.Get(tagkey::kComposer), "");
  EXPECT_EQ(back.Get("MOOD"), "");
  EXPECT_EQ(back.Get("LABEL"), "Länd");
  EXPECT_EQ(back.Get(tagkey::kArtist), kArtist);
  EXPECT_TRUE(back.m_pictures.empty());

  STagOverride bad;
  // Refused are an empty text, an empty name, a name with a letter outside ASCII and a name with a
  // line break. Values are less strict, as the Länd override above shows.
  for (const char* pText : {"", "=x", "TÏTLE=x", "A\nB=x"}) {
    EXPECT_FALSE(ParseTagOverride(pText, bad)) << pText;
  }
}

// The input's encoder name, gapless delay and length describe the old encoding: they are not
// copied, and the output keeps what its own encoder wrote.
TEST_F(TagsTest, EncodingFieldsStayWithTheirOwnFile) {
  TempDir dir;
  const std::string strSource = dir.File("encoded.mp3");
  Run("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.3 -c:a libmp3lame -metadata title=T "
      "-metadata iTunSMPB=' 00000000 00000840 000001C0' -metadata TLEN=99999 " +
      Quote(strSource));
  for (const SFormat& target : {kFormats[2], kFormats[5]}) {
    SCOPED_TRACE(target.pName);
    const auto before = Probe(Blank(target));
    // If the blank had no encoder name, the later comparison would hold for two empty strings and
    // prove nothing.
    ASSERT_NE(FirstOf(before, {"encoder"}), "");
    const std::string strOut = FreshTarget(target, std::string("encoded-") + target.pName);
    ASSERT_EQ(CopyTags(strSource, strOut, STagOptions(), {}, nullptr, nullptr),
              ETagWrite::kWritten);
    const auto after = Probe(strOut);
    EXPECT_EQ(FirstOf(after, {"title"}), "T");
    EXPECT_EQ(FirstOf(after, {"encoder"}), FirstOf(before, {"encoder"}));
    EXPECT_EQ(FirstOf(after, {"itunsmpb"}), "");
    EXPECT_EQ(FirstOf(after, {"tlen", "length"}), "");
  }
}

// Files without an ID3v2 tag: ID3v1 (MP3, written by lame) and APE (raw AAC, by ffmpeg) are read
// in its place.
TEST_F(TagsTest, OlderTagsAreReadWhenThereIsNoId3v2) {
  if (!test::HaveProgram("lame")) GTEST_SKIP() << "lame is needed";
  TempDir dir;
  const std::string strWav = dir.File("in.wav");
  test::WriteWav(strWav, test::MakeSines(44100, 11025, {440.0, 660.0}));
  const std::string strV1 = dir.File("v1.mp3");
  const std::string strApe = dir.File("ape.aac");
  // The title, artist and track match those given to ffmpeg below, so one set of expectations
  // serves both files.
  Run("lame --quiet --id3v1-only --tt 'Title v1' --ta Artist --tn 3/12 " + Quote(strWav) + " " +
      Quote(strV1));
  Run("ffmpeg -nostdin -v error -y -i " + Quote(strWav) +
      " -c:a aac -f adts -write_id3v2 0 -write_apetag 1 -metadata 'title=Title v1'"
      " -metadata artist=Artist -metadata track=3/12 " +
      Quote(strApe));
  for (const std::string& strPath : {strV1, strApe}) {
    SCOPED_TRACE(strPath);
    STags tags;
    std::string strWarning;
    ASSERT_TRUE(ReadTags(strPath, tags, &strWarning));
    EXPECT_EQ(strWarning, "");
    EXPECT_EQ(tags.Get(tagkey::kTitle), "Title v1");
    EXPECT_EQ(tags.Get(tagkey::kArtist), "Artist");
    // ID3v1 has room for a track number but not for a total, so the total is not compared.
    EXPECT_EQ(tags.Get(tagkey::kTrackNumber), "3");
  }
}

// The counterpart of the ID3v2.4 test: with default options, byte 3 of the header must be 3.
TEST_F(TagsTest, DefaultWriteIsId3v23) {
  const std::string strOut = FreshTarget(kFormats[0], "v23");
  ASSERT_EQ(CopyTags(Source(kFormats[4]), strOut, STagOptions(), {}, nullptr, nullptr),
            ETagWrite::kWritten);
  const auto bytes = test::ReadBytes(strOut);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "ID3");
  EXPECT_EQ(bytes[3], 3);
}

// Finds a four-letter frame id in the first 4 KiB (the ID3v2 tag of the fixture).
size_t FrameOffset(const std::vector<uint8_t>& bytes, const std::string& strId) {
  const std::string strHead(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 4096));
  // The string starts at byte 0, so the position found is also the offset in the file. It is npos
  // when the id does not occur.
  return strHead.find(strId);
}

TEST_F(TagsTest, DamagedId3FrameCopiesWhatCanBeReadAndWarns) {
  const auto bytes = test::ReadBytes(Source(kFormats[0]));
  // Break the header of the last text frame ffmpeg wrote; the frames before it stay readable.
  size_t nLast = 0;
  std::string strLastId;
  for (const char* pId : {"TIT2", "TPE1", "TALB", "TPE2", "TRCK", "TPOS", "TCON", "TCOM", "TYER"}) {
    const size_t nAt = FrameOffset(bytes, pId);
    // npos is the largest size_t value, so without this check a frame that is absent would count
    // as the last one.
    if (nAt != std::string::npos && nAt > nLast) {
      nLast = nAt;
      strLastId = pId;
    }
  }
  // The ID3v2 header takes 10 bytes and the first frame starts at offset 10. A larger offset means
  // that at least one frame lies before the damage and can still be read.
  ASSERT_GT(nLast, 10u);
  TempDir dir;
  const std::string strDamaged = dir.File("damaged.mp3");
  // Eight bytes cover the frame's four-letter id and its four-byte size, so a reader can neither
  // name the frame nor step over it.
  test::WriteBytes(strDamaged, test::FlipBytes(bytes, nLast, 8));

  for (const SFormat& target : kFormats) {
    SCOPED_TRACE(target.pName);
    const std::string strOut = FreshTarget(target, std::string("from-damaged-") + target.pName);
    std::string strWarning, strError;
    ASSERT_EQ(CopyTags(strDamaged, strOut, STagOptions(), {}, &strWarning, &strError),
              ETagWrite::kWritten)
        << strError;
    EXPECT_NE(strWarning.find("damaged"), std::string::npos) << strWarning;
    EXPECT_NE(strWarning.find(strDamaged), std::string::npos) << strWarning;
    STags back;
    ASSERT_TRUE(ReadTags(strOut, back, nullptr));
    for (const auto& [pId, pKey, strValue] :
         {std::tuple{"TIT2", tagkey::kTitle, kTitle}, std::tuple{"TPE1", tagkey::kArtist, kArtist},
          std::tuple{"TALB", tagkey::kAlbum, kAlbum}}) {
      const size_t nAt = FrameOffset(bytes, pId);
      // Only frames ahead of the broken header are promised to survive. A frame that was not found
      // has the offset npos and is left out here as well.
      if (nAt < nLast) {
        EXPECT_EQ(back.Get(pKey), strValue) << pId;
      }
    }
  }
}

TEST_F(TagsTest, DamagedFilesNeverFailAReadNorCrash) {
  TempDir dir;
  for (const SFormat& format : kFormats) {
    SCOPED_TRACE(format.pName);
    const auto bytes = test::ReadBytes(Source(format));
    // In order: a flipped start, a flipped run a third of the way in, a file cut in half, one cut
    // to 12 bytes, a run of zeros near the start, and an empty file.
    const std::vector<std::vector<uint8_t>> variants = {
        test::FlipBytes(bytes, 0, std::min<size_t>(64, bytes.size())),
        test::FlipBytes(bytes, bytes.size() / 3, 200, 7),
        test::Truncated(bytes, bytes.size() / 2),
        test::Truncated(bytes, 12),
        test::ZeroRun(bytes, 8, 600),
        {}};
    for (size_t i = 0; i < variants.size(); ++i) {
      const std::string strPath = dir.File("bad" + std::to_string(i) + format.pExtension);
      test::WriteBytes(strPath, variants[i]);
      STags tags;
      std::string strWarning;
      // Damage does not make the read fail. False is expected for a file that is missing, as
      // WriteErrorsNameTheFile checks.
      EXPECT_TRUE(ReadTags(strPath, tags, &strWarning)) << i;
      // Writing into a damaged output either works, and the field reads back, or names the
      // file; it never crashes. (TagLib "saves" into a WAV file without a RIFF header by
      // writing nothing.)
      tags.Set(tagkey::kTitle, kTitle);
      std::string strError;
      const ETagWrite status = WriteTags(strPath, tags, STagOptions(), &strError);
      if (status == ETagWrite::kWritten) {
        STags back;
        EXPECT_TRUE(ReadTags(strPath, back, &strWarning)) << i;
        EXPECT_EQ(back.Get(tagkey::kTitle), kTitle) << i;
      } else {
        // kUnknownFormat is not accepted even for the empty file, so the extension has to be
        // enough to settle the format.
        EXPECT_EQ(status, ETagWrite::kFailed) << i;
        EXPECT_NE(strError.find(strPath), std::string::npos) << strError;
      }
    }
  }
}

// TagLib trusts the atoms it rewrites: it moves every offset a chunk offset table's count names,
// whatever the table holds, and pads an ilst up to the size the atom claims. A count of 16
// million in a table of a few entries, or an ilst claiming 2 GB, would have it write that much
// into the file. Such a file is refused, naming it, and left as it was.
TEST_F(TagsTest, Mp4AtomsClaimingMoreThanTheyHoldAreRefused) {
  const SFormat& m4a = kFormats[5];
  ASSERT_STREQ(m4a.pExtension, ".m4a");
  struct SCase {
    const char* pszAtom;
    long nField;  // from the atom's type: the count after version and flags, or the size before
    uint8_t value[4];
  };
  // The stco count becomes 0x00FFFFFF, which is 16777215 entries. The ilst size, stored in the
  // four bytes before the type, becomes 0x7F000000, which is 2130706432 bytes.
  const SCase cases[] = {{"stco", 8, {0, 0xFF, 0xFF, 0xFF}}, {"ilst", -4, {0x7F, 0, 0, 0}}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.pszAtom);
    const std::string strPath = s_pDir->File(std::string("claims-") + c.pszAtom + ".m4a");
    std::vector<uint8_t> bytes = test::ReadBytes(Source(m4a));
    // Finds the first place where the four letters occur, without walking the atoms. The end
    // pointer leaves out the string's closing null.
    const auto it = std::search(bytes.begin(), bytes.end(), c.pszAtom, c.pszAtom + 4);
    ASSERT_NE(it, bytes.end());
    std::copy(std::begin(c.value), std::end(c.value), it + c.nField);
    test::WriteBytes(strPath, bytes);

    STags tags;
    tags.Set(tagkey::kTitle, "a longer title than the one the file holds");
    std::string strError;
    EXPECT_EQ(WriteTags(strPath, tags, STagOptions(), &strError), ETagWrite::kFailed);
    EXPECT_NE(strError.find(strPath), std::string::npos) << strError;
    // Equal bytes show that the refusal came before anything was written, not halfway through.
    EXPECT_EQ(test::ReadBytes(strPath), bytes);
  }
}

TEST_F(TagsTest, AmrAndMmfReportTheTagsDropped) {
  TempDir dir;
  for (const char* pName : {"out.amr", "out.mmf"}) {
    const std::string strPath = dir.File(pName);
    // Both files get the same AMR header, so for the .mmf name the expected answer can only rest
    // on the extension.
    test::WriteBytes(strPath, {'#', '!', 'A', 'M', 'R', '\n'});
    std::string strError;
    EXPECT_EQ(CopyTags(Source(kFormats[0]), strPath, STagOptions(), {}, nullptr, &strError),
              ETagWrite::kNoTagsInFormat)
        << pName;
    EXPECT_STREQ(TagWriteText(ETagWrite::kNoTagsInFormat), "format holds no tags");
    STags tags;
    // Reading such a format is a success with nothing in it, not an error.
    EXPECT_TRUE(ReadTags(strPath, tags, nullptr));
    EXPECT_TRUE(tags.Empty());
  }
}

TEST_F(TagsTest, WriteErrorsNameTheFile) {
  TempDir dir;
  STags tags;
  tags.Set(tagkey::kTitle, kTitle);
  std::string strError;
  const std::string strMissing = dir.File("missing.mp3");
  EXPECT_EQ(WriteTags(strMissing, tags, STagOptions(), &strError), ETagWrite::kFailed);
  EXPECT_NE(strError.find(strMissing), std::string::npos) << strError;

  const std::string strUnknown = dir.File("x.xyz");
  test::WriteBytes(strUnknown, {1, 2, 3});
  // An extension that is not recognised has its own status, apart from kFailed, but the message
  // must still name the file.
  EXPECT_EQ(WriteTags(strUnknown, tags, STagOptions(), &strError), ETagWrite::kUnknownFormat);
  EXPECT_NE(strError.find(strUnknown), std::string::npos) << strError;

  // Root may write to a file whatever its permission bits say, so the write would not fail for
  // that user.
  if (geteuid() != 0) {
    const std::string strReadOnly = FreshTarget(kFormats[2], "readonly");
    std::filesystem::permissions(strReadOnly, std::filesystem::perms::owner_read);
    EXPECT_EQ(WriteTags(strReadOnly, tags, STagOptions(), &strError), ETagWrite::kFailed);
    EXPECT_NE(strError.find(strReadOnly), std::string::npos) << strError;
  }
  EXPECT_FALSE(ReadTags(dir.File("none.ogg"), tags, nullptr));
}

TEST_F(TagsTest, ListingShowsFieldsAndPictures) {
  STags tags;
  ASSERT_TRUE(ReadTags(Source(kFormats[4]), tags, nullptr));
  // A line break inside a value is listed as a backslash and an n, which keeps each field on one
  // line.
  tags.Set(tagkey::kComment, "two\nlines");
  const std::vector<std::string> lines = ListTags(tags);
  auto has = [&lines](const std::string& strLine) {
    return std::find(lines.begin(), lines.end(), strLine) != lines.end();
  };
  EXPECT_TRUE(has("TITLE=" + kTitle));
  EXPECT_TRUE(has("TRACKNUMBER=3"));
  EXPECT_TRUE(has("TRACKTOTAL=12"));
  EXPECT_TRUE(has("COMMENT=two\\nlines"));
  EXPECT_TRUE(has("picture: front cover, image/png, " + std::to_string(s_cover.size()) + " bytes"))
      << ::testing::PrintToString(lines);
}

// A read must not open the file for writing: watchers and backup tools would see the input as
// changed (inotify reports a close after writing even when no byte was written).
TEST_F(TagsTest, ReadingOpensNoFileForWriting) {
  // Without IN_NONBLOCK the read below would wait forever in the good case, where no event
  // arrives.
  const int nWatch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(nWatch, 0);
  for (const SFormat& format : kFormats) {
    SCOPED_TRACE(format.pName);
    // The watch is added after the fixture was written and before ReadTags, so events can come
    // only from the read. Watches of earlier formats stay active on the same descriptor.
    ASSERT_GE(inotify_add_watch(nWatch, Source(format).c_str(), IN_CLOSE_WRITE | IN_MODIFY), 0);
    STags tags;
    ASSERT_TRUE(ReadTags(Source(format), tags, nullptr));
    alignas(inotify_event) char events[4096];
    // With no event pending, read gives -1. A positive result is the size of the events received.
    EXPECT_LE(read(nWatch, events, sizeof events), 0) << "the read opened the file for writing";
  }
  close(nWatch);
}

}  // namespace
}  // namespace zdx
