/*
 * Paints the application's pictures as vector shapes, so one drawing serves every size.
 * DrawArtwork is the way in: it saves the painter, maps the design grid onto the target with
 * Frame, calls the one drawing function that fits and restores the painter. The drawing functions
 * use grid coordinates and leave their pen and brush behind, so each sets its own before it draws.
 * MakeAppIcon uses the same path to fill pixmaps.
 */
#include "app/artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zdx {
namespace {

const QColor kInk(0, 0, 127);
const QColor kPlum(96, 78, 160);
const QColor kLilac(175, 168, 207);
const QColor kGreen(40, 150, 70);
const QColor kRed(190, 50, 50);
const QColor kFolderYellow(236, 190, 80);

// Pictures are designed on a 32 x 32 grid (the logo on 96 x 24) and scaled into the target.
void Frame(QPainter& painter, const QRectF& rect, qreal fDesignWidth, qreal fDesignHeight) {
  // The smaller ratio keeps the proportions and the picture inside the rectangle; the spare space
  // is split evenly. A 32 x 32 design in a 64 x 32 target gets scale 1 and starts 16 to the right.
  const qreal fScale = std::min(rect.width() / fDesignWidth, rect.height() / fDesignHeight);
  // Must precede the scaling, as the offset is in target units.
  painter.translate(rect.center().x() - fDesignWidth * fScale / 2,
                    rect.center().y() - fDesignHeight * fScale / 2);
  painter.scale(fScale, fScale);
}

// A wave of nHalves arcs around yMid, the first one upwards because y grows downwards.
QPainterPath Wave(qreal x0, qreal x1, qreal yMid, qreal fAmp, int nHalves) {
  QPainterPath path(QPointF(x0, yMid));
  const qreal fStep = (x1 - x0) / nHalves;
  for (int i = 0; i < nHalves; ++i) {
    const qreal x = x0 + i * fStep;
    const qreal fPeak = (i % 2 == 0) ? -fAmp : fAmp;
    // A quadratic curve reaches only half way to its control point, hence twice the amplitude. For
    // Wave(4, 28, 11, 4, 4) the first control point is (7, 3) and the arc peaks at y = 7, 4 above
    // the middle.
    path.quadTo(QPointF(x + fStep / 2, yMid + 2 * fPeak), QPointF(x + fStep, yMid));
  }
  return path;
}

void DrawFolder(QPainter& p) {
  QPainterPath folder;
  folder.moveTo(3, 9);
  folder.lineTo(12, 9);
  folder.lineTo(15, 12);
  folder.lineTo(29, 12);
  folder.lineTo(29, 27);
  folder.lineTo(3, 27);
  folder.closeSubpath();
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(kFolderYellow);
  p.drawPath(folder);
  QPainterPath arrow;
  arrow.moveTo(16, 2);
  arrow.lineTo(16, 20);
  arrow.moveTo(10, 14);
  arrow.lineTo(16, 20);
  arrow.lineTo(22, 14);
  p.setPen(QPen(kPlum, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Without this the open arrow head would be filled as if it were closed.
  p.setBrush(Qt::NoBrush);
  p.drawPath(arrow);
}

void DrawHelp(QPainter& p) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(kLilac);
  p.drawEllipse(QRectF(2, 2, 28, 28));
  QPainterPath mark;
  mark.moveTo(11, 12);
  mark.cubicTo(11, 6, 21, 6, 21, 12);
  mark.cubicTo(21, 16, 16, 16, 16, 20);
  p.setPen(QPen(kInk, 3.5, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(mark);
  // The dot is a filled circle without an outline; the round pen still set from the mark would
  // make it larger.
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawEllipse(QPointF(16, 25), 2.2, 2.2);
}

void DrawMakerLogo(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kPlum);
  p.drawRoundedRect(QRectF(1, 1, 22, 22), 5, 5);
  p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath v;
  v.moveTo(6, 6);
  v.lineTo(12, 18);
  v.lineTo(18, 6);
  p.drawPath(v);
  QFont font(QStringLiteral("Sans Serif"));
  // The size is in grid units, so the text grows with the rest of the logo.
  font.setPixelSize(15);
  font.setBold(true);
  font.setItalic(true);
  p.setFont(font);
  p.setPen(kInk);
  // The box starts right of the badge and ends at 96, the full design width.
  p.drawText(QRectF(26, 0, 70, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Varnholt"));
}

void DrawPlay(QPainter& p) {
  QPainterPath triangle;
  triangle.moveTo(9, 5);
  triangle.lineTo(27, 16);
  triangle.lineTo(9, 27);
  triangle.closeSubpath();
  p.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kGreen);
  p.drawPath(triangle);
}

void DrawStop(QPainter& p) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(kRed);
  p.drawRoundedRect(QRectF(7, 7, 18, 18), 2, 2);
}

void DrawArrow(QPainter& p, bool bUp) {
  // With y growing downwards, the tip at y = 6 points up and the one at y = 26 points down.
  QPainterPath triangle;
  if (bUp) {
    triangle.moveTo(4, 26);
    triangle.lineTo(16, 6);
    triangle.lineTo(28, 26);
  } else {
    triangle.moveTo(4, 6);
    triangle.lineTo(16, 26);
    triangle.lineTo(28, 6);
  }
  triangle.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawPath(triangle);
}

void DrawConvert(QPainter& p) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kPlum, 2.5, Qt::SolidLine, Qt::RoundCap));
  // Three arcs of 4 units end at (13, 16), just where the arrow's shaft begins; the wave after the
  // arrow is narrower and flatter.
  p.drawPath(Wave(1, 13, 16, 6, 3));
  p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath arrow;
  arrow.moveTo(13, 16);
  arrow.lineTo(21, 16);
  arrow.moveTo(18, 12);
  arrow.lineTo(22, 16);
  arrow.lineTo(18, 20);
  p.drawPath(arrow);
  p.setPen(QPen(kGreen, 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(Wave(23, 31, 16, 2.5, 3));
}

void DrawAppIcon(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kPlum);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(Wave(4, 28, 11, 4, 4));
  p.setPen(QPen(kLilac, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(Wave(4, 28, 23, 1.6, 4));
}

}  // namespace

void DrawArtwork(QPainter& painter, EArtwork artwork, const QRectF& rect, bool bEnabled) {
  // Returns before save(), so the painter is left untouched; an empty rectangle would give a scale
  // of zero.
  if (artwork == EArtwork::kNone || rect.isEmpty()) return;
  // Frame changes the transform and the drawing functions change pens, brushes and fonts; the
  // matching restore() gives the caller its painter back.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // One opacity fades the whole picture, so the drawing functions need no disabled variant.
  if (!bEnabled) painter.setOpacity(0.35);
  if (artwork == EArtwork::kMakerLogo) {
    Frame(painter, rect, 96, 24);
    DrawMakerLogo(painter);
  } else {
    Frame(painter, rect, 32, 32);
    switch (artwork) {
      case EArtwork::kOutputFolder:
        DrawFolder(painter);
        break;
      case EArtwork::kHelp:
        DrawHelp(painter);
        break;
      case EArtwork::kPlay:
        DrawPlay(painter);
        break;
      case EArtwork::kStop:
        DrawStop(painter);
        break;
      case EArtwork::kUp:
        DrawArrow(painter, true);
        break;
      case EArtwork::kDown:
        DrawArrow(painter, false);
        break;
      case EArtwork::kConvert:
        DrawConvert(painter);
        break;
      case EArtwork::kAppIcon:
        DrawAppIcon(painter);
        break;
      default:
        break;
    }
  }
  painter.restore();
}

// Each size is drawn afresh instead of being scaled from one bitmap, which keeps the edges sharp
// at 16 as well as at 256 pixels.
QIcon MakeAppIcon() {
  QIcon icon;
  for (int nSize : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(nSize, nSize);
    // A new pixmap has undefined content, and the corners outside the rounded square are never
    // painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawArtwork(painter, EArtwork::kAppIcon, QRectF(0, 0, nSize, nSize), true);
    // The painter has to let go of the pixmap before the icon takes it.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace zdx
