// What the command says about the end of a job, read from the library's outcome record and last
// error: the precise reason of a failure without the code's generic text, what a damaged input
// lost, and the hidden files of killed runs that the job cleared away.
#pragma once

#include <string>
#include <vector>

#include "zendrafix/quillon.h"

namespace zdx::cli {

// The precise reason in a last-error text: the library puts it on a line of its own after the
// code's text ("Cannot access input file.\ncannot read 'x': No such file or directory" gives
// "cannot read 'x': No such file or directory"). A text with no such line is returned whole.
std::string ReasonOf(const std::string& strDesc);

bool JobFailed(const SOutcome& outcome);
bool JobDamaged(const SOutcome& outcome);

// "warning: 'x.flac' ends at 0:18.9 of 0:30.0 (truncated); ..." or "warning: 'x.opus' is damaged:
// 3 frames (0.06 s) replaced by silence" for a damaged input (strShown is the input as the user
// named it, quotes included); empty for a clean one.
std::string DamageWarning(const std::string& strShown, const SOutcome& outcome);

// "removed '.x.mp3.zdx-ab12cd', left by an interrupted run", one per hidden file the job cleared.
std::vector<std::string> LeftoverNotes(const SOutcome& outcome);

}  // namespace zdx::cli
