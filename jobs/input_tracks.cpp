#include "jobs/input_tracks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/read_at.h"
#include "formats/cue_sheet.h"
#include "formats/mpeg_audio.h"

namespace zdx {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kCdFramesPerSecond = 75;
// A sheet is a page of text; a larger .cue is something else.
constexpr std::uintmax_t kMaxSheetBytes = 1 << 20;
constexpr const char* kCueSheetTag = "CUESHEET";

std::string Lower(std::string strText) {
  std::transform(strText.begin(), strText.end(), strText.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return strText;
}

bool ReadText(const fs::path& path, std::string& strText) {
  std::error_code error;
  const std::uintmax_t nSize = fs::file_size(path, error);
  if (error || nSize > kMaxSheetBytes) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  strText = text.str();
  return true;
}

// Whether a FILE line names the image: its name alone, as sheets name files beside them.
bool NamesImage(const std::string& strFile, const fs::path& image) {
  if (strFile.empty()) return false;
  std::string strName = strFile;
  std::replace(strName.begin(), strName.end(), '\\', '/');
  return Lower(fs::path(strName).filename().string()) == Lower(image.filename().string());
}

// The .cue files of a folder in name order, kept while the folder's time says it is unchanged:
// a batch asks once per input, and a folder may hold thousands.
std::vector<fs::path> SheetsIn(const fs::path& folder) {
  static std::mutex lock;
  static std::map<std::string, std::pair<fs::file_time_type, std::vector<fs::path>>> known;
  std::error_code error;
  const fs::file_time_type changed = fs::last_write_time(folder, error);
  if (error) return {};
  const std::lock_guard<std::mutex> guard(lock);
  auto& entry = known[folder.string()];
  if (entry.first == changed && changed != fs::file_time_type{}) return entry.second;
  std::vector<fs::path> sheets;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    std::error_code typeError;
    if (Lower(path.extension().string()) == ".cue" && it->is_regular_file(typeError))
      sheets.push_back(path);
  }
  std::sort(sheets.begin(), sheets.end());
  entry = {changed, sheets};
  return sheets;
}

fs::path FolderOf(const fs::path& file) {
  return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

// The .cue files that may belong to the image: the one of the same stem first, then the others in
// its folder in name order.
std::vector<fs::path> SheetsBeside(const fs::path& image) {
  std::vector<fs::path> sheets = SheetsIn(FolderOf(image));
  std::stable_partition(sheets.begin(), sheets.end(),
                        [&](const fs::path& path) { return path.stem() == image.stem(); });
  return sheets;
}

bool StartsAsFlac(const std::string& strPath) {
  const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t head[kId3v2HeaderBytes] = {};
  uint8_t magic[4] = {};
  const bool bHead = ReadFullyAt(fd, 0, head, sizeof head);
  const int64_t nAt = bHead ? std::max<int64_t>(0, Id3v2TagBytes(head)) : 0;
  const bool bFlac = bHead && ReadFullyAt(fd, nAt, magic, 4) && std::memcmp(magic, "fLaC", 4) == 0;
  close(fd);
  return bFlac;
}

void Add(SInputTrack& track, const char* pszKey, const std::string& strValue) {
  track.tags.emplace_back(pszKey, strValue);
}

std::string ImageTag(const SImageFacts& image, const char* pszKey) {
  return image.pTags ? image.pTags->Get(pszKey) : std::string();
}

std::string FirstOf(const std::string& strA, const std::string& strB) {
  return strA.empty() ? strB : strA;
}

// The cuts and tags of the sheet's tracks that stand in the image.
bool MakeTracks(const SCueSheet& sheet, const SImageFacts& image, bool bAllFiles,
                SInputTracks& found, std::string& strError) {
  std::vector<const SSheetTrack*> mine;
  for (const SSheetTrack& track : sheet.tracks)
    if (bAllFiles || NamesImage(track.strFile, image.strPath)) mine.push_back(&track);
  if (mine.empty()) {
    strError = found.strSource + " names no track in '" +
               fs::path(image.strPath).filename().string() + "'";
    return false;
  }
  const auto Frame = [&](int64_t nStart) {
    return sheet.bCdFrames ? nStart * image.nRate / kCdFramesPerSecond : nStart;
  };
  const std::string strAlbumArtist =
      FirstOf(sheet.strPerformer,
              FirstOf(ImageTag(image, tagkey::kAlbumArtist), ImageTag(image, tagkey::kArtist)));
  for (size_t i = 0; i < mine.size(); ++i) {
    const SSheetTrack& entry = *mine[i];
    SInputTrack track;
    track.nNumber = static_cast<int32_t>(i + 1);
    // What comes before the first track's INDEX 01 stays with it, so no sample is left out.
    track.nBeginFrame = i == 0 ? 0 : Frame(entry.nStart);
    track.nEndFrame = i + 1 < mine.size() ? Frame(mine[i + 1]->nStart) : -1;
    if (image.nTotalFrames > 0 && track.nBeginFrame >= image.nTotalFrames) {
      strError = found.strSource + " starts track " + std::to_string(entry.nNumber) +
                 " after the end of the recording";
      return false;
    }
    if (track.nEndFrame >= 0 && track.nEndFrame <= track.nBeginFrame) {
      strError = found.strSource + " gives track " + std::to_string(entry.nNumber) + " no length";
      return false;
    }
    Add(track, tagkey::kTitle, entry.strTitle);  // empty: the image's title is no track's
    Add(track, tagkey::kArtist,
        FirstOf(entry.strPerformer, FirstOf(sheet.strPerformer, ImageTag(image, tagkey::kArtist))));
    Add(track, tagkey::kAlbumArtist, strAlbumArtist);
    Add(track, tagkey::kAlbum, FirstOf(sheet.strTitle, ImageTag(image, tagkey::kAlbum)));
    Add(track, tagkey::kTrackNumber, std::to_string(entry.nNumber));
    Add(track, tagkey::kTrackTotal, std::to_string(mine.size()));
    Add(track, tagkey::kDate, FirstOf(sheet.strDate, ImageTag(image, tagkey::kDate)));
    Add(track, tagkey::kGenre, FirstOf(sheet.strGenre, ImageTag(image, tagkey::kGenre)));
    if (!entry.strSongwriter.empty()) Add(track, tagkey::kComposer, entry.strSongwriter);
    if (!entry.strIsrc.empty()) Add(track, "ISRC", entry.strIsrc);
    // The whole image's sheet and lengths describe no single track.
    Add(track, kCueSheetTag, "");
    Add(track, tagkey::kTrackGain, "");
    Add(track, tagkey::kTrackPeak, "");
    found.tracks.push_back(std::move(track));
  }
  return true;
}

}  // namespace

bool MayHaveTracks(const std::string& strPath) {
  return !SheetsIn(FolderOf(fs::path(strPath))).empty() || StartsAsFlac(strPath);
}

bool FindInputTracks(const SImageFacts& image, SInputTracks& found, std::string& strError) {
  found = SInputTracks{};
  if (image.nRate <= 0) return true;
  const fs::path imagePath(image.strPath);
  for (const fs::path& sheetPath : SheetsBeside(imagePath)) {
    std::string strText;
    const bool bSameStem = sheetPath.stem() == imagePath.stem();
    if (!ReadText(sheetPath, strText)) {
      if (!bSameStem) continue;
      strError = "cannot read the cue sheet '" + sheetPath.string() + "'";
      return false;
    }
    SCueSheet sheet;
    std::string strParseError;
    const bool bParsed = ParseCueSheet(strText, sheet, strParseError);
    // Another image's sheet, or a broken one that does not name this image, is none of its
    // business.
    const bool bNamesImage =
        bParsed && std::any_of(sheet.tracks.begin(), sheet.tracks.end(), [&](const SSheetTrack& t) {
          return NamesImage(t.strFile, imagePath);
        });
    if (!bSameStem && !bNamesImage) continue;
    found.strSource = "'" + sheetPath.string() + "'";
    if (!bParsed) {
      strError = found.strSource + ": " + strParseError;
      return false;
    }
    // A sheet of the image's own stem with one FILE line is the image's, whatever that line says
    // (rippers name the .wav an image was before it was compressed).
    bool bOneFile = true;
    for (const SSheetTrack& track : sheet.tracks)
      bOneFile = bOneFile && track.strFile == sheet.tracks.front().strFile;
    return MakeTracks(sheet, image, bSameStem && bOneFile && !bNamesImage, found, strError);
  }
  if (const std::string strTag = ImageTag(image, kCueSheetTag); !strTag.empty()) {
    SCueSheet sheet;
    found.strSource = "its CUESHEET tag";
    if (!ParseCueSheet(strTag, sheet, strError)) {
      strError = found.strSource + ": " + strError;
      return false;
    }
    return MakeTracks(sheet, image, true, found, strError);
  }
  if (image.bFlac) {
    const int fd = open(image.strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // the decoder has said what is wrong with the file
    SCueSheet sheet;
    std::string strBlockError;
    const bool bFound = ReadFlacCueSheet(fd, sheet, strBlockError);
    close(fd);
    found.strSource = "its CUESHEET block";
    if (!bFound) {
      if (strBlockError.empty()) {
        found.strSource.clear();
        return true;
      }
      strError = found.strSource + ": " + strBlockError;
      return false;
    }
    return MakeTracks(sheet, image, true, found, strError);
  }
  return true;
}

}  // namespace zdx
