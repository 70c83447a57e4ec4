// AMR-NB speech files in the single-channel storage format: 8000 Hz mono, 160 samples per frame.
//
// Damage costs only the frames it hits: bytes skipped to find the frames again become silence of
// the frames they held (20 ms each) once a later frame decodes, so what follows stays in its place;
// a damaged end is not padded, and a frame cut short by the end of the file is reported. The length
// is counted from the frames themselves, of every mode and of the comfort-noise and no-data frames
// of discontinuous transmission.
#pragma once

#include <cstdint>

#include "decoders/decoder.h"
#include "formats/amr_frames.h"

namespace zdx {

class CDecAmr : public CDecoder {
 public:
  explicit CDecAmr(const char* pszPath) : CDecoder(pszPath) {}
  ~CDecAmr() override;

  // kAmrInit when the codec cannot be set up, kInvalidHeader when the magic line is not "#!AMR\n".
  bool Open() override;
  void Run() override;
  int32_t GetProgress() override;
  int32_t GetDuration() override;
  // The frames: the file after its magic.
  int64_t AudioBytes() override;

  void* m_pAmrState = nullptr;
  uint8_t m_frame[kAmrMaxFrameBytes] = {};
  int16_t m_pFrameOut[kAmrFrameSamples] = {};
  int64_t m_nPayloadBytes = 0;
  int64_t m_nFrames = 0;      // frames the file holds, lost ones counted
  int64_t m_nLostFrames = 0;  // frames replaced by silence so far
  int32_t m_nDurationMs = 0;

 private:
  // Decodes the next frame into m_pFrameOut; false at the end of the file.
  bool DecodeNext();

  CAmrFrameReader m_reader;
  int64_t m_nPendingLost = 0;  // frames lost since the last good one, not yet made up for
  int64_t m_nSilence = 0;      // silent frames to write before the decoded one
  bool m_bHeld = false;        // m_pFrameOut holds a decoded frame not yet written
  int64_t m_nFramesEnd = kAmrMagicBytes;  // file offset after the last frame read
  float m_samples[kBufferSamples] = {};
};

}  // namespace zdx
