// Where lossy encoders cut the spectrum at each bit rate, as a decoded file shows it: the highest
// frequency with content, measured on full-band noise coded by the encoder's usual build and
// decoded again. One table per codec; the MP3 rows are also what the MP3 encoder's low-pass does
// at a constant bit rate.
#pragma once

#include <cstdint>
#include <span>

namespace zdx {

struct SLossyCutoff {
  int32_t nKbps;
  int32_t nCutoffHz;
};

// The codecs an input may have passed through before; the names are those people use.
enum class ELossyCodec { kMp3, kAac, kVorbis };
const char* LossyCodecName(ELossyCodec codec);

// Rows in rising bit rate (and rising cut-off).
std::span<const SLossyCutoff> LossyCutoffs(ELossyCodec codec);

// The row whose cut-off lies nearest to nCutoffHz.
SLossyCutoff NearestLossyRate(ELossyCodec codec, int32_t nCutoffHz);

// The MP3 encoder's low-pass at a constant nKbps (a rate of the table, or the next one above);
// 0 for a rate above the table, where it keeps everything.
int32_t Mp3EncoderLowpassHz(int32_t nKbps);

}  // namespace zdx
