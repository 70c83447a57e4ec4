/*
 * Paints a progress bar in XP style. The setters store state and DrawProgressBar renders it into
 * the back buffer and asks for a repaint; paintEvent renders again and copies the buffer out, or
 * draws straight to the screen when there is none. Render first sets m_client, then
 * ComputeFillArea derives m_fillArea and the chunk sizes from Fraction, and DrawFill and DrawGaps
 * read them, so that order is fixed. Later layers cover earlier ones: white ground, fill, gaps,
 * text, border.
 */
#include "app/xp_progress_bar.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace zdx {
namespace {

constexpr QRgb kBorderOuter = qRgb(190, 190, 190);
constexpr QRgb kBorderInner = qRgb(239, 239, 239);
constexpr QRgb kBorderDark = qRgb(104, 104, 104);

// The rounding the geometry has always used: to nearest, halves to even.
int RoundHalfEven(double fValue) {
  // Relies on the default floating-point rounding mode, which nearbyint obeys: 2.5 gives 2 and 3.5
  // gives 4.
  return static_cast<int>(std::nearbyint(fValue));
}

// A solid rectangle between two corners, whichever is larger; right and bottom exclusive.
void FillCorners(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& color) {
  const int nLeft = std::min(x1, x2), nRight = std::max(x1, x2);
  const int nTop = std::min(y1, y2), nBottom = std::max(y1, y2);
  if (nRight > nLeft && nBottom > nTop)
    painter.fillRect(QRect(nLeft, nTop, nRight - nLeft, nBottom - nTop), color);
}

// A two-vertex gradient: start colour at (x, y), end colour at (x + w, y + h), changing from top to
// bottom (bVertical) or from left to right. Line k of n lines gets start + (end - start) * k / n.
void FillGradient(QPainter& painter, int x, int y, int w, int h, const QColor& start,
                  const QColor& end, bool bVertical) {
  // A negative size becomes the same area with a positive one. An empty horizontal bar asks for x
  // 2 and width -2, which turns into columns 0 and 1, and DrawBorder paints over those.
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  const int nLines = bVertical ? h : w;
  for (int k = 0; k < nLines; ++k) {
    // The end colour itself is not reached: from 0 to 60 over 6 lines the values are 0, 10, 20,
    // 30, 40, 50.
    const auto mix = [&](int a, int b) { return a + (b - a) * k / nLines; };
    const QColor color(mix(start.red(), end.red()), mix(start.green(), end.green()),
                       mix(start.blue(), end.blue()));
    if (bVertical)
      painter.fillRect(QRect(x, y + k, w, 1), color);
    else
      painter.fillRect(QRect(x + k, y, 1, h), color);
  }
}

// A one-pixel frame along (a, b)-(c, d): columns a and c - 1, rows b and d - 1.
void DrawFrame(QPainter& painter, int a, int b, int c, int d, QRgb color) {
  if (c <= a || d <= b) return;
  painter.fillRect(QRect(a, b, c - a, 1), QColor(color));
  painter.fillRect(QRect(a, d - 1, c - a, 1), QColor(color));
  painter.fillRect(QRect(a, b, 1, d - b), QColor(color));
  painter.fillRect(QRect(c - 1, b, 1, d - b), QColor(color));
}

// Remainder with the sign of the dividend.
int TruncatedMod(int nDividend, int nDivisor) {
  return nDividend % nDivisor;
}

}  // namespace

XP_ProgressBar::XP_ProgressBar(QWidget* pParent) : QWidget(pParent) {
  m_font = QFont(QStringLiteral("Tahoma"), 8);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(false);
  // Qt does not clear the widget before painting, so Render has to cover all of it; its white fill
  // does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_pMeasured = this;
  EnsureBackBuffer();
  // The colour must be set before the first DrawProgressBar, which already renders with it.
  SetColor(QPalette::Highlight);
  DrawProgressBar();
}

void XP_ProgressBar::SetColor(QPalette::ColorRole systemColor) {
  // Only stores the colour, which shows at the next render. It is a copy, so a later palette
  // change has no effect until this is called again.
  m_color = QApplication::palette().color(QPalette::Active, systemColor);
}

void XP_ProgressBar::SetShowText(bool bShowText) {
  m_bShowText = bShowText;
  DrawProgressBar();
}

void XP_ProgressBar::SetValue(int nValue) {
  // Stored as given, even outside the range; Fraction limits it when drawing. The signal is
  // emitted even if the value did not change.
  m_nValue = nValue;
  DrawProgressBar();
  emit ValueChanged(nValue);
}

void XP_ProgressBar::DrawProgressBar() {
  EnsureBackBuffer();  // a hidden control gets its resize event only when shown
  if (m_bUseBuffer && !m_backBuffer.isNull()) {
    QPainter painter(&m_backBuffer);
    Render(painter);
  }
  update();  // the copy to the screen (or, without a buffer, the drawing itself) is in paintEvent
}

void XP_ProgressBar::pDraw(QPainter& destination, int xSrc, int ySrc, int WidthSrc, int HeightSrc,
                           int xDst, int yDst) const {
  if (m_backBuffer.isNull()) return;
  // A width or height of zero or less means the buffer's own.
  const int nWidth = WidthSrc > 0 ? WidthSrc : m_backBuffer.width();
  const int nHeight = HeightSrc > 0 ? HeightSrc : m_backBuffer.height();
  // Copies pixels without blending. The mode stays set on the caller's painter afterwards.
  destination.setCompositionMode(QPainter::CompositionMode_Source);
  destination.drawImage(QPoint(xDst, yDst), m_backBuffer, QRect(xSrc, ySrc, nWidth, nHeight));
}

void XP_ProgressBar::paintEvent(QPaintEvent*) {
  QPainter screen(this);
  if (m_bUseBuffer && !m_backBuffer.isNull()) {
    {
      // The inner block ends this painter before pDraw reads the image. Rendering again here picks
      // up state changed since the last DrawProgressBar, such as a new colour.
      QPainter painter(&m_backBuffer);
      Render(painter);
    }
    pDraw(screen, 0, 0, width(), height(), 0, 0);
  } else {
    Render(screen);
  }
}

void XP_ProgressBar::resizeEvent(QResizeEvent* pEvent) {
  EnsureBackBuffer();
  // The cut corners depend on the size, so the mask is rebuilt at each resize.
  setMask(WindowShape(width(), height()));
  QWidget::resizeEvent(pEvent);
}

void XP_ProgressBar::EnsureBackBuffer() {
  const QSize size = this->size();
  // A buffer larger than the widget is kept, which is why paintEvent passes the widget's size to
  // pDraw. One too small in either direction is replaced at exactly the widget's size. The new
  // image has undefined pixels, so Render must run before it is copied.
  const bool bTooSmall = !m_backBuffer.isNull() && (m_backBuffer.width() < size.width() ||
                                                    m_backBuffer.height() < size.height());
  const bool bMissing = m_backBuffer.isNull() && size.width() >= 1 && size.height() >= 1;
  if (!bTooSmall && !bMissing) return;
  m_backBuffer = QImage(size, QImage::Format_RGB32);  // a null image when it cannot be made
  if (!m_backBuffer.isNull()) m_bUseBuffer = true;
}

QRegion XP_ProgressBar::WindowShape(int nWidth, int nHeight) {
  QRegion shape(0, 0, nWidth, nHeight);
  if (nWidth < 1 || nHeight < 1) return shape;
  const int W = nWidth, H = nHeight;
  // Three pixels go from each corner: at 100 by 20 the top right one loses (98, 0), (99, 0) and
  // (99, 1).
  const QPoint corners[] = {{0, 0},     {1, 0},         {0, 1},         {W - 2, 0},
                            {W - 1, 0}, {W - 1, 1},     {0, H - 1},     {1, H - 1},
                            {0, H - 2}, {W - 2, H - 1}, {W - 1, H - 1}, {W - 1, H - 2}};
  for (const QPoint& point : corners) shape -= QRegion(point.x(), point.y(), 1, 1);
  return shape;
}

QColor XP_ProgressBar::Lighten(const QColor& color, int nFloor) {
  // Maps 0..255 onto nFloor..255. With a floor of 150, 0 gives 150, 51 gives 171 and 255 stays
  // 255.
  const auto channel = [nFloor](int c) { return std::min(255, nFloor + (255 - nFloor) * c / 255); };
  return QColor(channel(color.red()), channel(color.green()), channel(color.blue()));
}

double XP_ProgressBar::Fraction() const {
  if (m_nMax == m_nMin) return 0.0;  // no range: an empty bar and 0 %
  // Converting to double before subtracting avoids integer overflow. A reversed range works too:
  // from 100 to 0, the value 25 gives 0.75.
  const double fFraction =
      (static_cast<double>(m_nValue) - m_nMin) / (static_cast<double>(m_nMax) - m_nMin);
  if (std::isnan(fFraction) || fFraction < 0.0) return 0.0;
  return std::min(fFraction, 1.0);
}

void XP_ProgressBar::Render(QPainter& painter) {
  const QWidget* pMeasured = m_pMeasured ? m_pMeasured.data() : this;
  m_client = {0, 0, pMeasured->width(), pMeasured->height()};
  const int W = m_client.nRight, H = m_client.nBottom;
  painter.fillRect(QRect(0, 0, W, H), Qt::white);
  ComputeFillArea();
  DrawFill(painter, W, H);
  // Gaps are white stripes laid over the finished fill, so they must come after it and before the
  // text, which they would otherwise cut.
  if (m_nScrolling == kChunks) DrawGaps(painter, W, H);
  DrawText(painter);
  DrawBorder(painter, W, H);
}

void XP_ProgressBar::ComputeFillArea() {
  m_nChunkWidth = 8;
  m_nChunkGap = 2;
  const int nStep = m_nChunkWidth + m_nChunkGap;
  m_fillArea = m_client;
  const double fFraction = Fraction();
  if (m_nOrientation == kVertical) {
    // The 0.02 raises the edge by 2% of the height before it is snapped down to a whole step from
    // the bottom. At height 200, 50% gives y = 96; 96 - 200 = -104 leaves remainder -4, so the top
    // becomes 100. At 0% it is 196, snapped to 200: empty.
    const double f = 1.0 - fFraction - 0.02;
    int y = RoundHalfEven((m_client.nBottom - m_client.nTop) * f + m_client.nTop);
    y -= TruncatedMod(y - m_fillArea.nBottom, nStep);
    m_fillArea.nTop = std::min(y, m_client.nBottom);
  } else {
    int x = RoundHalfEven((m_client.nRight - m_client.nLeft) * fFraction + m_client.nLeft);
    // Cuts the width down to whole steps of 10: 37% of 200 is 74, which becomes 70.
    x -= TruncatedMod(x - m_fillArea.nLeft, nStep);
    m_fillArea.nRight = std::max(x, m_client.nLeft);
  }
}

void XP_ProgressBar::DrawFill(QPainter& painter, int W, int H) const {
  const int nRight = m_fillArea.nRight, nTop = m_fillArea.nTop;
  if (m_nScrolling == kSearching) {
    // Three blocks, 10 long and 12 apart, each darker than the one before, start at the fill edge,
    // so changing the value moves them: at 50% of a width of 200 they begin at 100, 112 and 124.
    for (int k = 0; k < 3; ++k) {
      const QColor outer = Lighten(m_color, 220 - 40 * k);
      const QColor inner = Lighten(m_color, 200 - 40 * k);
      if (m_nOrientation == kVertical) {
        const int nBlockTop = nTop + 12 * k;
        FillGradient(painter, 2, nBlockTop, 6, 10, outer, inner, true);
        FillCorners(painter, 8, nBlockTop, W - 8, nBlockTop + 10, inner);
        FillGradient(painter, W - 8, nBlockTop, 6, 10, inner, outer, true);
      } else {
        const int nBlockLeft = nRight + 12 * k;
        FillGradient(painter, nBlockLeft, 3, 10, 6, outer, inner, true);
        FillCorners(painter, nBlockLeft, 8, nBlockLeft + 10, H - 6, inner);
        FillGradient(painter, nBlockLeft, H - 8, 10, 6, inner, outer, true);
      }
    }
    return;
  }
  const QColor light = Lighten(m_color, 150);
  if (m_nOrientation == kVertical) {
    // Light edges around a full-colour middle make the bar look round. The height H reaches below
    // the widget, where the painter clips it.
    FillGradient(painter, 2, nTop, 6, H, light, m_color, false);
    FillCorners(painter, 7, nTop, W - 8, H, m_color);
    FillGradient(painter, W - 8, nTop, 6, H, m_color, light, false);
  } else {
    FillGradient(painter, 2, 3, nRight - 2, 6, light, m_color, true);
    FillCorners(painter, nRight, 8, 2, H - 6, m_color);
    // Drawn after the solid middle because it overlaps that part's last two rows: at height 20 the
    // middle covers rows 8 to 13 and this band starts at row 12.
    FillGradient(painter, 2, H - 8, nRight - 2, 6, m_color, light, true);
  }
}

void XP_ProgressBar::DrawGaps(QPainter& painter, int W, int H) const {
  const int nStep = m_nChunkWidth + m_nChunkGap;
  if (m_nOrientation == kVertical) {
    // Counts up from the bottom, where the edge was snapped: with the bottom at 200 the gaps are
    // rows 198-199, 188-189 and so on, leaving chunks of eight rows.
    for (int i = m_fillArea.nBottom; i >= m_fillArea.nTop + m_nChunkWidth; i -= nStep)
      painter.fillRect(QRect(0, i - 2, W, 2), Qt::white);
  } else {
    // The fill starts at column 2, hence the shift by 2: gaps at columns 10-11 and 20-21 leave
    // chunks at 2-9 and 12-19.
    for (int i = m_fillArea.nLeft + m_nChunkWidth; i <= m_fillArea.nRight; i += nStep)
      painter.fillRect(QRect(i + 2, 0, 2, H), Qt::white);
  }
}

void XP_ProgressBar::DrawText(QPainter& painter) const {
  if (!m_bShowText) return;
  QString strText;
  if (m_nScrolling == kSearching) {
    strText = QStringLiteral("Searching..");
  } else {
    const double fPercent = 100.0 * Fraction();
    // Up to 15 significant digits without trailing zeros: a quarter shows as "25 %", a third as
    // "33.3333333333333 %".
    strText = QString::number(fPercent, 'g', 15) + QStringLiteral(" %");
  }
  painter.setFont(m_font);
  painter.setPen(Qt::black);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.drawText(QRect(0, 0, m_client.nRight, m_client.nBottom),
                   Qt::AlignCenter | Qt::TextSingleLine, strText);
}

void XP_ProgressBar::DrawBorder(QPainter& painter, int W, int H) const {
  DrawFrame(painter, 1, 1, W, H, kBorderOuter);
  DrawFrame(painter, 1, 2, W - 1, H - 1, kBorderInner);
  // Drawn after the lighter frames because it shares their right column and bottom row and has to
  // win there.
  DrawFrame(painter, 0, 0, W, H, kBorderDark);
  // The window mask removes the corners of the dark frame, so these four inner pixels join its
  // sides diagonally.
  for (const QPoint& point :
       {QPoint(1, 1), QPoint(W - 2, 1), QPoint(1, H - 2), QPoint(W - 2, H - 2)})
    painter.fillRect(QRect(point, QSize(1, 1)), QColor(kBorderDark));
}

}  // namespace zdx
