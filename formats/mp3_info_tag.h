// The tag an MPEG Layer III encoder leaves in the first frame of its stream instead of audio: a
// "Xing" (VBR) or "Info" (CBR) block with the stream's frame and byte counts and a seek table,
// and, from LAME and FFmpeg, an extension that says how many samples the encoder put before the
// first input sample (its delay) and after the last (its padding). With those a decoder can give
// back exactly the samples that were encoded.
//
// Pure byte parsing: every field is read only after checking that it lies inside the frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zdx {

// The delay a standard polyphase synthesis (libmad's, FFmpeg's, mpg123's) adds in front of the
// signal: the encoder's tag does not count it, every decoder of this kind has it.
inline constexpr int32_t kMp3DecoderDelay = 529;

struct Mp3InfoTag {
  bool bVbr = false;     // "Xing"; "Info" marks a constant-bit-rate stream
  int64_t nFrames = -1;  // audio frames after this one; -1 when the tag has no count
  int64_t nBytes = -1;   // bytes of the stream, this frame included; -1 when absent
  bool bSeekTable = false;
  uint8_t seekTable[100] = {};  // position of each percent of the length, in 1/256 of nBytes
  // The encoder extension: present only when an encoder that fills it wrote the tag.
  bool bEncoderGap = false;
  char szEncoder[10] = {};  // e.g. "LAME3.100", "Lavc59.37"
  int32_t nEncoderDelay = 0;
  int32_t nPadding = 0;
  int32_t nSamplesPerFrame = 0;  // of the frame the tag sits in: 1152 (MPEG-1) or 576

  // Samples per channel the encoder was given: the frames' samples without delay and padding;
  // -1 when the tag does not say (no count, no extension, or numbers that contradict each other).
  int64_t EncodedSamples() const;
};

// Looks for the tag in the frame that starts at pFrame, nBytes of which are available (pass the
// frame's own length where it is known, so that nothing beyond it is read). False when the bytes
// are no Layer III frame header followed by a tag.
bool ParseMp3InfoTag(const uint8_t* pFrame, size_t nBytes, Mp3InfoTag* pTag);

}  // namespace zdx
