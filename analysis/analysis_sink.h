// The sink of an analysis pass: a block on the encoder base, fed by the usual graph (selection,
// channels, volume; no rate change), that writes no file but hands every block to its analysers.
// When the pass stops, each analyser fills its part of the shared result, which outlives the sink
// (the worker deletes the sink before it reports the end; the control reads the result then).
#pragma once

#include <memory>
#include <vector>

#include "analysis/analyser.h"
#include "analysis/analysis_result.h"
#include "core/buffer.h"
#include "encoders/encoder.h"

namespace zdx {

class CAnalysisSink : public CEncoder {
 public:
  explicit CAnalysisSink(std::shared_ptr<SAnalysisResult> pResult);

  // Before Open; the sink owns it and feeds the analysers in the order they were added.
  void AddAnalyser(std::unique_ptr<IAnalyser> pAnalyser);
  // Takes the decoder's rate and channels as they are. kPlaybackFormat for channels other than 1
  // or 2 or a rate of 0. Creates no file.
  bool Open(const WAVEFORMATEX& format);
  void Run() override;
  // Ends every analyser and fills the result; once.
  void Stop() override;

 private:
  std::shared_ptr<SAnalysisResult> m_pResult;
  std::vector<std::unique_ptr<IAnalyser>> m_analysers;
  bool m_bStarted = false;
  bool m_bFinished = false;
  float m_left[kBufferSamples];
  float m_right[kBufferSamples];
};

}  // namespace zdx
