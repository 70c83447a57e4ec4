// Base of every output format and of the sound-device player: a sink block that reads float
// samples, one buffer per channel, and turns them into a file.
//
// What every concrete encoder guarantees:
//  1. Open(settings) runs once on the host's thread before the worker starts; it creates the
//     output and sets m_wfx.nChannels (1 or 2) and m_wfx.nSamplesPerSec (the rate it wants).
//     Success leaves the last error at 0; failure sets a code and returns false.
//  2. Run() takes the common pending count of its inputs and encodes it; with nothing pending and
//     an input no longer STATE_LIVE it sets itself STATE_FINISHED (FramesToEncode does both).
//  3. Stop() completes the file (trailer, size fields); it runs after every run, a stopped one
//     included. The destructor closes the file.
//  4. Integer formats limit samples with FloatToPcm16 / FloatToPcm8; float libraries get them as
//     they come.
//  5. Every byte goes out through WriteBytes(), so a failed write (a full disk) is noticed: the
//     encoder keeps HasWriteError(), records kWrite with the file and the system's reason
//     ("cannot write 'x.mp3': No space left on device") and stops, which ends the job.
//  6. In a job the file is written under a hidden name beside the output (WriteAside, COutputFile);
//     the control takes it over (TakeOutput) and moves it into place when the job has ended well,
//     or removes it (also after a refused start). An encoder whose output turned out unusable in
//     another way (an outside converter refused the audio) says so with NoteOutputFailed().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "core/block.h"
#include "core/buffer.h"
#include "core/last_error.h"
#include "core/wave_format.h"
#include "encoders/output_file.h"

namespace zdx {

class CEncoder : public SBlock {
 public:
  explicit CEncoder(const char* pszPath) : m_strFileName(pszPath ? pszPath : "") { m_bSink = true; }
  ~CEncoder() override;

  // Reader-side reset shared by all encoders and the player.
  void Reset() override;
  // Each encoder opens with a settings record of its own type (Open(const XSettings&)); the
  // output rows call it, so a wrong record does not compile.
  // Before Open: write beside the output under a hidden name, for the caller to put in place
  // (TakeOutput). Without it the output is written directly, as a plain file.
  void WriteAside() { m_bWriteAside = true; }
  // "cannot write '<path>': <reason>" after Open failed to create the output; else empty.
  const std::string& OutputFailure() const { return m_output.Reason(); }
  virtual bool IsAvailable() { return true; }
  // The play position moved: a sink that paces what it was given (the player) drops it and starts
  // its clock again. A file has nothing to drop.
  virtual void PositionMoved() {}

  bool HasWriteError() const { return m_bWriteError; }
  // Whether the output must not replace the target: a write failed or NoteOutputFailed() ran.
  bool HasOutputFailed() const { return m_bWriteError || m_bOutputFailed; }
  // Hands the written file's fate to the caller (the control, which commits or discards it once the
  // job has ended); the encoder no longer touches it. Dropping the result removes the file.
  COutputFile TakeOutput() { return std::move(m_output); }

  std::string m_strFileName;
  FILE* m_pFile = nullptr;
  WAVEFORMATEX m_wfx{};
  SBuffer* m_pIn0 = nullptr;
  SBuffer* m_pIn1 = nullptr;

 protected:
  // Creates the output with "wb" (with WriteAside(), its hidden stand-in): kOk, or kOutputFile when
  // there is no path or it cannot be created (OutputFailure() says why). Every encoder's Open
  // calls it.
  bool OpenOutput();
  // The opening of every Run(): the frames pending on every input, at most nLimit. Fewer than
  // nMinimum answer 0, and then, once an input has ended, the block is STATE_FINISHED.
  int32_t FramesToEncode(int32_t nMinimum = 1, int32_t nLimit = kBufferSamples);
  // Frames pending on every input (the common count).
  int32_t PendingFrames();
  // Whether an input has ended (no longer STATE_LIVE).
  bool InputEnded() const;
  // Reads n frames: input 0 into pLeft, input 1 (stereo) into pRight.
  void ReadFrames(float* pLeft, float* pRight, int32_t n);
  // fwrite to m_pFile; a short write sets the write-error flag and kWrite. Returns bytes written.
  size_t WriteBytes(const void* pData, size_t nBytes);
  // Flushes stdio's buffer; a failure there (the disk filled up late) counts as a write error.
  void FlushFile();
  // Records a failed write made some other way (a library that writes the file itself). Call it
  // right after the failed call: it reads errno.
  void NoteWriteError();
  // The output holds nothing usable although every write succeeded; no error code is recorded.
  void NoteOutputFailed() { m_bOutputFailed = true; }

  bool m_bWriteError = false;
  bool m_bOutputFailed = false;
  bool m_bWriteAside = false;
  COutputFile m_output;
};

}  // namespace zdx
