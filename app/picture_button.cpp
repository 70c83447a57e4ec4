/*
 * Draws a push button entirely by hand and feeds it from mouse and keyboard. The enter and leave
 * handlers only record the hover state and ask for a repaint; painting then reads that flag with
 * the base class's pressed, enabled and focus states. Clicks still come from the base class.
 */
#include "app/picture_button.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>

namespace zdx {

const QColor CPictureButton::kHoverFace(175, 168, 207);
const QColor CPictureButton::kBorder(0, 0, 127);

CPictureButton::CPictureButton(EArtwork artwork, const QString& strCaption, QWidget* pParent)
    : QAbstractButton(pParent), m_artwork(artwork) {
  setText(strCaption);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

void CPictureButton::SetToolTipText(const QString& strToolTip) {
  setToolTip(strToolTip);
  // A caption already names the button, so the tooltip stands in only when there is none at the
  // time of this call.
  if (text().isEmpty()) setAccessibleName(strToolTip);
}

void CPictureButton::SetBoldCaption(bool bBold) {
  // Only the weight is set, so the rest of the font still follows the window's.
  QFont font;
  font.setBold(bBold);
  setFont(font);
}

QSize CPictureButton::sizeHint() const {
  return QSize(75, 23);
}

void CPictureButton::enterEvent(QEnterEvent* pEvent) {
  m_bHover = true;
  update();
  QAbstractButton::enterEvent(pEvent);
}

void CPictureButton::leaveEvent(QEvent* pEvent) {
  m_bHover = false;
  update();
  QAbstractButton::leaveEvent(pEvent);
}

void CPictureButton::keyPressEvent(QKeyEvent* pEvent) {
  // Return with a modifier, and other keys such as Space, go on to the base class.
  if ((pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) &&
      pEvent->modifiers() == Qt::NoModifier) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(pEvent);
}

void CPictureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect rect = this->rect();
  // A disabled button stays unlit even with the mouse over it.
  const bool bLit = isEnabled() && (isDown() || m_bHover);
  painter.fillRect(rect, bLit ? kHoverFace : palette().color(QPalette::Button));
  painter.setPen(kBorder);
  // A one-pixel pen draws the right and bottom edges just outside the rectangle, so it is shrunk
  // by one to stay visible.
  painter.drawRect(rect.adjusted(0, 0, -1, -1));

  const int nShift = isDown() ? 1 : 0;  // the face's content moves with the press
  const int nMargin = std::min(rect.width(), rect.height()) < 16 ? 1 : 3;  // the tiny arrows
  QRectF content =
      QRectF(rect.adjusted(nMargin, nMargin, -nMargin, -nMargin)).translated(nShift, nShift);
  if (!text().isEmpty()) {
    const int nTextHeight = fontMetrics().height();
    QRectF captionRect = content;
    if (m_artwork != EArtwork::kNone) {
      // The caption takes the bottom strip and the picture what is above: with content from 3 to
      // 57 and text 16 high, the caption starts at 41 and the picture ends at 40.
      captionRect.setTop(content.bottom() - nTextHeight);
      content.setBottom(captionRect.top() - 1);
    }
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(captionRect, Qt::AlignCenter | Qt::TextSingleLine, text());
  }
  if (m_artwork != EArtwork::kNone) DrawArtwork(painter, m_artwork, content, isEnabled());

  if (hasFocus() && nMargin > 1) {
    painter.setPen(QPen(kBorder, 1, Qt::DotLine));
    // drawRect fills with the current brush, which would cover the face already painted.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(2, 2, -3, -3));
  }
}

}  // namespace zdx
