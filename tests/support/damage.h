// Damaged copies of real files, and what an independent decoder (ffmpeg) recovers from the same
// copy, so recovery tests can compare lengths and alignment instead of guessing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace zdx::test {

// nCount bytes from nFrom xor-ed with a seeded non-zero pattern (every byte really changes).
std::vector<uint8_t> FlipBytes(std::vector<uint8_t> bytes, size_t nFrom, size_t nCount,
                               uint32_t nSeed = 1);
// nLength bytes from nFrom set to zero.
std::vector<uint8_t> ZeroRun(std::vector<uint8_t> bytes, size_t nFrom, size_t nLength);
// The first nLength bytes.
std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t nLength);
// Damage spread through a file from nFrom on, as a bad medium or a flaky transfer leaves it: one
// flipped bit in every nEvery bytes (at a seeded place), and nZeroRuns stretches of nZeroLength
// zero bytes evenly between nFrom and the end.
std::vector<uint8_t> SpreadDamage(std::vector<uint8_t> bytes, size_t nFrom, size_t nEvery,
                                  size_t nZeroRuns, size_t nZeroLength, uint32_t nSeed = 1);

// nFrames frames of pcm from nFrom (fewer at its end).
Pcm Slice(const Pcm& pcm, size_t nFrom, size_t nFrames);

// ffmpeg's decode of strPath as float WAV at the stream's own rate and channels (strFormat forces
// the demuxer when not empty). An empty Pcm when ffmpeg is missing or reads nothing.
Pcm FfmpegDecode(const std::string& strPath, const TempDir& dir, const std::string& strFormat = "");

}  // namespace zdx::test
