#include "cli/batch_plan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "cli/batch_naming.h"
#include "cli/batch_safety.h"
#include "cli/job_outcome.h"
#include "cli/output_formats.h"
#include "cli/std_streams.h"

namespace zdx::cli {
namespace {

namespace fs = std::filesystem;

// An input before its output is named.
struct SSource {
  std::string strInput;
  std::string strDir;     // below the folder it was found in
  std::string strOutput;  // from an INPUT<TAB>OUTPUT line; empty: named by the pattern
};

bool IsHidden(const fs::path& path) {
  const std::string strName = path.filename().string();
  return !strName.empty() && strName.front() == '.';
}

// The audio files in a folder (and below it with -r), in name order; hidden files and folders and
// the output folder are left out, so a rerun never takes its own outputs or temporary files as
// inputs.
bool WalkFolder(const std::string& strFolder, bool bRecursive, const std::string& strOutDir,
                std::vector<SSource>& sources, std::vector<std::string>& errors) {
  std::error_code error;
  const fs::path outDir = fs::weakly_canonical(fs::absolute(strOutDir), error);
  std::vector<SSource> found;
  fs::recursive_directory_iterator it(strFolder, fs::directory_options::skip_permission_denied,
                                      error);
  if (error) {
    errors.push_back("cannot read the folder '" + strFolder + "': " + error.message());
    return false;
  }
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) {
      errors.push_back("cannot read '" + it->path().string() + "': " + error.message());
      return false;
    }
    const fs::path& path = it->path();
    const bool bFolder = it->is_directory(error);
    if (bFolder) {
      if (!bRecursive || IsHidden(path) ||
          (!strOutDir.empty() && fs::weakly_canonical(path, error) == outDir))
        it.disable_recursion_pending();
      continue;
    }
    if (IsHidden(path) || !it->is_regular_file(error) || !LooksLikeAudio(path.string())) continue;
    const fs::path relative = path.lexically_relative(strFolder);
    found.push_back({path.string(), relative.parent_path().string(), ""});
  }
  std::sort(found.begin(), found.end(),
            [](const SSource& a, const SSource& b) { return a.strInput < b.strInput; });
  sources.insert(sources.end(), found.begin(), found.end());
  return true;
}

// The {dir} of a listed input: its folder as the list writes it, mirrored under the output folder,
// so that same-named files of different folders stay apart. A leading '/' and "." steps go; a ".."
// step becomes "_", so no name leaves the output folder.
std::string ListedFolder(const std::string& strInput) {
  std::string strDir;
  for (const fs::path& step : fs::path(strInput).parent_path()) {
    const std::string strStep = step.string();
    if (strStep.empty() || strStep == "/" || strStep == ".") continue;
    strDir += (strDir.empty() ? "" : "/") + (strStep == ".." ? std::string("_") : strStep);
  }
  return strDir;
}

// One input a line, or INPUT<TAB>OUTPUT; empty lines are passed over.
bool ReadList(const std::string& strList, std::vector<SSource>& sources,
              std::vector<std::string>& errors) {
  std::ifstream file;
  if (strList != "-") {
    file.open(strList);
    if (!file) {
      errors.push_back("cannot read the list '" + strList + "'");
      return false;
    }
  }
  std::istream& in = strList == "-" ? std::cin : file;
  std::string strLine;
  while (std::getline(in, strLine)) {
    if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
    if (strLine.empty()) continue;
    const size_t nTab = strLine.find('\t');
    const std::string strInput = strLine.substr(0, nTab);
    sources.push_back({strInput, ListedFolder(strInput),
                       nTab == std::string::npos ? "" : strLine.substr(nTab + 1)});
  }
  return true;
}

bool CollectSources(const BatchOptions& batch, std::vector<SSource>& sources,
                    std::vector<std::string>& errors) {
  for (const std::string& strInput : batch.files) {
    std::error_code error;
    if (fs::is_directory(strInput, error)) {
      if (!WalkFolder(strInput, batch.bRecursive, batch.strOutDir, sources, errors)) return false;
    } else {
      // A missing file is not refused here: it fails on its own, and the others are converted.
      sources.push_back({strInput, "", ""});
    }
  }
  if (!batch.strFromList.empty() && !ReadList(batch.strFromList, sources, errors)) return false;
  return true;
}

std::string FirstExtension(const SOutputFormat& format) {
  std::string strExt = format.extensions;
  strExt = strExt.substr(0, strExt.find(' '));
  return strExt.empty() || strExt.front() != '.' ? strExt : strExt.substr(1);
}

// The {bitrate} of a format: its bit rate setting, the PCM rate of WAV, else its quality.
std::string BitrateText(const SOutputFormat& format, const ConvertOptions& options) {
  const SOutputSettings settings = SettingsFor(format, options);
  // The rate is chosen per input only when its conversion starts, after the names are made.
  if ((format.reads & ZDX_SETTING_BITRATE) && options.bAutoBitrate) return "auto";
  if (format.reads & ZDX_SETTING_BITRATE) return std::to_string(settings.bitrate_kbps);
  if (format.reads & ZDX_SETTING_BITS)
    return std::to_string(static_cast<int64_t>(settings.samples_per_sec) * settings.channels *
                          settings.bits_per_sample / 1000);
  if (format.reads & ZDX_SETTING_QUALITY) return "q" + std::to_string(settings.quality);
  return "0";
}

std::string Stem(const std::string& strPath) {
  return fs::path(strPath).stem().string();
}

// "03 - Title", or "03" for a track the sheet gives no title.
std::string TrackStem(const CQuillon::STrackInfo& track) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", track.nNumber);
  for (const auto& [strKey, strValue] : track.tags)
    if (strKey == "TITLE" && !strValue.empty()) return std::string(number) + " - " + strValue;
  return number;
}

// The image's tags with the track's on top, for names made of tags.
std::vector<std::pair<std::string, std::string>> TrackNameTags(
    std::vector<std::pair<std::string, std::string>> tags, const CQuillon::STrackInfo& track) {
  for (const auto& trackTag : track.tags) {
    tags.erase(std::remove_if(tags.begin(), tags.end(),
                              [&](const auto& field) { return field.first == trackTag.first; }),
               tags.end());
    if (!trackTag.second.empty()) tags.emplace_back(trackTag);
  }
  return tags;
}

}  // namespace

bool LooksLikeAudio(const std::string& strPath) {
  std::string strExt = fs::path(strPath).extension().string();
  std::transform(strExt.begin(), strExt.end(), strExt.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find_if(std::begin(kAudioExtensions), std::end(kAudioExtensions),
                      [&](const char* psz) { return strExt == psz; }) != std::end(kAudioExtensions);
}

bool MakeBatchPlan(const ConvertOptions& options, const BatchOptions& batch, const SShard& shard,
                   SBatchPlan& plan, std::vector<std::string>& errors) {
  const std::string strPattern =
      batch.strNamePattern.empty() ? kDefaultNamePattern : batch.strNamePattern;
  if (std::string strRefusal = NamePatternRefusal(strPattern); !strRefusal.empty()) {
    errors.push_back(strRefusal);
    return false;
  }
  const SOutputFormat* pChosen =
      options.strFormat.empty() ? DefaultOutputFormat() : FindFormatByName(options.strFormat);
  if (!pChosen) {
    errors.push_back("unknown output format '" + options.strFormat + "' (known: " + FormatNames() +
                     ")");
    return false;
  }
  std::vector<SSource> sources;
  if (!CollectSources(batch, sources, errors)) return false;

  const bool bTags = NamePatternUsesTags(strPattern);
  CQuillon reader;  // reads tags for names; starts nothing
  for (const SSource& source : sources) {
    // The other parts' outputs are named too, so that two inputs in different parts cannot write
    // one output unnoticed; only names made from tags, which need every input opened, are left to
    // the part that converts them.
    // An album's gain is worked out from all of its tracks at once, so with --replaygain a folder
    // (where an album's tracks lie) goes to one part whole.
    const bool bMine =
        InShard(options.bReplayGain ? ShardKeyOfFolder(source.strInput) : source.strInput, shard);
    if (!bMine) {
      ++plan.nOutsideShard;
      if (bTags && source.strOutput.empty()) continue;
    }
    if (source.strInput == kStdStream || source.strOutput == kStdStream) {
      errors.push_back("'" + source.strInput + (source.strOutput.empty() ? "" : "\t") +
                       source.strOutput +
                       "': '-' (standard input or output) belongs to the single form; a list names "
                       "files");
      continue;
    }
    SBatchItem item;
    item.bOtherShard = !bMine;
    item.strInput = source.strInput;
    item.pFormat = pChosen;
    if (!source.strOutput.empty()) {
      // A list's own output: relative to the output folder when one is given.
      item.strOutput = batch.strOutDir.empty() || fs::path(source.strOutput).is_absolute()
                           ? source.strOutput
                           : (fs::path(batch.strOutDir) / source.strOutput).string();
      if (options.strFormat.empty()) item.pFormat = FindFormatByPath(item.strOutput);
      if (!item.pFormat) {
        errors.push_back("cannot tell the output format from '" + item.strOutput +
                         "'; name it with --format (" + FormatNames() + ")");
        continue;
      }
    } else if (batch.strOutDir.empty()) {
      errors.push_back("'" + source.strInput + "' has no output: give -o DIR or INPUT<TAB>OUTPUT");
      continue;
    } else {
      SNameSource name;
      name.strStem = Stem(source.strInput);
      name.strDir = source.strDir;
      name.strExt = FirstExtension(*item.pFormat);
      name.strBitrate = BitrateText(*item.pFormat, options);
      reader.SetInputFile(source.strInput);
      if (bTags && bMine) reader.GetInputTags(name.tags);  // an unreadable input fails later
      std::vector<CQuillon::STrackInfo> tracks;
      if (bMine && !batch.bNoCue && !reader.GetInputTracks(tracks))
        item.strFailure = ReasonOf(reader.JobErrorDesc());
      for (const CQuillon::STrackInfo& track : tracks) {
        SBatchItem trackItem = item;
        SNameSource trackName = name;
        trackName.strStem = TrackStem(track);
        trackName.tags = TrackNameTags(name.tags, track);
        trackItem.nTrack = track.nNumber;
        trackItem.nBeginFrame = track.nBeginFrame;
        trackItem.nEndFrame = track.nEndFrame;
        trackItem.trackTags = track.tags;
        trackItem.strOutput = (fs::path(batch.strOutDir) / ExpandNamePattern(strPattern, trackName))
                                  .lexically_normal();
        plan.items.push_back(std::move(trackItem));
      }
      if (!tracks.empty()) continue;
      item.strOutput =
          (fs::path(batch.strOutDir) / ExpandNamePattern(strPattern, name)).lexically_normal();
    }
    plan.items.push_back(std::move(item));
  }
  if (!errors.empty()) return false;
  errors = OutputConflicts(plan.items);
  if (!errors.empty()) return false;
  plan.items.erase(std::remove_if(plan.items.begin(), plan.items.end(),
                                  [](const SBatchItem& item) { return item.bOtherShard; }),
                   plan.items.end());
  const bool bKeepDates = options.bKeepDates.value_or(true);
  for (SBatchItem& item : plan.items) {
    std::error_code error;
    if (options.bOverwrite || !item.strFailure.empty() || !fs::exists(item.strOutput, error))
      continue;
    // With dates kept an output tells whether its input changed since; without, it cannot.
    if (!bKeepDates)
      item.bSkip = true;
    else
      item.bCurrent = DatedAsInput(item.strInput, item.strOutput);
  }
  return true;
}

bool DatedAsInput(const std::string& strInput, const std::string& strOutput) {
  std::error_code inError;
  std::error_code outError;
  const fs::file_time_type input = fs::last_write_time(strInput, inError);
  const fs::file_time_type output = fs::last_write_time(strOutput, outError);
  return !inError && !outError && input == output;
}

}  // namespace zdx::cli
