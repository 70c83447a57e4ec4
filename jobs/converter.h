// The conversion driver: one job (a conversion or a playback) runs on a worker thread of its own.
//
// The control opens a decoder and an encoder (or a player) on the host thread, packs them into a
// CConvertJob and starts ConverterThreadProc. From then on the worker owns the job and every block:
// it builds the graph decoder -> CPlayFilter -> CWavFilter -> (CResampler) -> encoder, runs it
// while obeying the messages the control posts to its queue, reports progress or play position to
// the control's mailbox and finally reports the end there.
#pragma once

#include <cstdint>

#include "core/block.h"
#include "jobs/job.h"

namespace zdx {

class CDecodeAhead;
class CDecoder;
class CPipelineStage;
class CPlayFilter;
class CWavFilter;
class SBuffer;
class SRingBuffer;
struct SWorkerMessage;

// The system of one job. Lives on the worker's stack.
class CConverter : public SSystem {
 public:
  explicit CConverter(CConvertJob* pJob) : m_pJob(pJob) {}

  // Creates and wires the filters and buffers around the job's decoder and encoder; once.
  void BuildGraph();
  // The scheduler of SSystem with message handling and reporting between passes.
  void Run() override;

  CConvertJob* m_pJob;  // not owned
  CWavFilter* m_pWavFilter = nullptr;
  CPlayFilter* m_pPlayFilter = nullptr;
  // The helper-thread stage around the job's decoder, when the conversion uses one.
  CDecodeAhead* m_pDecodeAhead = nullptr;
  // The helper-thread stage that runs the decoder and the filters ahead of the encoder, when the
  // conversion uses one; it owns those blocks (m_pPlayFilter and m_pWavFilter point into it).
  CPipelineStage* m_pStage = nullptr;

  // Whether the system owns the block (it deletes what it owns), directly or through the
  // decode-ahead or pipeline stage.
  bool Owns(const SBlock* pBlock) const;

 private:
  struct SPlace;
  // The two shapes of a graph: every block on the worker (playback, one core, or
  // ZENDRAFIX_PIPELINE=0), or the decoder and filters in a stage ahead of the encoder.
  void BuildOnWorker();
  void BuildStaged();
  // The decoder and the filters behind it, placed as told; answers the chain's last outputs.
  SBuffer* BuildChain(const SPlace& place, CDecoder* pDecoder, SBuffer*& pLast1);
  CDecoder* DecodeAhead(CDecoder* pDecoder);
  SRingBuffer* NewOuterBuffer();
  void ConnectEncoder(SBuffer* pIn0, SBuffer* pIn1);
  // Applies one message; false for WM_CONV_STOP. A conversion ignores everything but the stop.
  bool HandleMessage(const SWorkerMessage& msg);
};

// Thread entry: runs the job to its end, reports WM_CONV_DONE and deletes the job and every block.
unsigned ConverterThreadProc(CConvertJob* pJob);

}  // namespace zdx
