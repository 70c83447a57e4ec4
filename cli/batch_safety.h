// What a batch must never do: write over one of its inputs (by name, through a link, or through a
// hard link: files are compared by canonical path and by device and inode), or write one output
// twice (the second would silently replace the first).
#pragma once

#include <string>
#include <vector>

#include "cli/batch_plan.h"

namespace zdx::cli {

// One line per conflict ("'a.wav' and 'b.wav' would both write 'out/a.mp3'"); empty when none.
std::vector<std::string> OutputConflicts(const std::vector<SBatchItem>& items);

}  // namespace zdx::cli
