/*
 * Draws analysed spectrograms into an RGB buffer in memory and writes such a buffer as a PNG.
 * DrawSpectrograms first finds the highest frequency and the loudest cell over all panels, then
 * draws each panel against these two, so that equal heights and colours mean the same in each.
 * Drawing goes through a canvas that drops pixels outside the picture, so labels need no bounds
 * checks of their own.
 */
#include "cli/sonogram_png.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/pixel_font.h"

namespace zdx::cli {
namespace {

constexpr float kRangeDb = 100.0f;  // the colours span this far under the loudest cell
using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kBackground = {24, 24, 28};
constexpr Rgb kOutsideBand = {48, 48, 56};  // above an input's own half rate
constexpr Rgb kAxis = {200, 200, 200};

// Dark to bright: black, blue, purple, red, orange, yellow, white.
Rgb Colour(float fLevel) {
  static constexpr std::array<Rgb, 7> kStops = {
      Rgb{0, 0, 0},      Rgb{20, 10, 110},  Rgb{120, 20, 150}, Rgb{210, 40, 60},
      Rgb{250, 130, 20}, Rgb{250, 220, 60}, Rgb{255, 255, 255}};
  // The level is spread over the six gaps between the seven stops: 0.5 gives 3.0, which is exactly
  // the red stop, and 0.25 gives 1.5, halfway from blue to purple.
  const float t = std::clamp(fLevel, 0.0f, 1.0f) * static_cast<float>(kStops.size() - 1);
  // Capped at the last gap, so that a level of 1 still has a stop i + 1 to blend with; f is then 1
  // and the result is white.
  const auto i = std::min(static_cast<size_t>(t), kStops.size() - 2);
  const float f = t - static_cast<float>(i);
  Rgb out{};
  for (size_t c = 0; c < 3; ++c)
    out[c] = static_cast<uint8_t>(std::lround(kStops[i][c] * (1.0f - f) + kStops[i + 1][c] * f));
  return out;
}

class CCanvas {
 public:
  explicit CCanvas(SRgbPicture& picture) : m_picture(picture) {}
  void Set(int x, int y, const Rgb& colour) {
    // Clips each pixel, as text and ticks near an edge may reach outside; without this the copy
    // below would write past the buffer.
    if (x < 0 || y < 0 || x >= m_picture.nWidth || y >= m_picture.nHeight) return;
    std::memcpy(&m_picture.rgb[(static_cast<size_t>(y) * static_cast<size_t>(m_picture.nWidth) +
                                static_cast<size_t>(x)) *
                               3],
                colour.data(), 3);
  }
  void Text(int x, int y, const std::string& strText, const Rgb& colour) {
    for (size_t i = 0; i < strText.size(); ++i)
      for (int gy = 0; gy < kGlyphHeight; ++gy)
        for (int gx = 0; gx < kGlyphWidth; ++gx)
          if (GlyphPixel(strText[i], gx, gy))
            Set(x + static_cast<int>(i) * kGlyphAdvance + gx, y + gy, colour);
  }

 private:
  SRgbPicture& m_picture;
};

// "12.5", "3", "0.25": a tick value without trailing zeros.
std::string Number(double f) {
  char text[32];
  // Two decimals are always printed, so the zeros taken off below are only those after the point:
  // "100.00" ends as "100" and not as "1".
  std::snprintf(text, sizeof text, "%.2f", f);
  std::string str = text;
  while (str.back() == '0') str.pop_back();
  if (str.back() == '.') str.pop_back();
  return str;
}

// A step of 1, 2 or 5 times a power of ten that puts at most nMax ticks on the span.
double TickStep(double fSpan, int nMax) {
  // For a span of 22050 and at most 6 ticks, 3675 per tick gives the power 1000. Steps of 1000 and
  // 2000 would need 22 and 11 intervals, so 5000 is taken. The lower bound on the span keeps the
  // logarithm finite.
  double fStep = std::pow(10.0, std::floor(std::log10(std::max(fSpan, 1e-6) / nMax)));
  for (const double fFactor : {1.0, 2.0, 5.0, 10.0})
    if (fSpan / (fStep * fFactor) <= nMax) return fStep * fFactor;
  return fStep * 10.0;
}

void DrawPanel(CCanvas& canvas, const zdx_analysis& analysis, const SPictureLayout& layout,
               int nPanel, float fAxisHz, float fTopDb) {
  const int nLeft = SPictureLayout::kLeft;
  const int nTop = layout.PlotTop(nPanel);
  const int nWidth = layout.nPlotWidth;
  const int nHeight = layout.nPlotHeight;
  const float fRowHz = analysis.max_hz / static_cast<float>(std::max(analysis.rows, 1));
  for (int y = 0; y < nHeight; ++y) {
    // The bottom pixel row stands for 0 Hz and the top one for the shared axis's end, hence the
    // division by the height less one.
    const float fHz =
        fAxisHz * static_cast<float>(nHeight - 1 - y) / static_cast<float>(nHeight - 1);
    // At exactly max_hz the division gives the row count, one too many, so it is held to the last
    // row.
    const int nRow = std::min(analysis.rows - 1, static_cast<int>(fHz / fRowHz));
    for (int x = 0; x < nWidth; ++x) {
      // An input with a lower rate than the other ends below the top of the axis; the rest of its
      // panel is filled in a colour of its own instead of reading cells that do not exist.
      if (fHz > analysis.max_hz || analysis.columns <= 0) {
        canvas.Set(nLeft + x, nTop + y, kOutsideBand);
        continue;
      }
      const int nColumn = std::min(analysis.columns - 1, x * analysis.columns / nWidth);
      // The cells are stored column by column, each with its lowest frequency first.
      const float fDb =
          analysis
              .spectrogram_db[static_cast<size_t>(nColumn) * static_cast<size_t>(analysis.rows) +
                              static_cast<size_t>(nRow)];
      // The loudest cell maps to 1 and one 100 dB lower to 0. With a top of -10 dB, a cell of -60
      // dB gives 0.5.
      canvas.Set(nLeft + x, nTop + y, Colour((fDb - (fTopDb - kRangeDb)) / kRangeDb));
    }
  }
  // Frequency: ticks and labels on the left, the unit above.
  const double fStepHz = TickStep(fAxisHz, 6);
  // The extra 1 Hz keeps a tick that falls on the axis's end from being lost to rounding.
  for (double fHz = 0.0; fHz <= fAxisHz + 1.0; fHz += fStepHz) {
    const int y = nTop + nHeight - 1 -
                  static_cast<int>(std::lround(fHz / fAxisHz * static_cast<double>(nHeight - 1)));
    for (int x = nLeft - 4; x < nLeft; ++x) canvas.Set(x, y, kAxis);
    const std::string strLabel = Number(fHz / 1000.0);
    canvas.Text(nLeft - 6 - TextWidth(strLabel), y - kGlyphHeight / 2, strLabel, kAxis);
  }
  canvas.Text(nLeft - 6 - TextWidth("kHz"), nTop - kGlyphHeight - 4, "kHz", kAxis);
  // Time: the analysed span, ticks and labels below, the unit at the right end.
  const double fBegin = analysis.begin_ms / 1000.0;
  // At least a millisecond, since the tick positions are divided by the span.
  const double fSpan = std::max(0.001, (analysis.end_ms - analysis.begin_ms) / 1000.0);
  const double fStep = TickStep(fSpan, 8);
  // Ticks lie on multiples of the step, not on the selection's begin: from 12.3 s to 30 s the step
  // is 5 and the first tick is at 15.
  for (double t = std::ceil(fBegin / fStep) * fStep; t <= fBegin + fSpan + 1e-9; t += fStep) {
    const int x = nLeft + static_cast<int>(std::lround((t - fBegin) / fSpan * (nWidth - 1)));
    for (int y = nTop + nHeight; y < nTop + nHeight + 4; ++y) canvas.Set(x, y, kAxis);
    const std::string strLabel = Number(t);
    // Labels are centred under their tick, but held back at the right so that they do not run into
    // the unit.
    canvas.Text(std::min(x - TextWidth(strLabel) / 2, nLeft + nWidth - TextWidth(strLabel) - 10),
                nTop + nHeight + 6, strLabel, kAxis);
  }
  canvas.Text(nLeft + nWidth + 2, nTop + nHeight + 6, "s", kAxis);
  // The bandwidth, with its figure just under the line at the right.
  if (!analysis.silent && analysis.bandwidth_hz > 0) {
    const Rgb line = {kBandwidthRgb[0], kBandwidthRgb[1], kBandwidthRgb[2]};
    const int y = nTop + nHeight - 1 -
                  static_cast<int>(std::lround(static_cast<double>(analysis.bandwidth_hz) /
                                               fAxisHz * static_cast<double>(nHeight - 1)));
    for (int x = 0; x < nWidth; ++x) canvas.Set(nLeft + x, y, line);
    const std::string strLabel = Number(analysis.bandwidth_hz / 1000.0) + " kHz";
    // For a low bandwidth the label would slip below the plot into the time axis; it is held so
    // that its 7 pixel rows end inside.
    canvas.Text(nLeft + nWidth - TextWidth(strLabel) - 4, std::min(y + 4, nTop + nHeight - 9),
                strLabel, line);
  }
}

}  // namespace

SRgbPicture DrawSpectrograms(const std::vector<const zdx_analysis*>& panels,
                             const SPictureLayout& layout) {
  SRgbPicture picture;
  picture.nWidth = layout.Width();
  picture.nHeight = layout.PanelHeight() * static_cast<int>(panels.size());
  picture.rgb.resize(static_cast<size_t>(picture.nWidth) * static_cast<size_t>(picture.nHeight) *
                     3);
  for (size_t i = 0; i < picture.rgb.size(); i += 3)
    std::memcpy(&picture.rgb[i], kBackground.data(), 3);
  // Starting above zero keeps the divisions by the axis's end defined even when no panel reports a
  // frequency.
  float fAxisHz = 1.0f;
  float fTopDb = -150.0f;
  for (const zdx_analysis* pAnalysis : panels) {
    fAxisHz = std::max(fAxisHz, pAnalysis->max_hz);
    const size_t nCells =
        static_cast<size_t>(pAnalysis->columns) * static_cast<size_t>(pAnalysis->rows);
    for (size_t i = 0; i < nCells; ++i) fTopDb = std::max(fTopDb, pAnalysis->spectrogram_db[i]);
  }
  CCanvas canvas(picture);
  for (size_t i = 0; i < panels.size(); ++i)
    DrawPanel(canvas, *panels[i], layout, static_cast<int>(i), fAxisHz, fTopDb);
  return picture;
}

bool WritePng(const std::string& strPath, const SRgbPicture& picture, std::string& strError) {
  FILE* pFile = std::fopen(strPath.c_str(), "wb");
  if (!pFile) {
    strError = "cannot write '" + strPath + "': " + std::strerror(errno);
    return false;
  }
  // libpng's simplified interface: no longjmp through this function's strings.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.nWidth);
  image.height = static_cast<png_uint_32>(picture.nHeight);
  image.format = PNG_FORMAT_RGB;
  // The zeros mean no conversion to 8 bits and rows packed without padding, as the picture stores
  // them; an RGB image needs no colour map.
  const bool bWritten =
      png_image_write_to_stdio(&image, pFile, 0, picture.rgb.data(), 0, nullptr) != 0;
  if (!bWritten) strError = "cannot write '" + strPath + "': " + image.message;
  png_image_free(&image);
  // Buffered bytes may be written only now, so a full disk can first show here. An earlier libpng
  // message is kept, since it tells the first cause.
  if (std::fclose(pFile) != 0 && bWritten) {
    strError = "cannot write '" + strPath + "': " + std::strerror(errno);
    return false;
  }
  return bWritten;
}

}  // namespace zdx::cli
