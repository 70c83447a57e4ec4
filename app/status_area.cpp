/*
 * Keeps the message as given for Message() and the tooltip, since SetWrappedText may add
 * zero-width spaces to the displayed copy.
 */
#include "app/status_area.h"

namespace zdx {

void CStatusArea::SetMessage(const QString& strMessage, bool bProblem) {
  m_strMessage = strMessage;
  m_bProblem = bProblem;
  setToolTip(strMessage);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, bProblem ? QColor(160, 0, 0) : QColor(0, 0, 0));
  setPalette(palette);
  SetWrappedText(strMessage);
}

}  // namespace zdx
