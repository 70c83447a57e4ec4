#include "app/wrap_label.h"

#include <QResizeEvent>
#include <QStringList>

namespace zdx {
namespace {

// Words that long are paths: a zero-width space after each of their '/' lets them wrap at their
// folders instead of running off. Short ones ("kbit/s") stay as they are.
constexpr qsizetype kLongWord = 24;

QString WithBreaks(const QString& strText) {
  QString strShown;
  qsizetype nWordStart = 0;
  for (qsizetype i = 0; i <= strText.size(); ++i) {
    if (i < strText.size() && !strText[i].isSpace()) continue;
    QString strWord = strText.mid(nWordStart, i - nWordStart);
    if (strWord.size() >= kLongWord) strWord.replace(u'/', QStringLiteral("/\u200B"));
    strShown += strWord;
    if (i < strText.size()) strShown += strText[i];
    nWordStart = i + 1;
  }
  return strShown;
}

}  // namespace

CWrapLabel::CWrapLabel(QWidget* pParent) : QLabel(pParent) {
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
}

void CWrapLabel::SetWrappedText(const QString& strText) {
  setText(WithBreaks(strText));
  FitHeight();
}

bool CWrapLabel::ShowsWhole() const {
  return height() >= heightForWidth(width());
}

void CWrapLabel::resizeEvent(QResizeEvent* pEvent) {
  QLabel::resizeEvent(pEvent);
  if (pEvent->size().width() != pEvent->oldSize().width()) FitHeight();
}

void CWrapLabel::showEvent(QShowEvent* pEvent) {
  QLabel::showEvent(pEvent);
  FitHeight();
}

// A window does not ask its labels how tall they must be at its width: the label says it through
// its minimum height, and the window grows when that no longer fits. Before the label is shown its
// width is not the laid-out one yet.
void CWrapLabel::FitHeight() {
  if (!isVisible()) return;
  const int nLine = fontMetrics().height();
  const int nHeight = text().isEmpty() ? nLine : std::max(nLine, heightForWidth(width()));
  if (nHeight != minimumHeight()) setMinimumHeight(nHeight);
}

}  // namespace zdx
