// Helpers shared by the MP3 tests: encode and decode through block systems, and walk the frames
// of a Layer III stream to know where each one ends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "decoders/dec_mp3_mad.h"
#include "encoders/enc_mp3.h"
#include "formats/mp3_header_info.h"
#include "formats/mpeg_audio.h"
#include "tests/support/blocks.h"

namespace zdx::test {

// pcm -> CEncMp3 -> strPath through a block system; the source writes in the given chunks.
inline bool EncodeMp3(const std::string& strPath, const Pcm& pcm, int32_t nBitrate,
                      bool bVbr = false, std::vector<int> chunks = {}) {
  auto* pSource = new CTestSource(pcm, std::move(chunks));
  auto* pEncoder = new CEncMp3(strPath.c_str());
  Mp3Settings settings;
  settings.nSamplesPerSec = pcm.nRate;
  settings.nChannels = static_cast<int16_t>(pcm.nChannels);
  settings.nBitrate = nBitrate;
  settings.bVBR = bVbr ? 1 : 0;
  if (!pEncoder->Open(settings)) {
    delete pSource;
    delete pEncoder;
    return false;
  }
  TestSystem system;
  system.Connect(pSource, pEncoder, pcm.nChannels);
  system.RunBlocks({pSource, pEncoder});
  return system.m_nState == STATE_FINISHED && !pEncoder->HasWriteError();
}

// strPath -> CDecMp3Mad -> sink; the sink takes at most the given counts per pass.
inline Pcm DecodeMp3(const std::string& strPath, std::vector<int> sinkChunks = {}) {
  auto pDecoder = std::make_unique<CDecMp3Mad>(strPath.c_str());
  if (!pDecoder->Open()) {
    ADD_FAILURE() << strPath << " does not open";
    return Pcm{};
  }
  auto* pSink =
      new CTestSink(pDecoder->m_wfx.nChannels, static_cast<int>(pDecoder->m_wfx.nSamplesPerSec),
                    std::move(sinkChunks));
  TestSystem system;
  system.Connect(pDecoder.get(), pSink, pDecoder->m_wfx.nChannels);
  system.RunBlocks({pDecoder.release(), pSink});
  EXPECT_EQ(system.m_nState, STATE_FINISHED);
  return pSink->m_received;
}

// End offsets of the consecutive Layer III frames starting at the first header, as far as the
// bytes reach (a frame cut short is not listed). Samples per frame: 1152 (MPEG-1) or 576.
struct FrameWalk {
  std::vector<size_t> ends;
  int nSamplesPerFrame = 0;
};

inline FrameWalk WalkFrames(const std::vector<uint8_t>& bytes, size_t nStart = 0) {
  FrameWalk walk;
  size_t nPos = nStart;
  while (nPos + 4 <= bytes.size()) {
    const uint32_t h = MpegHeaderAt(bytes.data() + nPos);
    if (!IsMpegHeader(h) || MpegLayer(h) != 3) break;
    const auto nLength = static_cast<size_t>(MpegFrameBytes(h));
    if (nPos + nLength > bytes.size()) break;
    nPos += nLength;
    walk.ends.push_back(nPos);
    walk.nSamplesPerFrame = MpegSamplesPerFrame(h);
  }
  return walk;
}

}  // namespace zdx::test
