// The one push-button widget of the window: a picture, an optional caption, a flat face that turns
// lilac under the mouse and while pressed, and a dark blue border.
#pragma once

#include <QAbstractButton>

#include "app/artwork.h"

namespace zdx {

class CPictureButton : public QAbstractButton {
  Q_OBJECT

 public:
  static const QColor kHoverFace;  // RGB(175, 168, 207)
  static const QColor kBorder;     // RGB(0, 0, 127)

  CPictureButton(EArtwork artwork, const QString& strCaption, QWidget* pParent = nullptr);

  // Icon-only buttons are announced by their tooltip, so it doubles as the accessible name.
  void SetToolTipText(const QString& strToolTip);
  void SetBoldCaption(bool bBold);
  EArtwork Artwork() const { return m_artwork; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void enterEvent(QEnterEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  // Enter and Return press the focused button, as Space does.
  void keyPressEvent(QKeyEvent* pEvent) override;

 private:
  EArtwork m_artwork;
  bool m_bHover = false;
};

}  // namespace zdx
