// The Compare view: the source's and the encoded preview's spectrograms, one above the other over
// the preview span, on one frequency axis and one level scale, with the low-pass of the chosen
// MP3 rate marked on both, so what the rate takes away shows as the dark band above the line.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "zendrafix/quillon.h"

namespace zdx {

class CCompareView : public QWidget {
  Q_OBJECT

 public:
  enum EPanel { kSource = 0, kEncoded = 1 };

  explicit CCompareView(QWidget* pParent = nullptr);

  // Each copies what it draws: the analysis's arrays need not outlive the call.
  void SetSource(const SAnalysis& analysis, const QString& strTitle);
  // nCutoffHz: the encoder's low-pass at the rate; 0 when the rate keeps everything.
  void SetEncoded(const SAnalysis& analysis, const QString& strTitle, int32_t nCutoffHz);
  // A new preview begins: the encoded panel empties until its analysis is there.
  void ClearEncoded();
  void Clear();

  bool HasPanel(EPanel panel) const { return m_panels[panel].bValid; }
  int32_t CutoffHz() const { return m_nCutoffHz; }
  // Where a panel's spectrogram is drawn, in the view's coordinates.
  QRect PlotRect(EPanel panel) const;
  // The row of the view the cut-off line is drawn on in a panel; -1 when there is none.
  int CutoffY(EPanel panel) const;
  // The highest frequency of the shared axis: the higher of the two panels' half rates.
  float AxisHz() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* pEvent) override;

 private:
  struct SPanel {
    bool bValid = false;
    QString strTitle;
    int32_t nColumns = 0;
    int32_t nRows = 0;
    float fMaxHz = 0.0f;
    float fSpanS = 0.0f;
    std::vector<float> db;  // column-major, as the analysis holds it
  };
  static SPanel PanelOf(const SAnalysis& analysis, const QString& strTitle);
  // The loudest cell of both panels: the top of the shared level scale.
  float TopDb() const;
  // The panel as a picture on the shared axes, one pixel per column and nHeight rows.
  QImage PanelImage(const SPanel& panel, int nHeight, float fTopDb) const;
  int YOfHz(EPanel panel, float fHz) const;

  SPanel m_panels[2];
  int32_t m_nCutoffHz = 0;
};

}  // namespace zdx
