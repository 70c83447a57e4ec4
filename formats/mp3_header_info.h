// The look at an MPEG audio file that fixes the decoder's output format and estimates its length
// before any frame is decoded: leading ID3v2 tags are stepped over, the first frame header gives
// the channels and the sampling rate, and a "Xing" tag's frame count (when there is one) or the
// header's bit rate gives the length. An encoder's Info tag with its delay and padding gives the
// exact length instead.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/wave_format.h"
#include "formats/mp3_info_tag.h"

namespace zdx {

class CMp3HeaderInfo {
 public:
  explicit CMp3HeaderInfo(FILE* pFile) : m_pFile(pFile) {}

  // Fills the members below. False when the file holds no frame header, or too few bytes after
  // the first one to look for a "Xing" tag. Leaves the file at m_nAudioOffset.
  bool Scan();

  FILE* m_pFile;
  int64_t m_nFileSize = 0;
  int64_t m_nAudioOffset = 0;   // the first byte after the leading ID3v2 tags
  int64_t m_nHeaderOffset = 0;  // where the first frame header is
  uint32_t m_nHeader = 0;
  int32_t m_nXingFrames = -1;  // -1: no tag, or a tag without a frame count
  bool m_bXing = false;
  // The first frame is a Xing/Info tag rather than audio.
  bool m_bInfoTag = false;
  Mp3InfoTag m_infoTag;
  WAVEFORMATEX m_wfx{};
  int32_t m_nDurationMs = 0;

 private:
  bool SkipId3v2Tags();
  bool FindFirstHeader();
  void ReadInfoTag();
  void ComputeDuration();
};

}  // namespace zdx
