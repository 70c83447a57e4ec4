// The MP3 bit rates the window offers and the size of the file each one gives. The window always
// hands the encoder 44100 Hz stereo and lets it pick the MPEG rate, which it lowers for low bit
// rates; a bit rate is offered only where that rate takes it (144 kbit/s would be coded as 128).
#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <vector>

namespace zdx {

struct SMp3Rate {
  int32_t nKbps;
  int32_t nSampleRate;  // the MPEG rate the encoder codes this bit rate at, from 44100 Hz stereo
};

// 8 .. 320 kbit/s, rising.
std::span<const SMp3Rate> Mp3Rates();
// The MPEG rate of an offered bit rate; 0 for one that is not offered.
int32_t Mp3SampleRate(int32_t nKbps);
// The offered bit rate nearest to fKbps (a tie goes to the higher one); 0 when fKbps is not a
// positive number.
int32_t NearestMp3Rate(double fKbps);

// The bytes of the constant-rate MP3 stream nDurationMs of audio become at an offered bit rate:
// whole frames (1152 samples at MPEG-1 rates, 576 below) for the audio, the encoder's delay and
// its end padding, plus the Info frame. Tags come on top (EstimateId3Bytes).
int64_t EstimateMp3StreamBytes(int32_t nDurationMs, int32_t nKbps);

struct SId3Picture {
  QString strMime;
  QString strDescription;
  int64_t nBytes = 0;
};
// What copying an input's tags adds to an MP3: an ID3v2.3 tag with a frame per field value
// (Latin-1 where the text allows, else UTF-16) and per picture, and the padding the tag writer
// leaves behind them; 0 when there is nothing to copy.
int64_t EstimateId3Bytes(const std::vector<QString>& values,
                         const std::vector<SId3Picture>& pictures);

}  // namespace zdx
