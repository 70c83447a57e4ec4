// Converts the sample rate of the conversion's stream with the rate converter (core/
// rate_converter.h: libsoxr at high quality), to exactly round(n x to / from) frames. Works on
// the output channel count (channel mixing happens before it).
//
// Memory stays bounded: new input is taken only once the previous converter output has been
// written on, so a slow encoder holds the upstream blocks back through the buffers instead of
// piling converted audio up here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/block.h"
#include "core/buffer.h"
#include "core/rate_converter.h"

namespace zdx {

class CResampler : public SBlock {
 public:
  // nFromRate -> nToRate; bStereo: two channels in and out.
  CResampler(int32_t nFromRate, int32_t nToRate, bool bStereo);

  // Whether the converter accepts this ratio (output rate / input rate, 1/256 to 256); the
  // control refuses others before a job starts.
  static bool IsRatioSupported(double fRatio) { return CRateConverter::IsRatioSupported(fRatio); }

  void Reset() override;
  void Run() override;

  bool m_bStereo = true;
  bool m_bDraining = false;  // the input has ended; the converter's tail is being written

  SBuffer* m_pIn0 = nullptr;
  SBuffer* m_pIn1 = nullptr;
  SBuffer* m_pOut0 = nullptr;
  SBuffer* m_pOut1 = nullptr;

 private:
  static constexpr int32_t kStagingValues = 2 * kBufferSamples;

  int32_t Channels() const { return m_bStereo ? 2 : 1; }
  int32_t PendingValues() const { return m_nPendingEnd - m_nPendingHead; }
  // Moves input into the staging area; switches to draining when the input has ended.
  void TakeInput();
  // Hands the staged frames (or, draining, the end of the stream) to the converter; its output
  // becomes the pending values.
  void Process();
  // Writes as much of the pending output as the outputs take.
  void Flush();
  void Finish();

  CRateConverter m_converter;
  bool m_bDrained = false;  // the converter has given the stream's whole length
  // Interleaved input not yet consumed by the converter.
  float m_pStaging[kStagingValues] = {};
  int32_t m_nStaged = 0;  // frames
  // Converter output; [m_nPendingHead, m_nPendingEnd) is not yet written on.
  std::vector<float> m_pConverted;
  int32_t m_nPendingHead = 0;
  int32_t m_nPendingEnd = 0;
  float m_left[kBufferSamples] = {};
  float m_right[kBufferSamples] = {};
};

}  // namespace zdx
