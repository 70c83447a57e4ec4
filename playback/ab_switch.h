// Two clips of one format heard as one stream, with a switch between them: the listener flips
// from one to the other at the same place, as in a blind comparison of an original and its
// encoding.
//
// The clips are level-matched when the switch is made: the RMS of each is measured over the whole
// clip and the louder one is turned down by a fixed gain, so that neither side wins by loudness.
// A flip fades from one clip to the other over kCrossfadeMs (a raised cosine); the clips are
// aligned sample for sample, so the fade joins two versions of the same waveform and neither gaps
// nor clicks.
//
// Threads: SetSource and Source from any thread (the host's); Render on the one thread that plays
// (the worker). The clips never change after construction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "playback/pcm_clip.h"

namespace zdx {

class CAbSwitch {
 public:
  static constexpr int32_t kCrossfadeMs = 5;

  // The clips must have the same rate and channel count (CanPair); the stream is as long as the
  // shorter one. Starts on clip 0.
  CAbSwitch(std::shared_ptr<const SPcmClip> pA, std::shared_ptr<const SPcmClip> pB);

  static bool CanPair(const SPcmClip& a, const SPcmClip& b);
  // How many frames b's audio lies behind a's (negative: ahead), found by cross-correlation within
  // nMaxLag frames around a's loudest stretch; 0 when the two do not resemble each other enough to
  // tell (silence, different material). An encoder whose delay its file does not state (LAME at
  // the MPEG-2 rates) makes one.
  static int32_t FindLag(const SPcmClip& a, const SPcmClip& b, int32_t nMaxLag);
  // Moves b's audio by nLag frames earlier (later for a negative lag), padding with silence, so
  // that it lines up with the clip FindLag compared it with.
  static void Shift(SPcmClip& b, int32_t nLag);

  int64_t Frames() const { return m_nFrames; }
  int32_t SamplesPerSec() const { return m_pClips[0]->nSamplesPerSec; }
  int16_t Channels() const { return m_pClips[0]->nChannels; }
  const SPcmClip& Clip(int32_t nSource) const { return *m_pClips[nSource & 1]; }

  // 0 or 1; false (nothing changed) for any other value. Heard from the next Render on.
  bool SetSource(int32_t nSource);
  int32_t Source() const { return m_nWanted.load(); }
  // The clip's RMS over the stream's length, in dB of full scale, before its gain; -inf for
  // silence.
  double LevelDb(int32_t nSource) const { return m_dLevelDb[nSource & 1]; }
  // The fixed gain that matches the clip's level to the other's: 1 for the quieter one.
  float Gain(int32_t nSource) const { return m_fGain[nSource & 1]; }

  // Writes frames [nFrame, nFrame + n) of the stream (clamped to its end) into pLeft and, for
  // stereo, pRight; answers the frames written. Worker only.
  int32_t Render(int64_t nFrame, float* pLeft, float* pRight, int32_t n);

 private:
  std::shared_ptr<const SPcmClip> m_pClips[2];
  int64_t m_nFrames = 0;
  int32_t m_nFadeFrames = 1;
  double m_dLevelDb[2] = {0.0, 0.0};
  float m_fGain[2] = {1.0f, 1.0f};
  std::atomic<int32_t> m_nWanted{0};
  // Worker only: the clip heard, and how far a fade towards the other has come (0: none).
  int32_t m_nPlaying = 0;
  int32_t m_nFadeDone = 0;
};

}  // namespace zdx
