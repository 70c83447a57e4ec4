/*
 * Feeds a generated signal through a codec block, or collects what a decoder puts out, by running
 * small block graphs in memory. EncodeWith and DecodeWith each build a local system, wire one ring
 * buffer per channel between the two blocks, then add the blocks with the writer first and
 * execute. On each pass the source writes what fits and the sink takes what is pending, both
 * optionally capped by a cycled list of chunk sizes. The system owns the blocks it was given, so
 * callers must not delete or use them after these helpers return.
 */
#include "tests/support/blocks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/last_error.h"
#include "jobs/input_formats.h"

namespace zdx::test {

CTestSource::CTestSource(Pcm pcm, std::vector<int> chunks, int nDurationMs)
    : CDecoder("test-source"),
      m_pcm(std::move(pcm)),
      m_chunks(std::move(chunks)),
      m_nDurationMs(nDurationMs) {
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = static_cast<uint16_t>(m_pcm.nChannels);
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(m_pcm.nRate);
  m_wfx.wBitsPerSample = 16;
}

void CTestSource::Run() {
  const size_t nLeft = m_pcm.Frames() - m_nFrame;
  if (nLeft == 0) {
    Finish();
    return;
  }
  // The cap of 1 << 20 frames keeps the narrowing cast to int32_t in range however long the signal
  // is.
  int32_t n =
      std::min<int32_t>(FreeFrames(), static_cast<int32_t>(std::min<size_t>(nLeft, 1 << 20)));
  // The counter advances even on a pass that then writes nothing. With chunks {1, 500} and 600
  // frames left, passes with enough room write 1, 500, 1 and finally 98.
  if (!m_chunks.empty()) n = std::min(n, m_chunks[m_nChunk++ % m_chunks.size()]);
  if (n <= 0) return;
  std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    left[static_cast<size_t>(i)] = m_pcm.At(m_nFrame + static_cast<size_t>(i), 0);
    if (m_pcm.nChannels == 2)
      right[static_cast<size_t>(i)] = m_pcm.At(m_nFrame + static_cast<size_t>(i), 1);
  }
  WriteFrames(left.data(), right.data(), n);
  m_nFrame += static_cast<size_t>(n);
}

int32_t CTestSource::GetProgress() {
  return m_pcm.Frames() ? static_cast<int32_t>(m_nFrame * 100 / m_pcm.Frames()) : 100;
}

int32_t CTestSource::GetDuration() {
  if (m_nDurationMs >= 0) return m_nDurationMs;
  return static_cast<int32_t>(m_pcm.Frames() * 1000 / static_cast<size_t>(m_pcm.nRate));
}

CTestSink::CTestSink(int nChannels, int nRate, std::vector<int> chunks)
    : CEncoder(nullptr), m_chunks(std::move(chunks)) {
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = static_cast<uint16_t>(nChannels);
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(nRate);
  m_received.nChannels = nChannels;
  m_received.nRate = nRate;
}

void CTestSink::Run() {
  int32_t n = PendingFrames();
  if (n <= 0) {
    // The end of the input counts only once nothing is pending, otherwise the last buffered frames
    // would be lost.
    if (InputEnded()) m_nState = STATE_FINISHED;
    return;
  }
  if (!m_chunks.empty()) n = std::min(n, m_chunks[m_nChunk++ % m_chunks.size()]);
  if (n <= 0) return;
  std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
  ReadFrames(left.data(), right.data(), n);
  for (int32_t i = 0; i < n; ++i) {
    m_received.samples.push_back(left[static_cast<size_t>(i)]);
    // Samples are stored interleaved; whether a second input is wired decides this, not the
    // channel count.
    if (m_pIn1) m_received.samples.push_back(right[static_cast<size_t>(i)]);
  }
}

SBuffer* TestSystem::NewBuffer() {
  auto* pBuffer = new SRingBuffer(kBufferSamples);
  AddBuffer(pBuffer);
  return pBuffer;
}

void TestSystem::RunBlocks(const std::vector<SBlock*>& blocks) {
  for (SBlock* pBlock : blocks) AddBlock(pBlock);
  Execute();
}

void EncodeWith(CEncoder* pEncoder, const Pcm& pcm, std::vector<int> sourceChunks) {
  auto* pSource = new CTestSource(pcm, std::move(sourceChunks));
  TestSystem system;
  system.Connect(pSource, pEncoder, pcm.nChannels);
  system.RunBlocks({pSource, pEncoder});
}

Pcm DecodeWith(CDecoder* pDecoder, std::vector<int> sinkChunks) {
  const int nChannels = pDecoder->m_wfx.nChannels;
  auto* pSink = new CTestSink(nChannels, static_cast<int>(pDecoder->m_wfx.nSamplesPerSec),
                              std::move(sinkChunks));
  TestSystem system;
  system.Connect(pDecoder, pSink, nChannels);
  system.RunBlocks({pDecoder, pSink});
  EXPECT_EQ(pDecoder->m_nState, STATE_FINISHED);
  // The samples are copied out before the system, and the sink with it, is destroyed.
  return pSink->m_received;
}

Pcm DecodeFile(const std::string& strPath, std::vector<int> sinkChunks) {
  CDecoder* pDecoder = CreateDecoder(strPath.c_str());
  EXPECT_NE(pDecoder, nullptr);
  if (!pDecoder) return {};
  if (!pDecoder->Open()) {
    ADD_FAILURE() << "cannot open " << strPath << ": " << GetLastErrorDesc();
    // No system has taken the decoder yet, so it must be freed here.
    delete pDecoder;
    return {};
  }
  return DecodeWith(pDecoder, std::move(sinkChunks));
}

}  // namespace zdx::test
