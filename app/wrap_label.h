// A label that shows its text whole at any width: lines wrap (a long path may break after any
// '/'), and the label asks for the height its lines need, so the window grows rather than cut
// them off.
#pragma once

#include <QLabel>

namespace zdx {

class CWrapLabel : public QLabel {
  Q_OBJECT

 public:
  explicit CWrapLabel(QWidget* pParent = nullptr);

  void SetWrappedText(const QString& strText);
  // Whether every line fits the label as it is laid out now.
  bool ShowsWhole() const;

 protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;

 private:
  void FitHeight();
};

}  // namespace zdx
