// frmMain: the application's only window. The user picks the input files, the MP3 file to write and
// a bit rate, sees the size estimate, converts, and previews the quality of the first seconds.
// Layout in main_window.cpp, the inputs in main_window_inputs.cpp, bit rate, conversion and preview
// in main_window_flow.cpp, start-up, closing and the corner buttons in main_window_links.cpp.
#pragma once

#include <QWidget>
#include <vector>

#include "app/bandwidth_note.h"
#include "app/folder_browser.h"
#include "app/input_files.h"

class QComboBox;
class QEventLoop;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace zdx {

class CCompareView;
class CFileList;
class CPictureButton;
class CQueueConverter;
class CQuillonHost;
class CStatusArea;
class CWrapLabel;
class XP_ProgressBar;

inline constexpr const char* kAppTitle = "Tallowmere";

class CMainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CMainWindow(QWidget* pParent = nullptr);
  ~CMainWindow() override;

  // What choosing inputs does once their names are known (the Browse input dialog, files or
  // folders dropped onto the window, a typed path, the command line): each is checked by its
  // contents, what is no audio is refused with the reason, and the rest replace the files chosen
  // before. When nothing is left, the earlier choice stays.
  void InputFilesChosen(const QStringList& paths);
  void InputFileChosen(const QString& strFile) { InputFilesChosen({strFile}); }
  // The same, but the files join those chosen before (Add folder).
  void InputFilesAdded(const QStringList& paths);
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
  void LayOut();
  void SetTabOrder();
  void CreateDialogs();
  void ConnectControls();
  void OnLoad();
  void CheckOutputFolder();

  // The inputs.
  void OnInputClick();
  void OnAddFolderClick();
  void OnInputEdited();
  bool TakeTypedInput();
  void TakeInputs(std::vector<SInputFile> files, const QString& strProblems);
  void OnRemoveFiles(const std::vector<size_t>& rows);
  void ShowInputs();
  void ShowInputInfo(int32_t nKbps);
  void UpdateEnabled();

  // The output and the bit rate.
  void OnOutputClick();
  void OnBitrateTextChanged(const QString& strText);
  bool CommitBitrate();
  void ApplyBitrate(int32_t nKbps);
  void ShowEstimate(int32_t nKbps);
  // The first input's bandwidth and what the rate keeps of it (main_window_inputs.cpp).
  void AnalyseFirstInput();
  void OnAnalysisEnd();
  void ShowBandwidth(int32_t nKbps);

  // Conversion and preview.
  void OnConvertClick();
  void OnPreviewDurationClick(bool bUp);
  void OnPlayPreviewClick();
  void OnStopClick();
  void StopPreview();
  void ShowPreviewPlaying(bool bPlaying);
  void OnQueueFinished();
  void OnPreviewBegin();
  void OnPreviewProgress(int nPercentDone);
  void OnPreviewEnd();
  void OnPreviewPlayEnd();
  EPreviewState WaitForPreview();
  void EndPreviewWaits(EPreviewState state);
  // Converts the preview's span into the scratch MP3 and waits; false (the status saying why,
  // unless it was stopped) when it did not complete.
  bool ConvertPreview();
  // The Compare view and the A/B switch (main_window_compare.cpp).
  void StartSourceAnalysis(const QString& strSource, int32_t nSpanMs);
  bool MakeSourceScratch(const QString& strSource, int32_t nSpanMs, const QString& strWav);
  void StartEncodedAnalysis(const QString& strMp3, int32_t nKbps);
  void OnCompareAnalysisEnd();
  void OnAbClick();
  void ShowHearing();
  void SetStatus(const QString& strStatus, bool bProblem = false);

  // Output folder, help, the maker's site, and the folder of the last outputs.
  void OnOutputFolderClick();
  void OnHelpClick();
  void OnVarnholtClick();
  void OnOpenFolderClick();

  QLineEdit* m_pTxtInput = nullptr;
  CPictureButton* m_pCmdInput = nullptr;
  CPictureButton* m_pCmdAddFolder = nullptr;
  CWrapLabel* m_pLblInputInfo = nullptr;
  CFileList* m_pFileList = nullptr;
  CPictureButton* m_pCmdOutputFolder = nullptr;
  QLineEdit* m_pTxtOutput = nullptr;
  CPictureButton* m_pCmdOutput = nullptr;
  QLabel* m_pLabel1 = nullptr;
  QComboBox* m_pCboBitrate = nullptr;
  QLabel* m_pLabel2 = nullptr;
  QLabel* m_pLblEstimatedSize = nullptr;
  QLabel* m_pLblBandwidth = nullptr;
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
  CStatusArea* m_pLblStatus = nullptr;
  QGroupBox* m_pFraCompare = nullptr;
  CCompareView* m_pCompareView = nullptr;
  CPictureButton* m_pCmdAb = nullptr;
  QLabel* m_pLblHearing = nullptr;
  CPictureButton* m_pCmdOpenFolder = nullptr;
  QFileDialog* m_pDlgInput = nullptr;
  QFileDialog* m_pDlgFolder = nullptr;
  QFileDialog* m_pDlgOutput = nullptr;
  CQuillonHost* m_pProbe = nullptr;  // reads the inputs
  CQuillonHost* m_pPreview = nullptr;
  CQuillonHost* m_pAnalysis = nullptr;  // measures the first input's bandwidth
  // Measures the preview span of the source and the encoded preview for the Compare view, and
  // writes the span as the encoder got it, for the A/B switch.
  CQuillonHost* m_pCompare = nullptr;
  CQueueConverter* m_pQueue = nullptr;

  QString m_strOutputFolder;
  // The files chosen; the first is the one the boxes show and the preview plays.
  std::vector<SInputFile> m_inputs;
  QString m_strQueueFolder;   // the output folder when they were chosen
  QString m_strDoneFolder;    // where the last conversion wrote
  int32_t m_nKbps = 56;       // the bit rate the box settled on
  int32_t m_nShownKbps = 0;   // the one the output name, the estimate and the note were made for
  QString m_strAnalysedPath;  // the input the analysis runs or ran on
  bool m_bBandKnown = false;  // m_band holds its findings
  SBandFacts m_band;
  QString m_strRateComplaint;  // what the status area says about a text that is no bit rate
  CFolderBrowser m_folderBrowser;
  // PreviewConverted, widened: the end event, Stop and closing the window all end the wait.
  EPreviewState m_previewState = kPreviewNone;
  int m_nPreviewBegins = 0;  // counts the preview's begin events: did a start really start?
  bool m_bPreviewPlaying = false;
  // What the Compare view's panels were made from, and which one m_pCompare is measuring.
  QString m_strComparedSource;
  int32_t m_nComparedSpanMs = -1;
  int32_t m_nComparedKbps = 0;
  int m_nCompareAnalysing = -1;  // CCompareView::EPanel, -1 when none runs
  // What the A/B switch plays: 1 the encoded preview (where a preview starts), 0 the source.
  int32_t m_nAbSource = 1;
  bool m_bShownOnce = false;
  bool m_bClosing = false;
  std::vector<QEventLoop*> m_previewWaits;  // innermost last
};

}  // namespace zdx
