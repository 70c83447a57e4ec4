#include "app/mp3_estimate.h"

#include <cmath>
#include <iterator>

namespace zdx {
namespace {

// Read from the encoder's own files (the window's tests check every row against it).
constexpr SMp3Rate kRates[] = {
    {8, 8000},    {16, 8000},   {24, 8000},   {32, 16000},  {40, 16000},  {48, 22050},
    {56, 24000},  {64, 24000},  {80, 32000},  {96, 32000},  {112, 44100}, {128, 44100},
    {160, 44100}, {192, 44100}, {224, 44100}, {256, 44100}, {320, 44100},
};

constexpr int32_t kEncoderDelay = 576;  // samples the encoder puts before the audio
constexpr int64_t kGranule = 576;
constexpr int32_t kInfoTagBytes = 156;  // the Info tag after a frame's side information

}  // namespace

std::span<const SMp3Rate> Mp3Rates() {
  return kRates;
}

int32_t Mp3SampleRate(int32_t nKbps) {
  for (const SMp3Rate& rate : kRates)
    if (rate.nKbps == nKbps) return rate.nSampleRate;
  return 0;
}

int32_t NearestMp3Rate(double fKbps) {
  if (!std::isfinite(fKbps) || fKbps <= 0.0) return 0;
  int32_t nBest = kRates[0].nKbps;
  for (const SMp3Rate& rate : kRates)
    if (std::abs(rate.nKbps - fKbps) <= std::abs(nBest - fKbps)) nBest = rate.nKbps;
  return nBest;
}

int64_t EstimateMp3StreamBytes(int32_t nDurationMs, int32_t nKbps) {
  const int32_t nRate = Mp3SampleRate(nKbps);
  if (nRate == 0 || nDurationMs <= 0) return 0;
  const bool bMpeg1 = nRate >= 32000;
  const int64_t nFrameSamples = bMpeg1 ? 1152 : 576;
  const int64_t nSamples = kEncoderDelay + (static_cast<int64_t>(nDurationMs) * nRate + 500) / 1000;
  // The last frame is filled up, and one more follows when less than a granule would be left
  // after the audio to decode its tail with.
  int64_t nPadding = nFrameSamples - nSamples % nFrameSamples;
  if (nPadding < kGranule) nPadding += nFrameSamples;
  // A frame holds nFrameSamples / 8 bytes per bit per second of sound, spread over the frames by
  // the padding slot.
  const double fFrameBytes = static_cast<double>(nFrameSamples) / 8.0 * nKbps * 1000.0 / nRate;
  // The Info frame is written only where a frame can hold it beside the stereo side information.
  const int32_t nSideInfo = bMpeg1 ? 36 : 21;
  const bool bInfoFrame = fFrameBytes >= nSideInfo + kInfoTagBytes;
  const int64_t nFrames = (nSamples + nPadding) / nFrameSamples + (bInfoFrame ? 1 : 0);
  return std::llround(static_cast<double>(nFrames) * fFrameBytes);
}

int64_t EstimateId3Bytes(const std::vector<QString>& values,
                         const std::vector<SId3Picture>& pictures) {
  if (values.empty() && pictures.empty()) return 0;
  constexpr int64_t kHeader = 10;     // of the tag, and of each frame
  constexpr int64_t kPadding = 1024;  // what the tag writer leaves for later edits
  // The encoding byte, then the text; UTF-16 with its byte order mark and a terminator where a
  // string is followed by more.
  const auto Text = [](const QString& str, bool bTerminated) -> int64_t {
    bool bLatin1 = true;
    for (const QChar c : str) bLatin1 = bLatin1 && c.unicode() < 256;
    if (bLatin1) return str.size() + (bTerminated ? 1 : 0);
    return 2 + 2 * str.size() + (bTerminated ? 2 : 0);
  };
  int64_t nBytes = kHeader + kPadding;
  for (const QString& strValue : values) nBytes += kHeader + 1 + Text(strValue, false);
  // Encoding, MIME type, picture type, description, then the picture's own bytes.
  for (const SId3Picture& picture : pictures)
    nBytes += kHeader + 1 + picture.strMime.size() + 1 + 1 + Text(picture.strDescription, true) +
              picture.nBytes;
  return nBytes;
}

}  // namespace zdx
