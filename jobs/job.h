// The whole interface between a control and its workers: the job record the control fills and the
// worker consumes, and the messages that travel between them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore>

#include "core/last_error.h"
#include "decoders/decoder.h"

namespace zdx {

class CDecoder;
class CEncoder;
class CMailbox;
class CWorkerQueue;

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

// wParam flags of WM_CONV_DONE: the encoder failed to write its file (a full disk); the decoder
// gave not one frame although its header promised audio.
inline constexpr int64_t kDoneWriteError = 1;
// wParam flag of WM_CONV_DONE: the output is unusable for another reason (an outside converter
// refused the audio); the control leaves the target as it was.
inline constexpr int64_t kDoneOutputFailed = 2;
// wParam flag of WM_CONV_DONE: not one frame came out although the input's header promised
// audio; the control reports it and leaves the target as it was.
inline constexpr int64_t kDoneNoAudio = 4;

// What the worker learnt on the way, for the control to read once the end is reported.
struct SJobResult {
  SDamage damage;     // the decoder's record, as it stood when the decoder stopped
  int32_t nRate = 0;  // the decoder's sample rate, which the damage's frames count in
};

// Everything a worker needs; allocated by the control, deleted by the worker when it ends.
struct CConvertJob {
  CMailbox* pNotify = nullptr;           // where progress, position questions and the end go
  std::shared_ptr<CWorkerQueue> pQueue;  // where the control posts WM_CONV_* for this worker
  CDecoder* pDecoder = nullptr;          // opened; becomes a block of the converter
  CEncoder* pEncoder = nullptr;          // opened encoder or player; becomes a block
  bool bPlayback = false;                // pEncoder is the player: the job follows the host's moves
  int32_t nVolumePercent = 100;          // 10 .. 500
  int32_t nSelectionBegin = 0;           // ms
  int32_t nSelectionEnd = 0;             // ms; not after the begin means to the end
  // The selection in the decoder's frames, exact to the sample (a track of an album image); it
  // replaces the milliseconds above when nSelectionBeginFrame >= 0. An end not after the begin
  // means to the end.
  int64_t nSelectionBeginFrame = -1;
  int64_t nSelectionEndFrame = -1;
  int32_t nStartPosition = 0;  // play start position in ms; 0 for a conversion
  // The input's length, asked on the host thread: a decoder's answer also sets the process-wide
  // last error, which the worker must leave to the host.
  int32_t nDurationMs = 0;
  std::binary_semaphore hReady{0};  // released once the worker runs and takes messages
  // Set as the worker's very last act, after every file is closed; the control joins only threads
  // that set it, so a join never waits on a worker that still wants an answer.
  std::shared_ptr<std::atomic<bool>> pFinished;
  // The errors the worker sets, for its control alone; written until the end is reported, read by
  // the control once it has it.
  std::shared_ptr<SErrorRecord> pError = std::make_shared<SErrorRecord>();
  // Written by the worker before it reports the end, read by the control once it has it.
  std::shared_ptr<SJobResult> pResult = std::make_shared<SJobResult>();
};

}  // namespace zdx
