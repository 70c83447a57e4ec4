// What the window says when converting ends, for one file and for a queue alike: the text of the
// closing box and the line the status area keeps afterwards. A cancelled run gets no box: its line
// says what was finished and what was stopped.
#pragma once

#include <QString>

#include "app/file_queue.h"

namespace zdx {

struct SEndReport {
  bool bWarning = false;  // a file failed or its input was damaged
  QString strMessage;     // the box's text; empty after a cancel
  QString strStatus;      // the status area's text after the end
  size_t nWritten = 0;    // outputs that are complete in their place
};

SEndReport MakeEndReport(const CFileQueue& queue);

}  // namespace zdx
