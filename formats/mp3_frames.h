// The frames of a Layer III stream, found by their headers alone (nothing is decoded): one walk
// from the first frame to the first byte that does not continue the chain. What the decoder's
// length, the description of how the stream is coded and the threaded decode need is all here,
// so a file's frames are walked once.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/mp3_info_tag.h"

namespace zdx {

struct SMp3Frames {
  // Each frame's start in the file, then the end of the last frame; empty when no frame was found.
  std::vector<int64_t> starts;
  uint32_t nFirst = 0;  // the first frame's header
  bool bJoint = false;  // a frame is joint stereo
  bool bPlain = false;  // a frame is plain stereo
  // The bit rate changes from frame to frame; the first is not compared, as LAME's Info frame
  // takes a rate of its own in VBR streams.
  bool bVaries = false;
  int64_t nSamples = 0;     // per channel, in all frames walked (an Info frame included)
  int64_t nDurationUs = 0;  // what they last, each at its own sampling rate
  int64_t nBytes = 0;       // the frames' bytes
  // The frames' bit rate in kbit/s where it does not vary (the first frame aside), else their
  // average.
  int32_t nBitrateKbps = 0;
  bool bInfoTag = false;  // the first frame is an Info/Xing tag (see tag)
  Mp3InfoTag tag;
  // One stream to the end of the file or an ID3v1 tag there: the same version, sampling rate and
  // channel count throughout, no Info tag after the first frame, the last frame whole.
  bool bClean = false;

  int64_t Frames() const { return starts.empty() ? 0 : static_cast<int64_t>(starts.size()) - 1; }
};

// Walks the Layer III frames that start at nOffset (a frame header is expected right there) in
// the file open on fd, never past nFileSize. Reads by position: fd's offset stays where it was.
SMp3Frames WalkMp3Frames(int fd, int64_t nOffset, int64_t nFileSize);

// The bytes from nFrom (where a walk stopped) to nFileSize that are no tag closing the file (an
// ID3v1 tag filling them exactly, an APE or ID3v2 tag starting there): 0 when only such a tag
// follows or they cannot be read.
int64_t BytesAfterFrames(int fd, int64_t nFrom, int64_t nFileSize);

}  // namespace zdx
