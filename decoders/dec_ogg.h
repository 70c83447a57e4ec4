// Ogg Vorbis input through vorbisfile, fed from the file CDecoder opened. The output format is
// that of the first logical stream; later streams of a chained file are mapped onto its channels
// and converted to its rate, so every link plays at its own speed and pitch.
//
// Damage keeps the timeline: pages lost to damage leave a hole that the next page's granule
// position measures, and the hole comes out as silence of that length (never beyond the length
// the file declares), so what follows stays in place. A file that ends without the page that
// closes its stream was cut short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "decoders/decoder.h"
#include "decoders/stream_resampler.h"

namespace zdx {

class CDecOgg : public CDecoder {
 public:
  // The version of the library this file calls, as linked (zdx_codec_versions gathers them).
  static std::string LibraryVersion();
  explicit CDecOgg(const char* pszPath) : CDecoder(pszPath) {}
  ~CDecOgg() override;

  bool Open() override;
  void Run() override;
  int32_t GetProgress() override;
  int32_t GetDuration() override;
  // The audio packets: the pages after the headers, the comments and their pictures left out.
  int64_t AudioBytes() override;
  bool IsAvailable() override { return true; }

  // Damage is skipped, but a stream that yields nothing but errors (a failing disk) must end.
  static constexpr int32_t kMaxConsecutiveErrors = 100;
  // After a hole, samples wait this long (in seconds of the link) for the granule position that
  // tells how much was lost, so the silence goes before them rather than after.
  static constexpr int32_t kHoldSeconds = 2;

  OggVorbis_File m_vf{};
  double m_dTotalSeconds = 0.0;

 private:
  enum class Step { kProduced, kWait, kEnd };

  // Puts the next samples (at the output rate) into m_outLeft/m_outRight.
  Step Produce(int32_t nSpace);
  // Takes the samples of one read: measures a hole before them and maps their channels.
  void TakeRead(float** ppPcm, int nStreamChannels, int32_t n);
  // A read came from another link (or the link's format changed): the old link's rest and
  // converter tail go out first.
  void BeginLink(int nLink, const vorbis_info& info);
  // n frames in the output's channels at the link's rate, through the link's converter.
  void Emit(const float* pLeft, const float* pRight, int32_t n);
  void EmitHeld();

  int32_t m_nErrorRun = 0;  // errors since the last samples
  int m_nLink = 0;          // the link being decoded, its rate and channels
  long m_nLinkRate = 0;
  int m_nLinkChannels = 0;
  CStreamResampler m_converter;
  // Position (vorbisfile's sample count over all links) up to which samples or silence went out.
  int64_t m_nPosition = 0;
  int64_t m_nTotalSamples = -1;  // the length the file declares; -1 unknown (no silence then)
  int64_t m_nSilence = 0;        // silent frames at the link's rate still to emit
  bool m_bHolding = false;       // a hole was met; its length is not known yet
  std::vector<float> m_heldLeft, m_heldRight;  // samples after a hole, waiting for its length
  bool m_bEnded = false;                       // vorbisfile has nothing more
  bool m_bDrained = false;                     // the last converter tail is out
  // Output-rate samples waiting for room in the outputs.
  std::vector<float> m_outLeft, m_outRight;
  size_t m_nOutHead = 0;
  float m_mapLeft[kBufferSamples] = {};  // one read mapped onto the output's channels
  float m_mapRight[kBufferSamples] = {};
};

}  // namespace zdx
