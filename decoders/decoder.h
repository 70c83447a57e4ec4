// Base of every input format: a writer block that opens one file, describes the PCM it produces in
// m_wfx, and pass by pass turns the file into float samples, one buffer per channel.
//
// What every concrete decoder guarantees:
//  1. Open() may be called several times; the first call does the work, later calls return the
//     first answer without moving the file position. Success sets the last error to 0; failure
//     sets a code (kInputFile, kInvalidHeader, or the decoder's own) and returns false.
//  2. After a successful Open(), m_wfx.nChannels and m_wfx.nSamplesPerSec describe what Run()
//     writes, and the file is positioned at the first sample.
//  3. GetDuration() opens by itself, answers 0 when that fails, and never moves the read position.
//  4. Run() never writes more than GetFree() of an output, writes equal counts on both channels and
//     at the end of the input sets the outputs to STATE_END and itself to STATE_FINISHED.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/block.h"
#include "core/buffer.h"
#include "core/last_error.h"
#include "core/wave_format.h"

namespace zdx {

// What a decoder met in a damaged input, counted as it reads. The job reads it once the decoder has
// stopped for good; nothing else touches it meanwhile. Frames are sample frames at m_wfx's rate,
// counted from the stream's start. A clean input leaves it empty.
//
// A unit is what the format is cut into: an MPEG, AAC, AMR or FLAC frame, an MP4 sample, an ASF
// packet, an Ogg page (or a hole the library reports). Damage inside a frame that still decodes,
// and any damage to PCM samples, cannot be seen. Frames lost at the very end of an input are
// counted but not replaced: nothing after them shows how long the stream was.
struct SDamage {
  // Frames or packets of the stream that could not be decoded (a failed check sum, a lost sync, a
  // refused packet, an unreadable sample); a stretch whose content cannot be told apart (a hole in
  // an Ogg stream) counts once.
  int64_t nUnitsLost = 0;
  int64_t nSilenceFrames = 0;  // silence put in their place, so that what follows keeps its time
  bool bEndedEarly = false;    // the input ended before the length its header promised
  int64_t nEndFrame = 0;       // where it ended, when bEndedEarly
  // The length its header promised, when bEndedEarly; 0 when the input says no length, only that
  // more was to follow (an Ogg stream without its last page, a frame cut short in a bare stream).
  int64_t nPromisedFrames = 0;
  bool bMd5Mismatch =
      false;  // FLAC: the whole stream decoded, and it differs from its MD5 signature

  bool Any() const { return nUnitsLost > 0 || nSilenceFrames > 0 || bEndedEarly || bMd5Mismatch; }
};

class CDecoder : public SBlock {
 public:
  explicit CDecoder(const char* pszPath) : m_strFileName(pszPath ? pszPath : "") {}
  ~CDecoder() override;

  // Writer-side reset shared by all decoders: one output for mono, two for stereo.
  void Reset() override;
  // Opens the file for reading: kOk, or kInputFile when there is no path or it cannot be opened.
  virtual bool Open();
  // Before Open: reads pFile, already opened at its start (by the recogniser that chose this
  // decoder), instead of opening the path again. The decoder owns it from the call on.
  void UseOpenedFile(FILE* pFile);
  // Share of the input consumed, 0..100.
  virtual int32_t GetProgress() = 0;
  // Length in milliseconds; 0 when the file cannot be opened.
  virtual int32_t GetDuration() = 0;
  // Average bit rate in kbit/s: the coded audio (AudioBytes) over the duration, 0 when either is
  // unknown. Decoders that know the stream's own rate say so instead.
  virtual int32_t GetBitrate();
  // Bytes of coded audio: the frames or packets alone, without tags, pictures and the container's
  // own structures; the file's size when the decoder cannot tell them apart. Opens by itself.
  virtual int64_t AudioBytes();
  // Whether this decoder can work on this machine.
  virtual bool IsAvailable() { return true; }
  // Whether the stream's structure, read without decoding, shows it whole: a copy of the file may
  // then stand in for a conversion without hiding damage the decoder would have told. False where
  // the decoder cannot tell.
  virtual bool LooksWhole() { return false; }
  // What was lost on the way so far (see SDamage).
  const SDamage& Damage() const { return m_damage; }

  std::string m_strFileName;
  FILE* m_pFile = nullptr;
  WAVEFORMATEX m_wfx{};
  SBuffer* m_pOut0 = nullptr;
  SBuffer* m_pOut1 = nullptr;
  bool m_bOpenTried = false;  // Open() has run once; later calls answer from m_bOpened
  bool m_bOpened = false;     // the first Open() succeeded (set by the concrete decoder)
  // Where the reader will stop, in ms from the start; 0 when it reads to the end. Set before the
  // first pass: reading ahead on threads pays only when the stop is far off.
  int32_t m_nReadEndMs = 0;

 protected:
  // The start of every concrete Open(): a repeated call sets kOk (or repeatCode when the first
  // call failed), puts the first answer in bAnswer and returns false; so does a file that cannot be
  // opened (kInputFile). Returns true when this call is the first and the file is open: parse it.
  bool BeginOpen(EError repeatCode, bool& bAnswer);
  // Frames the outputs can take now (both channels in stereo).
  int32_t FreeFrames() const;
  // Writes n frames: pLeft to output 0, pRight (stereo only) to output 1.
  void WriteFrames(const float* pLeft, const float* pRight, int32_t n);
  // End of input: outputs STATE_END, the block STATE_FINISHED.
  void Finish();
  // nUnits of the stream could not be decoded; nSilenceFrames stand in for them.
  void NoteLost(int64_t nUnits, int64_t nSilenceFrames);
  // The input really ended at nEndFrame, short of the nPromisedFrames its header promised (0: a
  // length is not known, only that more was to follow). Call only at the end of the input.
  void NoteEndedEarly(int64_t nEndFrame, int64_t nPromisedFrames);
  // An Ogg stream was read to its end: damaged or missing pages, and a file cut short, say so
  // (see formats/ogg_check.h).
  void NoteOggEnd();

  SDamage m_damage;
  // Frames written to the outputs, counted from the stream's start: a decoder that seeks sets it.
  int64_t m_nFramesWritten = 0;
};

}  // namespace zdx
