// The picture `zendrafix spectrogram` writes: one panel per analysed input, stacked, on one scale
// (frequency up to the highest input's half rate, colours over the same 100 dB), with the
// frequency axis in kHz on the left, the time axis in seconds below each panel and the input's
// bandwidth as a cyan line across its panel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zendrafix/zendrafix.h"

namespace zdx::cli {

struct SPictureLayout {
  static constexpr int kLeft = 40;  // frequency labels
  static constexpr int kRight = 12;
  static constexpr int kTop = 14;     // the unit, and a gap between panels
  static constexpr int kBottom = 22;  // time labels
  int nPlotWidth = 900;
  int nPlotHeight = 300;

  int Width() const { return kLeft + nPlotWidth + kRight; }
  int PanelHeight() const { return kTop + nPlotHeight + kBottom; }
  // The first pixel row of panel i's plot.
  int PlotTop(int nPanel) const { return nPanel * PanelHeight() + kTop; }
};

// The bandwidth line's colour.
inline constexpr uint8_t kBandwidthRgb[3] = {0, 255, 255};

struct SRgbPicture {
  int nWidth = 0;
  int nHeight = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
};

// Draws the panels (at least one analysis with a spectrogram).
SRgbPicture DrawSpectrograms(const std::vector<const zdx_analysis*>& panels,
                             const SPictureLayout& layout);

// Writes an RGB PNG; false with the system's or libpng's reason in strError.
bool WritePng(const std::string& strPath, const SRgbPicture& picture, std::string& strError);

}  // namespace zdx::cli
