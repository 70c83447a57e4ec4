#include "app/status_area.h"

#include <QResizeEvent>

namespace zdx {
namespace {

// A zero-width space after every '/' lets a long path wrap at its folders instead of running off.
QString WithBreaks(const QString& strText) {
  QString strShown = strText;
  strShown.replace(u'/', QStringLiteral("/\u200B"));
  return strShown;
}

}  // namespace

CStatusArea::CStatusArea(QWidget* pParent) : QLabel(pParent) {
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
}

void CStatusArea::SetMessage(const QString& strMessage, bool bProblem) {
  m_strMessage = strMessage;
  m_bProblem = bProblem;
  setText(WithBreaks(strMessage));
  setToolTip(strMessage);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, bProblem ? QColor(160, 0, 0) : QColor(0, 0, 0));
  setPalette(palette);
  FitHeight();
}

bool CStatusArea::ShowsWhole() const {
  return height() >= heightForWidth(width());
}

void CStatusArea::resizeEvent(QResizeEvent* pEvent) {
  QLabel::resizeEvent(pEvent);
  if (pEvent->size().width() != pEvent->oldSize().width()) FitHeight();
}

// A window does not ask its labels how tall they must be at its width: the area says it through
// its minimum height, and the window grows when that no longer fits.
void CStatusArea::FitHeight() {
  const int nLine = fontMetrics().height();
  const int nHeight = m_strMessage.isEmpty() ? nLine : std::max(nLine, heightForWidth(width()));
  if (nHeight != minimumHeight()) setMinimumHeight(nHeight);
}

}  // namespace zdx
