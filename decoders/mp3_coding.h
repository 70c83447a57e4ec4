// How an input's audio is coded, as far as its decoder does not say: the stereo mode, the
// constancy of the bit rate and the counted length of an MP3 stream, read from its frame headers.
#pragma once

#include <cstdint>
#include <string>

namespace zdx {

struct SMp3Coding {
  // Stereo coding: kPlainStereo or kJointStereo (the public ZDX_MP3_STEREO_* numbers); -1 for
  // mono, dual channel or no frames.
  static constexpr int16_t kPlainStereo = 0;
  static constexpr int16_t kJointStereo = 1;
  int16_t nStereoMode = -1;
  int16_t nVbr = -1;  // 1: the frames' bit rates differ; 0: all the same; -1: no frames
  // What the frames add up to: exact where the first header's bit rate is only a guess (a VBR
  // stream without a frame count); 0 without frames.
  int32_t nDurationMs = 0;
  int32_t nBitrateKbps = 0;  // average over the frames
};

// Walks the frame headers from the first one on (after ID3v2 tags) to the first byte that does
// not continue the chain. The first frame is left out of the bit-rate comparison: LAME writes
// its Info frame there, at a bit rate of its own choosing in VBR streams.
SMp3Coding ReadMp3Coding(const std::string& strPath);

}  // namespace zdx
