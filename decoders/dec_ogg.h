// Ogg Vorbis input through vorbisfile, fed from the file CDecoder opened. The output format is
// that of the first logical stream; later streams of a chained file are mapped onto it.
#pragma once

#include <cstdint>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "decoders/decoder.h"

namespace zdx {

class CDecOgg : public CDecoder {
 public:
  explicit CDecOgg(const char* pszPath) : CDecoder(pszPath) {}
  ~CDecOgg() override;

  bool Open() override;
  void Run() override;
  int32_t GetProgress() override;
  int32_t GetDuration() override;
  bool IsAvailable() override { return true; }

  // Damage is skipped, but a stream that yields nothing but errors (a failing disk) must end.
  static constexpr int32_t kMaxConsecutiveErrors = 100;

  OggVorbis_File m_vf{};
  double m_dTotalSeconds = 0.0;

 private:
  int32_t m_nErrorRun = 0;           // errors since the last samples
  float m_mix[kBufferSamples] = {};  // a wider stream mixed down for a mono output
};

}  // namespace zdx
