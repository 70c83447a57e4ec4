/*
 * Paints two stacked spectrograms from data copied out of the analyses. The setters replace a
 * panel and call update(); paintEvent then works out the top level and the frequency axis from
 * both panels, so new data in one can rescale the other. PlotRect fixes each panel's area, YOfHz
 * maps a frequency to a line in it, and PanelImage turns the cells into pixels. The cut-off is one
 * value that arrives with the encoded panel but is drawn over both.
 */
#include "app/compare_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

namespace zdx {
namespace {

constexpr int kLeft = 44;  // room for the frequency labels
constexpr int kRight = 8;
constexpr int kTitle = 18;   // the title line above each panel
constexpr int kBottom = 18;  // the time labels under the lower panel
constexpr int kPanelHeight = 110;
constexpr float kRangeDb = 100.0f;  // the colours span this far under the loudest cell

const QColor kBackground(24, 24, 28);
const QColor kOutsideBand(48, 48, 56);  // above a panel's own half rate
const QColor kAxis(200, 200, 200);
const QColor kCutoff(80, 230, 120);

// Dark to bright: black, blue, purple, red, orange, yellow, white (the command's pictures use the
// same stops, so a picture and the window read alike).
QRgb Colour(float fLevel) {
  static constexpr std::array<std::array<int, 3>, 7> kStops = {{{0, 0, 0},
                                                                {20, 10, 110},
                                                                {120, 20, 150},
                                                                {210, 40, 60},
                                                                {250, 130, 20},
                                                                {250, 220, 60},
                                                                {255, 255, 255}}};
  // Seven stops make six segments, so a level of 0.5 gives t = 3, which is exactly the fourth stop
  // (210, 40, 60).
  const float t = std::clamp(fLevel, 0.0f, 1.0f) * static_cast<float>(kStops.size() - 1);
  // A level of 1 gives t = 6; holding i at 5 keeps i + 1 inside the table, and f = 1 then yields
  // the last stop.
  const auto i = std::min(static_cast<size_t>(t), kStops.size() - 2);
  const float f = t - static_cast<float>(i);
  int c[3];
  for (size_t k = 0; k < 3; ++k)
    c[k] = static_cast<int>(std::lround(static_cast<float>(kStops[i][k]) * (1.0f - f) +
                                        static_cast<float>(kStops[i + 1][k]) * f));
  return qRgb(c[0], c[1], c[2]);
}

// A step of 1, 2 or 5 times a power of ten that puts at most nMax ticks on the span.
double TickStep(double fSpan, int nMax) {
  // For a span of 22050 and nMax 4, 5512.5 comes down to a base of 1000. Factors 1, 2 and 5 leave
  // 22, 11 and 4.4 intervals, all too many, so the step is 10000. The floor of 1e-6 keeps the
  // logarithm defined for a span of 0.
  double fStep = std::pow(10.0, std::floor(std::log10(std::max(fSpan, 1e-6) / nMax)));
  for (const double fFactor : {1.0, 2.0, 5.0, 10.0})
    if (fSpan / (fStep * fFactor) <= nMax) return fStep * fFactor;
  return fStep * 10.0;
}

}  // namespace

CCompareView::CCompareView(QWidget* pParent) : QWidget(pParent) {
  setObjectName(QStringLiteral("compareView"));
  // The height is fixed because the panels have a constant height; just the width follows the
  // window.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CCompareView::sizeHint() const {
  return {600, minimumSizeHint().height()};
}

QSize CCompareView::minimumSizeHint() const {
  return {kLeft + kRight + 200, 2 * (kTitle + kPanelHeight) + kBottom};
}

CCompareView::SPanel CCompareView::PanelOf(const SAnalysis& analysis, const QString& strTitle) {
  SPanel panel;
  // An analysis without cells gives an invalid panel, for which paintEvent shows a placeholder.
  // PanelImage relies on this, as it divides by nRows.
  if (analysis.columns <= 0 || analysis.rows <= 0 || !analysis.spectrogram_db) return panel;
  panel.bValid = true;
  panel.strTitle = strTitle;
  panel.nColumns = analysis.columns;
  panel.nRows = analysis.rows;
  panel.fMaxHz = analysis.max_hz;
  panel.fSpanS = static_cast<float>(analysis.end_ms - analysis.begin_ms) / 1000.0f;
  // Both factors are widened before multiplying, so the cell count is not limited to 32 bits.
  panel.db.assign(analysis.spectrogram_db,
                  analysis.spectrogram_db +
                      static_cast<size_t>(analysis.columns) * static_cast<size_t>(analysis.rows));
  return panel;
}

void CCompareView::SetSource(const SAnalysis& analysis, const QString& strTitle) {
  m_panels[kSource] = PanelOf(analysis, strTitle);
  update();
}

void CCompareView::SetEncoded(const SAnalysis& analysis, const QString& strTitle,
                              int32_t nCutoffHz) {
  m_panels[kEncoded] = PanelOf(analysis, strTitle);
  m_nCutoffHz = nCutoffHz;
  update();
}

// The cut-off goes too, so the source panel also loses its line until the next SetEncoded.
void CCompareView::ClearEncoded() {
  m_panels[kEncoded] = SPanel{};
  m_nCutoffHz = 0;
  update();
}

void CCompareView::Clear() {
  m_panels[kSource] = SPanel{};
  ClearEncoded();
}

float CCompareView::AxisHz() const {
  const float fHz = std::max(m_panels[0].fMaxHz, m_panels[1].fMaxHz);
  // An empty panel has fMaxHz 0 and cannot win the maximum. With both empty, the fallback keeps
  // the division in YOfHz valid and still gives the ruler ticks.
  return fHz > 0.0f ? fHz : 22050.0f;
}

float CCompareView::TopDb() const {
  // The start value lies far below real levels, so finding it unchanged means there were no cells,
  // and the top becomes 0.
  float fTop = -1e30f;
  for (const SPanel& panel : m_panels)
    for (const float f : panel.db) fTop = std::max(fTop, f);
  return fTop > -1e29f ? fTop : 0.0f;
}

QRect CCompareView::PlotRect(EPanel panel) const {
  // The source panel starts at 18 and the encoded one at 146, each leaving its title line free
  // above.
  const int nTop = kTitle + static_cast<int>(panel) * (kTitle + kPanelHeight);
  return {kLeft, nTop, std::max(1, width() - kLeft - kRight), kPanelHeight};
}

int CCompareView::YOfHz(EPanel panel, float fHz) const {
  const QRect plot = PlotRect(panel);
  // QRect::bottom() is the last row inside the plot, so 110 rows give 109 steps: 0 Hz sits on the
  // bottom row and AxisHz() on the top one. In the source panel, 11025 Hz on a 22050 Hz axis is 55
  // rows above 127, at y = 72.
  return plot.bottom() -
         static_cast<int>(std::lround(fHz / AxisHz() * static_cast<float>(plot.height() - 1)));
}

int CCompareView::CutoffY(EPanel panel) const {
  // A cut-off above the axis would land outside the plot, so it is reported as none; one equal to
  // the axis is still drawn, on the top row.
  if (m_nCutoffHz <= 0 || static_cast<float>(m_nCutoffHz) > AxisHz()) return -1;
  return YOfHz(panel, static_cast<float>(m_nCutoffHz));
}

QImage CCompareView::PanelImage(const SPanel& panel, int nHeight, float fTopDb) const {
  QImage image(panel.nColumns, nHeight, QImage::Format_RGB32);
  const float fAxisHz = AxisHz();
  const float fRowHz = panel.fMaxHz / static_cast<float>(panel.nRows);
  for (int y = 0; y < nHeight; ++y) {
    // Image rows run downwards while frequency rises, so y = 0 takes the highest frequency.
    const float fHz = fAxisHz * static_cast<float>(nHeight - 1 - y) /
                      static_cast<float>(std::max(nHeight - 1, 1));
    auto* pLine = reinterpret_cast<QRgb*>(image.scanLine(y));
    // This happens when the other panel reaches higher. A 16000 Hz panel on a 22050 Hz axis gets
    // its top 30 of 110 rows in the plain colour.
    if (fHz > panel.fMaxHz) {
      std::fill(pLine, pLine + panel.nColumns, kOutsideBand.rgb());
      continue;
    }
    // At exactly fMaxHz the quotient equals nRows, one past the last row, hence the limit.
    const int nRow = std::min(panel.nRows - 1, static_cast<int>(fHz / fRowHz));
    for (int x = 0; x < panel.nColumns; ++x) {
      const float fDb = panel.db[static_cast<size_t>(x) * static_cast<size_t>(panel.nRows) +
                                 static_cast<size_t>(nRow)];
      // The loudest cell maps to 1 and one 100 dB below it to 0; Colour clamps anything quieter to
      // black.
      pLine[x] = Colour((fDb - (fTopDb - kRangeDb)) / kRangeDb);
    }
  }
  return image;
}

void CCompareView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  QFont font = painter.font();
  font.setPixelSize(11);
  painter.setFont(font);
  const float fTopDb = TopDb();
  const float fAxisHz = AxisHz();
  // Shared by both panels, so their ticks fall on the same frequencies and can be compared
  // directly.
  const double fStepHz = TickStep(fAxisHz, 4);
  for (const EPanel which : {kSource, kEncoded}) {
    const SPanel& panel = m_panels[which];
    const QRect plot = PlotRect(which);
    painter.setPen(kAxis);
    const QString strTitle =
        panel.bValid ? panel.strTitle
                     : (which == kSource ? QStringLiteral("Source: reading...")
                                         : QStringLiteral("Encoded: waiting for the preview..."));
    painter.drawText(QRect(plot.left(), plot.top() - kTitle, plot.width(), kTitle),
                     Qt::AlignLeft | Qt::AlignVCenter, strTitle);
    if (panel.bValid)
      painter.drawImage(plot, PanelImage(panel, plot.height(), fTopDb));
    else
      painter.fillRect(plot, kOutsideBand);
    // Frequency ticks in kHz on the left.
    for (double fHz = 0.0; fHz <= fAxisHz + 1.0; fHz += fStepHz) {
      const int y = YOfHz(which, static_cast<float>(fHz));
      painter.drawLine(plot.left() - 4, y, plot.left() - 1, y);
      painter.drawText(QRect(0, y - 7, plot.left() - 6, 14), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(fHz / 1000.0, 'g', 3));
    }
    const int nCutY = CutoffY(which);
    if (nCutY >= 0) {
      painter.setPen(QPen(kCutoff, 1));
      painter.drawLine(plot.left(), nCutY, plot.right(), nCutY);
      painter.drawText(QRect(plot.left(), nCutY - 15, plot.width() - 4, 14),
                       Qt::AlignRight | Qt::AlignVCenter,
                       QStringLiteral("low-pass %1 kHz").arg(m_nCutoffHz / 1000.0, 0, 'f', 1));
    }
  }
  // Time ticks in seconds under the lower panel, over the source's span.
  const QRect lower = PlotRect(kEncoded);
  // The longer span sets the ruler, so ticks appear while just one panel is loaded. With neither
  // it is 0, and the block that divides by it is skipped.
  const float fSpanS = std::max(m_panels[kSource].fSpanS, m_panels[kEncoded].fSpanS);
  painter.setPen(kAxis);
  painter.drawText(QRect(0, 0, kLeft - 6, kTitle), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("kHz"));
  if (fSpanS > 0.0f) {
    // A span of 10 s gets a step of 2: a step of 1 would make 10 intervals, more than the 8
    // allowed.
    const double fStepS = TickStep(fSpanS, 8);
    for (double s = 0.0; s <= fSpanS + 1e-6; s += fStepS) {
      const int x = lower.left() + static_cast<int>(std::lround(s / fSpanS * (lower.width() - 1)));
      painter.drawLine(x, lower.bottom() + 1, x, lower.bottom() + 4);
      painter.drawText(QRect(x - 20, lower.bottom() + 4, 40, kBottom - 4), Qt::AlignCenter,
                       QString::number(s, 'g', 3) + (s == 0.0 ? QStringLiteral(" s") : QString()));
    }
  }
}

}  // namespace zdx
