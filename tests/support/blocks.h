// Test blocks: a source that plays a generated signal into the graph in chunks of chosen sizes,
// and a sink that collects what reaches it, taking at most chosen counts per pass. Together they
// test any block for chunking invariance, exact lengths and channel independence without files.
#pragma once

#include <string>
#include <vector>

#include "core/block.h"
#include "decoders/decoder.h"
#include "encoders/encoder.h"
#include "tests/support/test_util.h"

namespace zdx::test {

class CTestSource : public CDecoder {
 public:
  // chunks: the most frames written per pass, cycled (empty: as much as fits). nDurationMs is
  // what GetDuration() claims (-1: the true length).
  explicit CTestSource(Pcm pcm, std::vector<int> chunks = {}, int nDurationMs = -1);
  bool Open() override { return true; }
  void Run() override;
  int32_t GetProgress() override;
  int32_t GetDuration() override;

 private:
  Pcm m_pcm;
  std::vector<int> m_chunks;
  size_t m_nChunk = 0;
  size_t m_nFrame = 0;
  int m_nDurationMs;
};

class CTestSink : public CEncoder {
 public:
  // chunks: the most frames taken per pass, cycled (empty: all pending).
  CTestSink(int nChannels, int nRate, std::vector<int> chunks = {});
  void Run() override;
  void Stop() override { m_bStopped = true; }

  Pcm m_received;
  bool m_bStopped = false;

 private:
  std::vector<int> m_chunks;
  size_t m_nChunk = 0;
};

// Owns and runs a system built by hand: blocks in order, buffers created by Connect().
class TestSystem : public SSystem {
 public:
  // A new ring buffer owned by the system.
  SBuffer* NewBuffer();
  // Adds the blocks in order and runs Execute().
  void RunBlocks(const std::vector<SBlock*>& blocks);
  // Wires a writer's outputs to a reader's inputs with nChannels new buffers; returns them.
  template <class W, class R>
  void Connect(W* pWriter, R* pReader, int nChannels) {
    pWriter->m_pOut0 = pReader->m_pIn0 = NewBuffer();
    if (nChannels == 2) pWriter->m_pOut1 = pReader->m_pIn1 = NewBuffer();
  }
};

// Runs pcm through an opened encoder (which becomes the system's block) from a source that gives at
// most sourceChunks per pass when given.
void EncodeWith(CEncoder* pEncoder, const Pcm& pcm, std::vector<int> sourceChunks = {});
// Runs an opened decoder to its end into a sink (taking at most sinkChunks per pass when given)
// and answers what came out; the decoder becomes the system's block.
Pcm DecodeWith(CDecoder* pDecoder, std::vector<int> sinkChunks = {});
// Opens the file with the decoder the format table chooses and decodes it to its end; an empty
// Pcm (and a test failure) when it cannot be opened.
Pcm DecodeFile(const std::string& strPath, std::vector<int> sinkChunks = {});

}  // namespace zdx::test
