// The window's status area: one message at a time, shown whole (see CWrapLabel), with the text as
// it was given as its tooltip. Errors and warnings are shown in dark red.
#pragma once

#include "app/wrap_label.h"

namespace zdx {

class CStatusArea : public CWrapLabel {
  Q_OBJECT

 public:
  explicit CStatusArea(QWidget* pParent = nullptr) : CWrapLabel(pParent) {}

  void SetMessage(const QString& strMessage, bool bProblem = false);
  const QString& Message() const { return m_strMessage; }
  bool IsProblem() const { return m_bProblem; }

 private:
  QString m_strMessage;
  bool m_bProblem = false;
};

}  // namespace zdx
