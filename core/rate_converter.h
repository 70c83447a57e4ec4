// The sample-rate conversion engine, alone: libsoxr at its high quality (20-bit precision, linear
// phase, flat to 91 % of the lower rate's Nyquist frequency: 20.1 kHz between 44.1 and 48 kHz, with
// what folds back from above it some 130 dB down). The conversion's CResampler block
// (filters/resampler.h) and the decoders' stream resampler (decoders/stream_resampler.h) are the
// glue around it, so both convert alike and the engine is tested without a block graph.
//
// A stream of n input frames becomes exactly round(n x to / from) output frames: the converter's
// own delay is taken out at the start, and its tail is cut or padded to that length at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct soxr;

namespace zdx {

class CRateConverter {
 public:
  // The version of the library this file calls, as linked (zdx_codec_versions gathers them).
  static std::string LibraryVersion();
  // Creates the engine for nChannels interleaved channels; IsValid() says whether it could.
  CRateConverter(int32_t nFromRate, int32_t nToRate, int nChannels);
  ~CRateConverter();
  CRateConverter(const CRateConverter&) = delete;
  CRateConverter& operator=(const CRateConverter&) = delete;

  // Whether a ratio (output rate / input rate) is one the engine is asked to do: 1/256 to 256.
  // Wider ones would need filters of millions of taps for no real file.
  static bool IsRatioSupported(double fRatio);
  // The output length of a whole stream of nFrames input frames.
  static int64_t OutputFrames(int64_t nFrames, int32_t nFromRate, int32_t nToRate);

  bool IsValid() const { return m_pSoxr != nullptr; }
  int Channels() const { return m_nChannels; }

  // Converts up to nFrames interleaved input frames into at most nRoom output frames at pOut.
  // Returns the frames written; *pUsed gets the input frames taken (all of them unless pOut
  // filled up first, so call again with the rest).
  size_t Process(const float* pIn, size_t nFrames, float* pOut, size_t nRoom, size_t* pUsed);
  // The input has ended: writes up to nRoom of the frames still due. Returns the frames written;
  // 0 once the stream's whole length is out.
  size_t Drain(float* pOut, size_t nRoom);
  // Ready for a new stream at the same rates: nothing of the last one stays behind.
  void Clear();

 private:
  // Frames that may leave now without passing the stream's final length.
  size_t Allowed(size_t nRoom, bool bEnded) const;

  soxr* m_pSoxr = nullptr;
  int32_t m_nFromRate = 0;
  int32_t m_nToRate = 0;
  int m_nChannels = 1;
  int64_t m_nIn = 0;         // input frames taken since the stream began
  int64_t m_nOut = 0;        // output frames given
  bool m_bTailDone = false;  // the engine has nothing left; the rest of the length is silence
};

}  // namespace zdx
