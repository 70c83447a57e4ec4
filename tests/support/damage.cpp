/*
 * Makes broken inputs from good ones and checks what a decoder gets out of them against ffmpeg's
 * result for the same bytes. The byte functions take their input by value and return the changed
 * copy, so the good file stays intact and damages can be nested. Their positions are clamped to
 * the data, and the pseudo-random ones depend only on the seed, so a failing case repeats exactly.
 * The comparison writes each copy to disk, because both decoders read it from the same path.
 */
#include "tests/support/damage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/last_error.h"
#include "decoders/decoder.h"
#include "tests/support/blocks.h"

namespace zdx::test {

std::vector<uint8_t> FlipBytes(std::vector<uint8_t> bytes, size_t nFrom, size_t nCount,
                               uint32_t nSeed) {
  // A seed of 0 is taken as 1, so those two give the same pattern.
  uint32_t nState = nSeed ? nSeed : 1;
  const size_t nEnd = std::min(bytes.size(), nFrom + nCount);
  for (size_t i = nFrom; i < nEnd; ++i) {
    nState = nState * 1664525u + 1013904223u;  // a fixed sequence keeps failures reproducible
    const uint8_t nMask = static_cast<uint8_t>(nState >> 24);
    // Xor with 0 would leave the byte as it was, so a zero mask is replaced.
    bytes[i] ^= nMask ? nMask : 0x5a;
  }
  return bytes;
}

std::vector<uint8_t> ZeroRun(std::vector<uint8_t> bytes, size_t nFrom, size_t nLength) {
  const size_t nEnd = std::min(bytes.size(), nFrom + nLength);
  if (nFrom < nEnd)
    std::fill(bytes.begin() + static_cast<long>(nFrom), bytes.begin() + static_cast<long>(nEnd), 0);
  return bytes;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t nLength) {
  bytes.resize(std::min(bytes.size(), nLength));
  return bytes;
}

std::vector<uint8_t> SpreadDamage(std::vector<uint8_t> bytes, size_t nFrom, size_t nEvery,
                                  size_t nZeroRuns, size_t nZeroLength, uint32_t nSeed) {
  uint32_t nState = nSeed ? nSeed : 1;
  // An nEvery of 0 means no flipped bits; testing it here also keeps it out of the modulo below.
  for (size_t nBlock = nFrom; nEvery > 0 && nBlock < bytes.size(); nBlock += nEvery) {
    nState = nState * 1664525u + 1013904223u;
    // The place is drawn from a whole block even where the last one is shorter, so it can fall
    // past the end; that block then gets no flip.
    const size_t nAt = nBlock + (nState >> 8) % nEvery;
    // The top three bits of the state pick which of the byte's eight bits is flipped.
    if (nAt < bytes.size()) bytes[nAt] ^= static_cast<uint8_t>(1u << (nState >> 29));
  }
  const size_t nSpan = bytes.size() > nFrom ? bytes.size() - nFrom : 0;
  // With 3 runs over a span of 4000 bytes they start 1000, 2000 and 3000 bytes after nFrom.
  for (size_t k = 1; k <= nZeroRuns; ++k)
    bytes = ZeroRun(std::move(bytes), nFrom + nSpan * k / (nZeroRuns + 1), nZeroLength);
  return bytes;
}

Pcm Slice(const Pcm& pcm, size_t nFrom, size_t nFrames) {
  Pcm part{pcm.nChannels, pcm.nRate, {}};
  // Counted in frames and turned into samples below by the channel count, so a slice never starts
  // in the middle of a frame. A start past the end gives no samples but keeps the layout.
  const size_t nEnd = std::min(pcm.Frames(), nFrom + nFrames);
  if (nFrom < nEnd)
    part.samples.assign(pcm.samples.begin() + static_cast<long>(nFrom * pcm.nChannels),
                        pcm.samples.begin() + static_cast<long>(nEnd * pcm.nChannels));
  return part;
}

Pcm TailFrom(const Pcm& pcm, size_t nFrom) {
  // The full frame count is at least what remains, and Slice cuts it at the end.
  return Slice(pcm, nFrom, pcm.Frames());
}

Pcm InLayoutOf(const Pcm& link, int nChannels, int nRate) {
  // The rate only labels the result: nothing is resampled, and there are as many frames as in the
  // link.
  Pcm out{nChannels, nRate, {}};
  for (size_t i = 0; i < link.Frames(); ++i) {
    if (link.nChannels == 1) {
      for (int c = 0; c < nChannels; ++c) out.samples.push_back(link.At(i, 0));
    } else {
      out.samples.push_back(0.5f * (link.At(i, 0) + link.At(i, 1)));
    }
  }
  return out;
}

std::vector<SDamagedCopy> DamagedCopies(const std::vector<uint8_t>& good, size_t nMiddleFlips,
                                        size_t nHeaderCut) {
  return {
      {"flipped middle", FlipBytes(good, good.size() / 2, nMiddleFlips)},
      {"flipped twice", FlipBytes(FlipBytes(good, good.size() / 4, 50), good.size() / 2, 5000, 7)},
      {"cut in half", Truncated(good, good.size() / 2)},
      {"cut in the headers", Truncated(good, nHeaderCut)},
      {"zeroed run", ZeroRun(good, good.size() / 3, 3000)},
  };
}

void ExpectRecoversAtLeastWhatFfmpegDoes(const std::vector<SDamagedCopy>& copies,
                                         const std::string& strPath,
                                         const std::function<CDecoder*(const char*)>& make,
                                         size_t nFrames, double fSlack, const TempDir& dir) {
  for (const SDamagedCopy& copy : copies) {
    SCOPED_TRACE(copy.pszName);
    WriteBytes(strPath, copy.bytes);
    CDecoder* pDecoder = make(strPath.c_str());
    // A refusal counts as a valid outcome if its reason is kInvalidHeader; the length checks are
    // then skipped for this copy.
    if (!pDecoder->Open()) {
      EXPECT_EQ(GetLastErrorCode(), EError::kInvalidHeader);
      delete pDecoder;
      continue;
    }
    const Pcm ours = DecodeWith(pDecoder);
    EXPECT_LE(ours.Frames(), nFrames);
    // Empty when ffmpeg is missing or fails; then only the upper limit above is checked.
    const Pcm theirs = FfmpegDecode(strPath, dir);
    // More where silence keeps the place of what ffmpeg leaves out.
    if (!theirs.samples.empty()) {
      // Compared as doubles because an unsigned difference would wrap: 50 frames less a slack of
      // 100 must be -50.
      EXPECT_GE(static_cast<double>(ours.Frames()), static_cast<double>(theirs.Frames()) - fSlack);
    }
  }
}

Pcm FfmpegDecode(const std::string& strPath, const TempDir& dir, const std::string& strFormat) {
  if (!HaveProgram("ffmpeg")) return {};
  // One fixed name, overwritten by each call (-y), so the result is read back before the next
  // call.
  const std::string strWav = dir.File("ffmpeg-reference.wav");
  // Placed before -i, where ffmpeg applies a format to the input and not to the output.
  const std::string strForce = strFormat.empty() ? "" : " -f " + strFormat;
  // Damage makes ffmpeg talk; only its result matters here.
  if (RunCommand("ffmpeg -v quiet -nostdin -y" + strForce + " -i '" + strPath +
                 "' -c:a pcm_f32le '" + strWav + "' 2>/dev/null") != 0)
    return {};
  return ReadWav(strWav);
}

}  // namespace zdx::test
