// The conversion driver: one job (a conversion or a playback) runs on a worker thread of its own.
//
// The control opens a decoder and an encoder (or a player) on the host thread, packs them into a
// CConvertJob and starts ConverterThreadProc. From then on the worker owns the job and every block:
// it builds the graph decoder -> CPlayFilter -> CWavFilter -> (CResampler) -> encoder, runs it
// while obeying the messages the control posts to its queue, reports progress or play position to
// the control's mailbox and finally reports the end there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore>

#include "engine/block.h"

namespace zdx {

class CDecodeAhead;
class CDecoder;
class CEncoder;
class CMailbox;
class CPlayer;
class CPlayFilter;
class CWavFilter;
class CWorkerQueue;
struct SWorkerMessage;

// Posted by the control to the worker's queue; the value travels as the message's lParam.
inline constexpr uint32_t WM_CONV_STOP = 0x400;             // stop now
inline constexpr uint32_t WM_CONV_VOLUME = 0x401;           // playback: gain := lParam / 100
inline constexpr uint32_t WM_CONV_SELECTION_BEGIN = 0x402;  // playback: selection start, ms
inline constexpr uint32_t WM_CONV_SELECTION_END = 0x403;    // playback: selection end, ms
inline constexpr uint32_t WM_CONV_SEEK = 0x406;             // playback: play position, ms (>= 0)
// Sent by the worker to the control's mailbox; the worker waits for the answer.
inline constexpr uint32_t WM_CONV_PROGRESS = 0x404;  // wParam 1: percent; wParam 0: position in ms
inline constexpr uint32_t WM_CONV_DONE = 0x405;  // lParam 1: normal end or stop; 0: reset failed
inline constexpr uint32_t WM_CONV_GET_POSITION = 0x464;  // answer: play position in ms
// Sent by an encoder's hook: lParam points to the text of an outside converter's failure (MMF).
inline constexpr uint32_t WM_CONV_CONVERTER_MESSAGE = 0x407;

// wParam flag of WM_CONV_DONE: the encoder failed to write its file (a full disk).
inline constexpr int64_t kDoneWriteError = 1;

// Everything a worker needs; allocated by the control, deleted by the worker when it ends.
struct CConvertJob {
  CMailbox* pNotify = nullptr;           // where progress, position questions and the end go
  std::shared_ptr<CWorkerQueue> pQueue;  // where the control posts WM_CONV_* for this worker
  CDecoder* pDecoder = nullptr;          // opened; becomes a block of the converter
  CEncoder* pEncoder = nullptr;          // opened encoder or player; becomes a block
  int32_t nVolumePercent = 100;          // 10 .. 500
  int32_t nSelectionBegin = 0;           // ms
  int32_t nSelectionEnd = 0;             // ms; not after the begin means to the end
  int32_t nStartPosition = 0;            // play start position in ms; 0 for a conversion
  std::binary_semaphore hReady{0};       // released once the worker runs and takes messages
  // Set as the worker's very last act, after every file is closed; the control joins only threads
  // that set it, so a join never waits on a worker that still wants an answer.
  std::shared_ptr<std::atomic<bool>> pFinished;
};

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

  // Whether the system owns the block (it deletes what it owns), directly or through the
  // decode-ahead stage.
  bool Owns(const SBlock* pBlock) const;

 private:
  // Applies one message; false for WM_CONV_STOP. pPlayer is null during a conversion, which ignores
  // everything but the stop.
  bool HandleMessage(const SWorkerMessage& msg, CPlayer* pPlayer);
};

// Thread entry: runs the job to its end, reports WM_CONV_DONE and deletes the job and every block.
unsigned ConverterThreadProc(CConvertJob* pJob);

}  // namespace zdx
