/*
 * Reports what one input holds, as one line of JSON or as labelled text. RunInfo resolves the
 * input to a path, lets a CQuillon read its format, then its tags and pictures, and runs the
 * analysis last when it was asked for. Printing starts only after these steps, so a step that ends
 * the command leaves no half-written report. Both forms print from the same values, and the
 * helpers before RunInfo turn tags and pictures into JSON or keep a text value on one line.
 */
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/analysis_run.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/host_loop.h"
#include "cli/job_outcome.h"
#include "cli/json_text.h"
#include "cli/misnamed_input.h"
#include "cli/progress.h"
#include "cli/std_streams.h"
#include "cli/written_summary.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {
namespace {

// Values keep their line breaks as \n, so that every entry stays one line.
std::string OneLine(const std::string& str) {
  std::string strOut;
  for (const char c : str) {
    if (c == '\n')
      strOut += "\\n";
    else if (c == '\r')
      strOut += "\\r";
    else
      strOut += c;
  }
  return strOut;
}

using TagList = std::vector<std::pair<std::string, std::string>>;
using PictureList = std::vector<CQuillon::SPictureInfo>;

// "tags": {"KEY": "value", "ARTIST": ["one", "two"]}: a field that repeats becomes an array.
std::string JsonTags(const TagList& fields) {
  std::string strOut = "{";
  for (size_t i = 0; i < fields.size();) {
    // Only neighbours with the same key are joined, so repeats have to arrive side by side to
    // share an array. With ARTIST, ARTIST, TITLE, i = 0 gives nEnd = 2 and an array of two; i = 2
    // gives nEnd = 3 and a plain string.
    size_t nEnd = i + 1;
    while (nEnd < fields.size() && fields[nEnd].first == fields[i].first) ++nEnd;
    // The opening brace alone has length 1, so a longer text means an entry is already there and
    // needs a comma.
    if (strOut.size() > 1) strOut += ", ";
    strOut += JsonString(fields[i].first) + ": ";
    if (nEnd - i == 1) {
      strOut += JsonString(fields[i].second);
    } else {
      strOut += "[";
      for (size_t j = i; j < nEnd; ++j)
        strOut += (j > i ? ", " : "") + JsonString(fields[j].second);
      strOut += "]";
    }
    // The loop header has no increment; this moves past the whole run.
    i = nEnd;
  }
  return strOut + "}";
}

std::string JsonPictures(const PictureList& pictures) {
  std::string strOut = "[";
  for (const CQuillon::SPictureInfo& picture : pictures) {
    if (strOut.size() > 1) strOut += ", ";
    strOut += "{\"type\": " + JsonString(picture.strTypeName) +
              ", \"mime\": " + JsonString(picture.strMime) +
              ", \"bytes\": " + std::to_string(picture.nBytes);
    // The description is left out when empty, while type, mime and bytes are present for each
    // picture.
    if (!picture.strDescription.empty())
      strOut += ", \"description\": " + JsonString(picture.strDescription);
    strOut += "}";
  }
  return strOut + "]";
}

}  // namespace

int RunInfo(const InfoOptions& options) {
  // Declared outside the branch so that it lives until the function returns, as strPath may name
  // its file.
  CStdinFile stdinFile;
  std::string strPath = options.strInput;
  if (options.strInput == kStdStream) {
    std::string strError;
    if (!stdinFile.Open(nullptr, strError)) {
      PrintError(strError);
      return kExitFailure;
    }
    strPath = stdinFile.Path();
  }
  // Messages about standard input would name the path that was opened rather than what the user
  // typed, so they go through ShownStreams; for a named file the two paths are equal and the text
  // is unchanged.
  const auto Shown = [&](const std::string& strText) {
    return strPath == options.strInput ? strText : ShownStreams(strText, strPath, "standard input");
  };
  CQuillon quillon;
  quillon.SetInputFile(strPath);
  SInputInfo info{};
  if (!quillon.GetInputInfo(info)) {
    PrintError(Shown(ReasonOf(quillon.LastErrorDesc())));
    return kExitFailure;
  }
  WarnIfMisnamed(options.strInput, info);
  // The audio was read; a tag that cannot be is only a warning.
  TagList fields;
  PictureList pictures;
  std::string strTagWarning;
  if (!quillon.GetInputTags(fields, &pictures, &strTagWarning))
    strTagWarning = "the tags could not be read";
  if (!strTagWarning.empty()) PrintError("warning: " + Shown(strTagWarning));
  SAnalysis analysis{};
  if (options.bAnalyze) {
    // Exists only inside this block, so the signals are caught just while the analysis runs.
    const CInterrupts interrupts;
    std::string strError;
    switch (RunAnalysis(quillon, interrupts, analysis, strError)) {
      case EAnalysisRun::kDone:
        break;
      case EAnalysisRun::kFailed:
        PrintError(Shown(strError));
        return kExitFailure;
      case EAnalysisRun::kInterrupted:
        PrintError("cancelled (" + SignalName(interrupts.Signal()) + ")");
        // The signal number is kept in the status: SIGINT, which is 2, gives kExitSignalBase + 2.
        return kExitSignalBase + interrupts.Signal();
    }
  }
  if (options.bJson) {
    // JsonTags and JsonPictures return finished JSON and must not be escaped again. The last two
    // fields are both empty without an analysis; with one, they add a comma and its members inside
    // the same object.
    std::printf(
        "{\"file\": %s, \"format\": %s, \"codec\": %s, \"channels\": %d, \"sample_rate\": %d, "
        "\"duration_ms\": %d, \"bitrate_kbps\": %d, \"tags\": %s, \"pictures\": %s%s%s}\n",
        JsonString(options.strInput).c_str(), JsonString(info.format).c_str(),
        JsonString(info.display_name).c_str(), info.channels, info.samples_per_sec,
        info.duration_ms, info.bitrate_kbps, JsonTags(fields).c_str(),
        JsonPictures(pictures).c_str(), options.bAnalyze ? ", " : "",
        options.bAnalyze ? AnalysisJson(analysis).c_str() : "");
    return kExitOk;
  }
  std::printf("File:        %s\nFormat:      %s\nChannels:    %d\nSample rate: %d Hz\n",
              options.strInput.c_str(), info.display_name, info.channels, info.samples_per_sec);
  // To the millisecond, as the line a conversion ends with gives it.
  std::printf("Duration:    %s (%d ms)\n", DurationText(info.duration_ms).c_str(),
              info.duration_ms);
  // A bit rate of 0 or less drops the line here, while the JSON form prints the number as it is.
  if (info.bitrate_kbps > 0) std::printf("Bit rate:    %d kbit/s\n", info.bitrate_kbps);
  if (!fields.empty()) std::printf("Tags:\n");
  for (const auto& [strKey, strValue] : fields)
    std::printf("  %s=%s\n", strKey.c_str(), OneLine(strValue).c_str());
  if (!pictures.empty()) std::printf("Pictures:\n");
  for (const CQuillon::SPictureInfo& picture : pictures) {
    std::printf("  %s, %s, %zu bytes", picture.strTypeName.c_str(),
                picture.strMime.empty() ? "unknown type" : picture.strMime.c_str(), picture.nBytes);
    if (!picture.strDescription.empty())
      std::printf(", \"%s\"", OneLine(picture.strDescription).c_str());
    std::printf("\n");
  }
  if (options.bAnalyze) std::printf("%s", AnalysisLines(analysis).c_str());
  return kExitOk;
}

}  // namespace zdx::cli
