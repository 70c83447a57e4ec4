// What one analysis pass found, filled by its analysers once the pass ends. Each measurement has a
// part of its own; a new analyser adds its part here and fills it in Finish().
#pragma once

#include <cstdint>
#include <vector>

namespace zdx {

// Time x frequency in dB (0 dB: a full-scale sine), sized for display.
struct SSpectrogram {
  int32_t nColumns = 0;   // time, oldest first; fewer than asked for when the input is short
  int32_t nRows = 0;      // frequency, row 0 at 0 Hz, the last row ending at fMaxHz
  float fMaxHz = 0.0f;    // half the sample rate
  std::vector<float> db;  // column c, row r at c * nRows + r
};

// Where the content ends, and whether a lossy encoder cut it there.
struct SBandVerdict {
  bool bSilent = false;       // nothing above the floor anywhere: no bandwidth, no verdict
  int32_t nBandwidthHz = 0;   // highest frequency with sustained content above the noise floor
  bool bLossyLikely = false;  // a steep shelf at an encoder-typical cut-off, nothing above
  int32_t nCutoffHz = 0;      // where the shelf is, when bLossyLikely
  float fShelfDb = 0.0f;      // how far the level falls across the shelf (dB)
  int32_t nBitrateKbps = 0;   // the bit rate of pszCodec that cuts there, when bLossyLikely
  const char* pszCodec = "";  // static
};

struct SAnalysisResult {
  int32_t nRate = 0;
  int32_t nChannels = 0;
  int64_t nFrames = 0;  // frames analysed
  SSpectrogram spectrogram;
  // The long-term spectrum in dB at the analysis' own resolution (fBinHz apart, from 0 Hz).
  std::vector<float> spectrumDb;
  float fBinHz = 0.0f;
  SBandVerdict verdict;
};

}  // namespace zdx
