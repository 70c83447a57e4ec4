// Damaged copies of real files, and what an independent decoder (ffmpeg) recovers from the same
// copy, so recovery tests can compare lengths and alignment instead of guessing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace zdx {
class CDecoder;
}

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

// The usual damaged copies of a good file: bytes flipped in the middle (nMiddleFlips of them) and
// at two places, the file cut in half and inside its headers (at nHeaderCut), a zeroed run.
struct SDamagedCopy {
  const char* pszName;
  std::vector<uint8_t> bytes;
};
std::vector<SDamagedCopy> DamagedCopies(const std::vector<uint8_t>& good, size_t nMiddleFlips,
                                        size_t nHeaderCut);
// Each copy written to strPath and read by the decoder make() gives: either refused as no audio
// (kInvalidHeader) or decoded to its end, never longer than nFrames and at least as long as what
// ffmpeg recovers less nSlack frames.
void ExpectRecoversAtLeastWhatFfmpegDoes(const std::vector<SDamagedCopy>& copies,
                                         const std::string& strPath,
                                         const std::function<CDecoder*(const char*)>& make,
                                         size_t nFrames, double fSlack, const TempDir& dir);

// A second link of a chained stream as it should come out in the first link's layout (nChannels
// at nRate): mono doubled, stereo folded to its mid.
Pcm InLayoutOf(const Pcm& link, int nChannels, int nRate);
// The frames of pcm from nFrom on.
Pcm TailFrom(const Pcm& pcm, size_t nFrom);

// ffmpeg's decode of strPath as float WAV at the stream's own rate and channels (strFormat forces
// the demuxer when not empty). An empty Pcm when ffmpeg is missing or reads nothing.
Pcm FfmpegDecode(const std::string& strPath, const TempDir& dir, const std::string& strFormat = "");

}  // namespace zdx::test
