// Loudness as listeners hear it (ITU-R BS.1770-4 through libebur128): integrated loudness, loudness
// range, sample and true peak. Fed on whatever thread runs the audio; read once feeding has
// ended. Several meters of one album together give the album's loudness.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zdx {

// What a meter found. Levels of silence (nothing above the gate) are -infinity; bMeasured is false
// until a meter has been started.
struct SLoudness {
  bool bMeasured = false;
  double fIntegratedLufs = 0.0;
  double fRangeLu = 0.0;
  double fSamplePeak = 0.0;  // linear, 1.0 = full scale, the highest of the channels
  double fTruePeak = 0.0;    // linear (0 when true peak was not asked for)
  double TruePeakDbtp() const;
  bool Silent() const;  // no integrated loudness: the gate let nothing through
};

class CLoudnessMeter {
 public:
  // True peak costs more than everything else together (it upsamples), so it is asked for.
  explicit CLoudnessMeter(bool bTruePeak = true, bool bRange = true);
  ~CLoudnessMeter();
  CLoudnessMeter(const CLoudnessMeter&) = delete;
  CLoudnessMeter& operator=(const CLoudnessMeter&) = delete;

  // Before the first Feed; again starts afresh. False when the library refuses the format
  // (channels other than 1 or 2, a rate it cannot take) or has no memory.
  bool Start(int32_t nRate, int32_t nChannels);
  // n frames, one buffer per channel; pRight is ignored for mono and may be null then.
  void Feed(const float* pLeft, const float* pRight, int32_t n);
  // What was fed so far.
  SLoudness Result() const;
  // The loudness of all the meters' audio as one programme (an album): -infinity when none
  // measured anything above the gate.
  static double CombinedLufs(const std::vector<const CLoudnessMeter*>& meters);

 private:
  struct SState;
  std::unique_ptr<SState> m_pState;
  bool m_bTruePeak;
  bool m_bRange;
};

}  // namespace zdx
