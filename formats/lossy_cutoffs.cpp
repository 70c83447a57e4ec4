#include "formats/lossy_cutoffs.h"

#include <array>
#include <cstdlib>

namespace zdx {
namespace {

// Measured with lame 3.100 at a constant rate from 44100 Hz stereo. Below 112 kbit/s it also
// lowers the sample rate (to 16000 Hz at 32 and 40 kbit/s), which bounds what is left. At 224 and
// 256 kbit/s it cuts at the same place.
constexpr std::array kMp3 = {
    SLossyCutoff{32, 5790},   SLossyCutoff{40, 7290},   SLossyCutoff{48, 7930},
    SLossyCutoff{56, 10130},  SLossyCutoff{64, 11260},  SLossyCutoff{80, 13980},
    SLossyCutoff{96, 15460},  SLossyCutoff{112, 15780}, SLossyCutoff{128, 17140},
    SLossyCutoff{160, 17780}, SLossyCutoff{192, 19130}, SLossyCutoff{224, 19790},
    SLossyCutoff{256, 19790}, SLossyCutoff{320, 20450},
};

// FFmpeg 5.1's native AAC-LC encoder, 44100 Hz stereo; from 256 kbit/s on it keeps the whole band.
constexpr std::array kAac = {
    SLossyCutoff{64, 12850},  SLossyCutoff{96, 17240},  SLossyCutoff{128, 17620},
    SLossyCutoff{160, 19980}, SLossyCutoff{192, 19870},
};

// libvorbis 1.3.7 at a nominal bit rate, 44100 Hz stereo; from 160 kbit/s on it cuts above
// 21 kHz or not at all, which no shelf test can tell from a clean file.
constexpr std::array kVorbis = {
    SLossyCutoff{64, 15890},
    SLossyCutoff{96, 17250},
    SLossyCutoff{128, 19650},
};

}  // namespace

const char* LossyCodecName(ELossyCodec codec) {
  switch (codec) {
    case ELossyCodec::kAac:
      return "AAC";
    case ELossyCodec::kVorbis:
      return "Vorbis";
    case ELossyCodec::kMp3:
      break;
  }
  return "MP3";
}

std::span<const SLossyCutoff> LossyCutoffs(ELossyCodec codec) {
  switch (codec) {
    case ELossyCodec::kAac:
      return kAac;
    case ELossyCodec::kVorbis:
      return kVorbis;
    case ELossyCodec::kMp3:
      break;
  }
  return kMp3;
}

SLossyCutoff NearestLossyRate(ELossyCodec codec, int32_t nCutoffHz) {
  const std::span<const SLossyCutoff> rows = LossyCutoffs(codec);
  SLossyCutoff best = rows.front();
  for (const SLossyCutoff& row : rows)
    if (std::abs(row.nCutoffHz - nCutoffHz) < std::abs(best.nCutoffHz - nCutoffHz)) best = row;
  return best;
}

int32_t Mp3EncoderLowpassHz(int32_t nKbps) {
  for (const SLossyCutoff& row : kMp3)
    if (row.nKbps >= nKbps) return row.nCutoffHz;
  return 0;
}

}  // namespace zdx
