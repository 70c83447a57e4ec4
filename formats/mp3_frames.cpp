/*
 * Steps through a Layer III stream from header to header over a sliding 64 KiB block and gathers
 * offsets, totals and flags in one result. Each header's computed length gives the next position,
 * so nothing is searched for and the walk ends at the first bytes that do not fit. Duration and
 * bit rate are worked out from the totals after the loop. A separate check takes the position
 * where a walk stopped and tells a closing tag from other leftover data.
 */
#include "formats/mp3_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/read_at.h"
#include "formats/mpeg_audio.h"

namespace zdx {
namespace {

constexpr size_t kBlockBytes = 65536;

}  // namespace

int64_t BytesAfterFrames(int fd, int64_t nFrom, int64_t nFileSize) {
  const int64_t nRest = nFileSize - nFrom;
  if (nRest <= 0) return 0;
  uint8_t head[8] = {};
  const size_t nHead = static_cast<size_t>(std::min<int64_t>(nRest, sizeof head));
  if (!ReadFullyAt(fd, nFrom, head, nHead)) return 0;
  // An ID3v1 tag has to fill the rest exactly; the other two are known by their opening bytes
  // alone, whatever follows them.
  if ((nRest == static_cast<int64_t>(kId3v1Bytes) && std::memcmp(head, "TAG", 3) == 0) ||
      (nHead >= 8 && std::memcmp(head, "APETAGEX", 8) == 0) ||
      (nHead >= 3 && std::memcmp(head, "ID3", 3) == 0))
    return 0;
  return nRest;
}

SMp3Frames WalkMp3Frames(int fd, int64_t nOffset, int64_t nFileSize) {
  SMp3Frames frames;
  std::vector<uint8_t> block(kBlockBytes);
  int64_t nBase = nOffset;  // file offset of block[0]
  size_t nHeld = 0;
  int64_t nPos = nOffset;
  bool bSameStream = true;
  double fSeconds = 0.0;
  bool bEndsWell = false;
  int32_t nSecondRate = 0;
  while (nPos < nFileSize) {
    // Keep a whole frame in the block where the file has one.
    if (nPos + static_cast<int64_t>(kMaxLayer3FrameBytes) > nBase + static_cast<int64_t>(nHeld) &&
        nBase + static_cast<int64_t>(nHeld) < nFileSize) {
      // The block restarts at nPos, so nPos - nBase stays a valid index and a frame cut by the old
      // block's end is read again whole.
      nBase = nPos;
      nHeld = static_cast<size_t>(std::min<int64_t>(kBlockBytes, nFileSize - nBase));
      if (!ReadFullyAt(fd, nBase, block.data(), nHeld)) break;
    }
    const uint8_t* p = block.data() + (nPos - nBase);
    const int64_t nAvail = nBase + static_cast<int64_t>(nHeld) - nPos;
    if (nAvail < 4) break;
    const uint32_t h = MpegHeaderAt(p);
    if (!IsMpegHeader(h) || MpegLayer(h) != 3) {
      // An ID3v1 tag may close the file.
      bEndsWell = nAvail == static_cast<int64_t>(kId3v1Bytes) && std::memcmp(p, "TAG", 3) == 0;
      break;
    }
    const int64_t nLength = MpegFrameBytes(h);
    if (nLength > nAvail) break;  // cut short
    if (frames.starts.empty()) {
      frames.nFirst = h;
    } else if (MpegStreamBits(h) != MpegStreamBits(frames.nFirst) ||
               IsMpegMono(h) != IsMpegMono(frames.nFirst)) {
      // The walk goes on: such frames still count in the totals, and only bClean is lost.
      bSameStream = false;
    }
    Mp3InfoTag tag;
    if (ParseMp3InfoTag(p, static_cast<size_t>(nLength), &tag)) {
      // A tag further on starts another stream (files joined together).
      if (frames.starts.empty()) {
        frames.bInfoTag = true;
        frames.tag = tag;
      } else {
        bSameStream = false;
      }
    }
    const uint32_t nMode = MpegChannelMode(h);
    frames.bJoint = frames.bJoint || nMode == 1;
    frames.bPlain = frames.bPlain || nMode == 0;
    const size_t nFrame = frames.starts.size();
    if (nFrame == 1) nSecondRate = MpegBitrateKbps(h);
    if (nFrame > 1 && MpegBitrateKbps(h) != nSecondRate) frames.bVaries = true;
    frames.nSamples += MpegSamplesPerFrame(h);
    // Summed frame by frame, as the sampling rate may change on the way; rounding waits until the
    // end.
    fSeconds += static_cast<double>(MpegSamplesPerFrame(h)) / MpegSampleRate(h);
    frames.nBytes += nLength;
    frames.starts.push_back(nPos);
    nPos += nLength;
    if (nPos == nFileSize) bEndsWell = true;
  }
  if (frames.starts.empty()) return frames;
  frames.nDurationUs = std::llround(fSeconds * 1e6);
  // Bytes * 8000 / microseconds is kbit/s, rounded to nearest: 417 bytes lasting 26122 us give
  // 128.
  frames.nBitrateKbps = frames.bVaries || frames.Frames() < 2
                            ? static_cast<int32_t>((frames.nBytes * 8000 + frames.nDurationUs / 2) /
                                                   std::max<int64_t>(frames.nDurationUs, 1))
                            : nSecondRate;
  // Added only after the empty check, so a walk without frames leaves starts empty.
  frames.starts.push_back(nPos);
  frames.bClean = bSameStream && bEndsWell;
  return frames;
}

}  // namespace zdx
