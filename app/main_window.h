// frmMain: the application's only window. The user picks an input file, the MP3 file to write and a
// bit rate, sees the size estimate, converts, and previews the quality of the first seconds.
// Layout and file choice are in main_window.cpp, conversion and preview in main_window_flow.cpp,
// start-up, closing and the corner buttons in main_window_links.cpp.
#pragma once

#include <QWidget>
#include <vector>

#include "app/folder_browser.h"

class QComboBox;
class QEventLoop;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace zdx {

class CPictureButton;
class CQueueConverter;
class CQuillonHost;
class XP_ProgressBar;

inline constexpr const char* kAppTitle = "Tallowmere";

class CMainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CMainWindow(QWidget* pParent = nullptr);
  ~CMainWindow() override;

  // What choosing an input file does once its name is known (the Browse input button after its
  // dialog, and a file dropped onto the window).
  void InputFileChosen(const QString& strFile);
  // Several files chosen at once (the open dialog's multiple selection, or dropped together): the
  // first is chosen as above, and Convert converts them all. One file is chosen as above.
  void InputFilesChosen(const QStringList& files);
  QString OutputFolder() const { return m_strOutputFolder; }

 signals:
  void StatusChanged(const QString& strStatus);

 protected:
  void showEvent(QShowEvent* pEvent) override;
  void closeEvent(QCloseEvent* pEvent) override;
  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;

 private:
  // How the latest preview conversion stands: none yet, running, or how it ended.
  enum EPreviewState {
    kPreviewNone,
    kPreviewRunning,
    kPreviewConverted,
    kPreviewStopped,
    kWindowClosing
  };

  void CreateControls();
  void FitCaptions();
  std::vector<QWidget*> PreviewAndConvertControls() const;
  void CreateDialogs();
  void ConnectControls();
  void OnLoad();

  // Choosing files and the bit rate.
  void OnInputClick();
  void OnOutputClick();
  void OnBitrateClick();
  void ShowEstimate();
  double Bitrate() const;

  // Conversion and preview.
  void OnConvertClick();
  void OnPreviewDurationClick(bool bUp);
  void OnPlayPreviewClick();
  void OnStopPreviewClick();
  void StopPreview();
  void ConvertQueue(int32_t nBitrate);
  void OnQueueFinished();
  void OnConverterBegin();
  void OnConverterProgress(int nPercentDone);
  void OnConverterEnd();
  void OnPreviewBegin();
  void OnPreviewProgress(int nPercentDone);
  void OnPreviewEnd();
  EPreviewState WaitForPreview();
  void EndPreviewWaits(EPreviewState state);
  void SetStatus(const QString& strStatus);

  // Output folder, help and the maker's site.
  void OnOutputFolderClick();
  void OnHelpClick();
  void OnVarnholtClick();

  QLineEdit* m_pTxtInput = nullptr;
  CPictureButton* m_pCmdInput = nullptr;
  CPictureButton* m_pCmdOutputFolder = nullptr;
  QLineEdit* m_pTxtOutput = nullptr;
  CPictureButton* m_pCmdOutput = nullptr;
  QLabel* m_pLabel1 = nullptr;
  QComboBox* m_pCboBitrate = nullptr;
  QLabel* m_pLabel2 = nullptr;
  QLabel* m_pLblEstimatedSize = nullptr;
  QGroupBox* m_pFraConvertPreview = nullptr;
  CPictureButton* m_pCmdConvertPlayPreview = nullptr;
  CPictureButton* m_pCmdConvertStopPreview = nullptr;
  QGroupBox* m_pFrame1 = nullptr;
  CPictureButton* m_pCmdPreviewDurationUp = nullptr;
  CPictureButton* m_pCmdPreviewDurationDown = nullptr;
  QLabel* m_pLblPreviewDuration = nullptr;
  QLabel* m_pLblSeconds = nullptr;
  CPictureButton* m_pCmdConvert = nullptr;
  CPictureButton* m_pCmdHelp = nullptr;
  CPictureButton* m_pCmdVarnholt = nullptr;
  XP_ProgressBar* m_pPrgCompression = nullptr;
  QLabel* m_pLblStatus = nullptr;
  QFileDialog* m_pDlgInput = nullptr;
  QFileDialog* m_pDlgOutput = nullptr;
  CQuillonHost* m_pConverter = nullptr;
  CQuillonHost* m_pPreview = nullptr;
  CQueueConverter* m_pQueue = nullptr;

  QString m_strOutputFolder;
  // The files chosen together, when more than one; the first is the one the window shows.
  QStringList m_queueFiles;
  QString m_strQueueFolder;  // the output folder when they were chosen
  CFolderBrowser m_folderBrowser;
  // PreviewConverted, widened: the end event, Stop and closing the window all end the wait.
  EPreviewState m_previewState = kPreviewNone;
  int m_nPreviewBegins = 0;  // counts the preview's begin events: did a start really start?
  bool m_bShownOnce = false;
  bool m_bClosing = false;
  std::vector<QEventLoop*> m_previewWaits;  // innermost last
};

}  // namespace zdx
