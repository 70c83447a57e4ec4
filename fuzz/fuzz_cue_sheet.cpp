// The track lists of album images (formats/cue_sheet.cpp) on arbitrary bytes, three ways: as the
// text of a .cue file (through libcue), as the body of a FLAC CUESHEET block, and as a whole FLAC
// file whose metadata blocks are walked to find one. What a parse accepts must be a list the
// batch can cut by: tracks in order, none starting before zero.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/cue_sheet.h"
#include "fuzz/fuzz_file.h"

namespace {

void CheckTracks(const zdx::SCueSheet& sheet, bool bByFile) {
  if (sheet.tracks.empty()) __builtin_trap();
  for (size_t i = 0; i < sheet.tracks.size(); ++i) {
    const zdx::SSheetTrack& track = sheet.tracks[i];
    if (track.nStart < 0) __builtin_trap();
    if (i == 0) continue;
    const zdx::SSheetTrack& before = sheet.tracks[i - 1];
    // A text sheet may start again at zero under its next FILE line.
    if ((!bByFile || before.strFile == track.strFile) && track.nStart < before.nStart)
      __builtin_trap();
  }
}

// The bytes as a file without touching the disk: the reader takes a descriptor.
void ReadAsFlacFile(const uint8_t* pData, size_t nSize) {
  const int fd = memfd_create("zdx-fuzz-cue", 0);
  if (fd < 0) return;
  const bool bWritten = WriteAll(fd, pData, nSize);
  zdx::SCueSheet sheet;
  std::string strError;
  if (bWritten && zdx::ReadFlacCueSheet(fd, sheet, strError)) CheckTracks(sheet, false);
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  zdx::SCueSheet sheet;
  std::string strError;
  const std::string strText(reinterpret_cast<const char*>(pData), nSize);
  if (zdx::ParseCueSheet(strText, sheet, strError)) {
    if (!sheet.bCdFrames) __builtin_trap();
    CheckTracks(sheet, true);
  } else if (strError.empty()) {
    __builtin_trap();
  }

  strError.clear();
  if (zdx::ParseFlacCueSheetBlock(pData, nSize, sheet, strError)) {
    if (sheet.bCdFrames) __builtin_trap();
    CheckTracks(sheet, false);
  } else if (strError.empty()) {
    __builtin_trap();
  }

  ReadAsFlacFile(pData, nSize);
  return 0;
}
