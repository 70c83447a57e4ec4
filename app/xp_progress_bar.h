// XP_ProgressBar: the application's own progress bar, drawn pixel by pixel in the look of the
// XP-era bar: a white trough in a dark rounded border, filled with chunks of a vertical colour
// gradient separated by white gaps. It can also fill bottom-up, fill without gaps, show the
// percentage, and show three "searching" blocks.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace zdx {

class XP_ProgressBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHorizontal = 0;  // Orientation: fills from left to right
  static constexpr int kVertical = 1;    // Orientation: fills from bottom to top
  static constexpr int kChunks = 0;      // Scrolling: chunks with white gaps
  static constexpr int kContinuous = 1;  // Scrolling: one continuous fill
  static constexpr int kSearching = 2;   // Scrolling: three searching blocks

  explicit XP_ProgressBar(QWidget* pParent = nullptr);

  // Redraws into the back buffer now and has it copied to the screen.
  void DrawProgressBar();
  // Copies a rectangle of the back buffer unchanged; a width or height of 0 or less means the
  // buffer's own.
  void pDraw(QPainter& destination, int xSrc, int ySrc, int WidthSrc, int HeightSrc, int xDst,
             int yDst) const;

  QColor Color() const { return m_color; }
  void SetColor(const QColor& color) { m_color = color; }
  // A system colour is looked up once, now; later palette changes do not follow.
  void SetColor(QPalette::ColorRole systemColor);
  QFont BarFont() const { return m_font; }
  void SetBarFont(const QFont& font) { m_font = font; }
  QWidget* hwnd() const { return m_pMeasured; }
  void SetHwnd(QWidget* pWidget) { m_pMeasured = pWidget; }
  // The back buffer, or null while the control has none (it is then drawn straight on screen).
  const QImage* hdc() const {
    return m_bUseBuffer && !m_backBuffer.isNull() ? &m_backBuffer : nullptr;
  }
  // Ignores nothing it could use: makes sure the back buffer is at least the control's size.
  void SetHdc() { EnsureBackBuffer(); }

  int Min() const { return m_nMin; }
  void SetMin(int nMin) { m_nMin = nMin; }
  int Max() const { return m_nMax; }
  void SetMax(int nMax) { m_nMax = nMax; }
  int Orientation() const { return m_nOrientation; }
  void SetOrientation(int nOrientation) { m_nOrientation = nOrientation; }
  int Scrolling() const { return m_nScrolling; }
  void SetScrolling(int nScrolling) { m_nScrolling = nScrolling; }
  bool ShowText() const { return m_bShowText; }
  void SetShowText(bool bShowText);
  int Value() const { return m_nValue; }
  void SetValue(int nValue);

  // The rounded-corner outline of a W x H control: the rectangle less three pixels per corner.
  static QRegion WindowShape(int nWidth, int nHeight);
  // Each channel c becomes nFloor + ((255 - nFloor) * c) / 255, at most 255.
  static QColor Lighten(const QColor& color, int nFloor);

 signals:
  void ValueChanged(int nValue);

 protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;

 private:
  void EnsureBackBuffer();
  void Render(QPainter& painter);
  void ComputeFillArea();
  void DrawFill(QPainter& painter, int nWidth, int nHeight) const;
  void DrawGaps(QPainter& painter, int nWidth, int nHeight) const;
  void DrawText(QPainter& painter) const;
  void DrawBorder(QPainter& painter, int nWidth, int nHeight) const;
  double Fraction() const;

  int m_nMin = 0;
  int m_nMax = 100;
  int m_nValue = 0;
  int m_nOrientation = kHorizontal;
  int m_nScrolling = kChunks;
  bool m_bShowText = false;
  QColor m_color;
  QFont m_font;
  QPointer<QWidget> m_pMeasured;
  QImage m_backBuffer;
  bool m_bUseBuffer = false;
  // Rectangles as edges, right and bottom exclusive (a W x H client is 0, 0, W, H).
  struct SEdges {
    int nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
  };
  SEdges m_client;    // R
  SEdges m_fillArea;  // FillArea
  int m_nChunkWidth = 8;
  int m_nChunkGap = 2;
};

}  // namespace zdx
