// The window's status area: one message at a time, shown whole. Long lines wrap (paths may break
// after any '/'), the area grows to the lines the message needs, and its tooltip holds the text as
// it was given. Errors and warnings are shown in dark red.
#pragma once

#include <QLabel>

namespace zdx {

class CStatusArea : public QLabel {
  Q_OBJECT

 public:
  explicit CStatusArea(QWidget* pParent = nullptr);

  void SetMessage(const QString& strMessage, bool bProblem = false);
  const QString& Message() const { return m_strMessage; }
  bool IsProblem() const { return m_bProblem; }
  // Whether every line of the message fits the area as it is laid out now.
  bool ShowsWhole() const;

 protected:
  void resizeEvent(QResizeEvent* pEvent) override;

 private:
  void FitHeight();

  QString m_strMessage;
  bool m_bProblem = false;
};

}  // namespace zdx
