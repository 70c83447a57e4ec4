// Ogg Vorbis output: one logical stream (serial number 0) coded in quality mode. The header
// packets go out on pages of their own in Open(); the stream is closed in Run() once the input has
// ended, so Stop() has nothing to complete.
#pragma once

#include <vorbis/codec.h>

#include <cstdint>

#include "encoders/encoder.h"

namespace zdx {

// The quality scale of ConvertToOgg.
inline constexpr int32_t kOggMinQuality = 0;
inline constexpr int32_t kOggMaxQuality = 100;

// The arguments of ConvertToOgg.
struct OggSettings {
  int32_t nSamplesPerSec = 44100;
  int16_t nChannels = 2;
  int32_t nQuality = 50;  // kOggMinQuality .. kOggMaxQuality, clamped
};

class CEncOgg : public CEncoder {
 public:
  explicit CEncOgg(const char* pszPath) : CEncoder(pszPath) {}
  ~CEncOgg() override;

  // kOutputFile when the file cannot be created, kSourceFormat when libvorbisenc refuses rate,
  // channels or quality.
  bool Open(const OggSettings& settings);
  void Run() override;
  void Stop() override;
  bool IsAvailable() override { return true; }

  // The base quality handed to libvorbisenc for a setting of 0..100 (outside values clamped).
  static float BaseQuality(int32_t nQuality);

  vorbis_info m_vi{};
  vorbis_comment m_vc{};
  vorbis_dsp_state m_vd{};
  vorbis_block m_vb{};
  ogg_stream_state m_os{};
  ogg_page m_og{};
  ogg_packet m_op{};
  bool m_bLibInit = false;

 private:
  // Writes every page libogg has completed (bForce: also the partial last one); returns whether
  // the end-of-stream page was among them.
  bool WritePages(bool bForce);
  // Encodes the blocks libvorbis can complete and writes their pages; true once the last page
  // (end of stream) has gone out.
  bool Analyse();
  void WritePage();

  bool m_bInfoInit = false;
  bool m_bEndRequested = false;
};

}  // namespace zdx
