// The spectrum of a pass (FFTW): Hann-windowed transforms, half overlapping, whose power is summed
// over the channels. It keeps the long-term spectrum at full resolution, for the bandwidth and the
// verdict, and a spectrogram reduced to a display size as it goes: columns are merged in pairs
// whenever twice the asked number has been collected, so the memory stays small for any length.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/analyser.h"
#include "formats/lossy_cutoffs.h"

namespace zdx {

class CSpectrumAnalyser : public IAnalyser {
 public:
  static constexpr int32_t kDefaultColumns = 600;
  static constexpr int32_t kDefaultRows = 256;

  CSpectrumAnalyser(int32_t nColumns = kDefaultColumns, int32_t nRows = kDefaultRows);
  ~CSpectrumAnalyser() override;
  CSpectrumAnalyser(const CSpectrumAnalyser&) = delete;
  CSpectrumAnalyser& operator=(const CSpectrumAnalyser&) = delete;

  void Start(int32_t nRate, int32_t nChannels) override;
  void Feed(const float* pLeft, const float* pRight, int32_t n) override;
  // Fills the spectrogram, the long-term spectrum and the verdict.
  void Finish(SAnalysisResult& result) override;

  // The codec whose cut-offs a shelf is matched against (the input's own when it is lossy); MP3
  // unless told.
  void SetLikelyCodec(ELossyCodec codec) { m_likelyCodec = codec; }
  // The transform length for a sample rate: about 20 Hz a bin.
  static int32_t TransformSize(int32_t nRate);

 private:
  struct SPlan;
  void Transform();
  void AddColumn(const std::vector<double>& power);
  void MergeColumnPairs();

  int32_t m_nColumns;
  int32_t m_nRows;
  ELossyCodec m_likelyCodec = ELossyCodec::kMp3;
  int32_t m_nRate = 0;
  int32_t m_nChannels = 0;
  int32_t m_nSize = 0;
  std::unique_ptr<SPlan> m_pPlan;
  std::vector<float> m_window;
  std::vector<float> m_history[2];  // the last m_nSize samples of each channel
  int32_t m_nFilled = 0;            // samples in the history
  int64_t m_nFrames = 0;
  std::vector<double> m_power;  // one transform's power per bin, summed over channels
  std::vector<double> m_sum;    // the long-term sum per bin
  int64_t m_nTransforms = 0;
  // Spectrogram columns being collected: power per row summed over m_nPerColumn transforms.
  std::vector<std::vector<double>> m_columns;
  std::vector<double> m_current;
  int64_t m_nInCurrent = 0;
  int64_t m_nPerColumn = 1;
};

}  // namespace zdx
