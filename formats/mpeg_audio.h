// MPEG audio frame headers (Layers I to III of MPEG-1, 2 and 2.5) and the ID3v2 tags that stand in
// front of many such streams: the one place that reads their fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zdx {

// A header is the frame's first four bytes as a big-endian word.
uint32_t MpegHeaderAt(const uint8_t* p);
// Whether the word is a usable frame header: the sync, a known version, layer and sampling rate,
// a bit rate from the table (free format, index 0, is not: its length cannot be told) and no
// reserved emphasis.
bool IsMpegHeader(uint32_t h);
// Of a usable header: the bit rate in kbit/s, the sampling rate in Hz, the layer (1 to 3), the
// samples a frame holds per channel, its length in bytes (padding included) and whether it is
// one channel.
int32_t MpegBitrateKbps(uint32_t h);
int32_t MpegSampleRate(uint32_t h);
int32_t MpegLayer(uint32_t h);
bool IsMpeg1(uint32_t h);
int32_t MpegSamplesPerFrame(uint32_t h);
int32_t MpegFrameBytes(uint32_t h);
bool IsMpegMono(uint32_t h);
// Channel mode bits: 0 stereo, 1 joint stereo, 2 dual channel, 3 mono.
inline uint32_t MpegChannelMode(uint32_t h) {
  return h >> 6 & 3;
}
// The bits that stay the same through one stream: sync, version, layer and sampling rate.
inline uint32_t MpegStreamBits(uint32_t h) {
  return h & 0xFFFE0C00u;
}
// The longest Layer III frame: 320 kbit/s at 32 kHz, padded.
inline constexpr size_t kMaxLayer3FrameBytes = 2881;

inline constexpr size_t kId3v2HeaderBytes = 10;
// A 28-bit "synchsafe" number: 7 bits in each of four bytes.
uint32_t Id3v2SynchSafe(const uint8_t* p);
// The bytes of the ID3v2 tag whose 10-byte header is at p (header, body and footer), 0 when p
// holds no valid tag header.
int64_t Id3v2TagBytes(const uint8_t* p);
// An ID3v1 tag: 128 bytes at the end of a file, starting "TAG".
inline constexpr size_t kId3v1Bytes = 128;

}  // namespace zdx
