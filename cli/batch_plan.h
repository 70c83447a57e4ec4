// The plan of a batch: which inputs, in which order, into which outputs. Made whole before anything
// is converted, so that a plan that would overwrite an input or write one output twice is refused
// before any file is touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/batch_options.h"
#include "cli/batch_shard.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {

struct SBatchItem {
  std::string strInput;   // as given, or the folder given joined with the path below it
  std::string strOutput;  // as it will be written (the output folder joined with its name)
  const SOutputFormat* pFormat = nullptr;
  // The output is there already and -y was not given: with dates kept, left alone when it is dated
  // as its input (current), else converted again; without, always left alone (skipped).
  bool bSkip = false;
  bool bCurrent = false;
  int32_t nDurationMs = 0;   // 0: not looked up, or unknown
  bool bOtherShard = false;  // planned only to check names against this part's
  // One track of an album image: its number (0 for a whole file), its cut in the input's frames
  // and the tags its output gets from the sheet.
  int32_t nTrack = 0;
  int64_t nBeginFrame = 0;
  int64_t nEndFrame = -1;
  std::vector<std::pair<std::string, std::string>> trackTags;
  std::string strFailure;  // known to fail before it starts (an unusable sheet): why
};

struct SBatchPlan {
  std::vector<SBatchItem> items;
  size_t nOutsideShard = 0;  // inputs left to the other parts
};

// Makes the plan of this part; false with the reasons in errors (one line each) when the command
// line cannot be carried out as asked (the exit status is then 2): an unreadable list or folder, a
// name pattern or format that cannot be used, two inputs for one output, an output that is an
// input.
bool MakeBatchPlan(const ConvertOptions& options, const BatchOptions& batch, const SShard& shard,
                   SBatchPlan& plan, std::vector<std::string>& errors);

// Whether the output is dated as its input (both exist and their modification times are equal).
bool DatedAsInput(const std::string& strInput, const std::string& strOutput);

// The extensions of the input formats, for telling audio from covers and notes in a folder (and for
// the shell completions). The library reads a file as what it holds; a file named otherwise is
// still converted when named.
inline constexpr const char* kAudioExtensions[] = {".wav", ".mp3", ".ogg", ".oga", ".opus", ".flac",
                                                   ".wma", ".aac", ".mp4", ".m4a", ".m4p",  ".amr"};
// Whether the file's extension is one of the audio formats the library reads (for folder walks).
bool LooksLikeAudio(const std::string& strPath);

}  // namespace zdx::cli
