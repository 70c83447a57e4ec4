// The inputs: the open and folder dialogs, a typed path, dropped files and folders, the list of the
// files chosen together, and what the window tells about them.
#include <QBoxLayout>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include "app/app_settings.h"
#include "app/file_list.h"
#include "app/input_files.h"
#include "app/main_window.h"
#include "app/picture_button.h"
#include "app/queue_converter.h"
#include "app/quillon_host.h"
#include "app/window_logic.h"
#include "app/wrap_label.h"

namespace zdx {
namespace {

// The rows of the window's layout that can take the height it gains (see LayOut).
constexpr int kFilesRow = 1;
constexpr int kStatusRow = 4;

QString FolderOf(const QString& strPath) {
  const QFileInfo info(strPath);
  return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

}  // namespace

void CMainWindow::OnInputClick() {
  m_pDlgInput->setWindowTitle(QStringLiteral("Choose input audio file"));
  m_pDlgInput->setDirectory(LoadInputFolder(QDir::homePath()));
  m_pDlgInput->setNameFilters({
      QStringLiteral(
          "All supported audio formats (*.wav *.mp3 *.wma *.mp4 *.m4a *.aac *.ogg *.flac *.oga "
          "*.opus *.amr)"),
      QStringLiteral("MP3 sounds (*.mp3)"),
      QStringLiteral("AAC and MP4 sounds (*.aac *.mp4 *.m4a)"),
      QStringLiteral("WAV sounds (*.wav)"),
      QStringLiteral("OGG Vorbis sounds (*.ogg)"),
      QStringLiteral("Windows Media sounds (*.wma)"),
      QStringLiteral("FLAC sounds (*.flac *.oga)"),
      QStringLiteral("Opus sounds (*.opus)"),
      QStringLiteral("All files (*)"),
  });
  const bool bChosen = m_pDlgInput->exec() == QDialog::Accepted;
  const QStringList files = bChosen ? m_pDlgInput->selectedFiles() : QStringList();
  if (files.value(0).isEmpty()) return;
  InputFilesChosen(files);
}

void CMainWindow::OnAddFolderClick() {
  m_pDlgFolder->setWindowTitle(QStringLiteral("Add the audio files of a folder"));
  m_pDlgFolder->setDirectory(LoadInputFolder(QDir::homePath()));
  const bool bChosen = m_pDlgFolder->exec() == QDialog::Accepted;
  const QString strFolder = bChosen ? m_pDlgFolder->selectedFiles().value(0) : QString();
  if (strFolder.isEmpty()) return;
  InputFilesAdded({strFolder});
}

// Enter, Tab or a click elsewhere: a path typed into the input box is chosen as if it came from
// the dialog. The box showing the files chosen already is no new choice.
void CMainWindow::OnInputEdited() {
  const QString strTyped = m_pTxtInput->text().trimmed();
  if (strTyped.isEmpty() || (!m_inputs.empty() && strTyped == m_inputs.front().strPath)) return;
  InputFileChosen(strTyped);
}

// Convert and Play read the box as it stands; false when what it names cannot be converted.
bool CMainWindow::TakeTypedInput() {
  OnInputEdited();
  return !m_inputs.empty() && m_pTxtInput->text().trimmed() == m_inputs.front().strPath;
}

void CMainWindow::InputFilesChosen(const QStringList& paths) {
  if (paths.isEmpty()) return;
  SInputScan scan = ScanInputs(paths, *m_pProbe);
  if (scan.files.empty()) {
    SetStatus(scan.Problems(), true);
    return;
  }
  SaveInputFolder(FolderOf(paths.first()));
  TakeInputs(std::move(scan.files), scan.Problems());
}

void CMainWindow::InputFilesAdded(const QStringList& paths) {
  if (paths.isEmpty()) return;
  SInputScan scan = ScanInputs(paths, *m_pProbe);
  if (scan.files.empty()) {
    SetStatus(scan.Problems(), true);
    return;
  }
  SaveInputFolder(FolderOf(paths.first()));
  std::vector<SInputFile> files = m_inputs;
  for (SInputFile& file : scan.files) {
    const bool bListed = std::any_of(files.begin(), files.end(), [&](const SInputFile& listed) {
      return QFileInfo(listed.strPath) == QFileInfo(file.strPath);
    });
    if (!bListed) files.push_back(std::move(file));
  }
  TakeInputs(std::move(files), scan.Problems());
}

// A new choice clears what the window said about the last one; only what was refused of this one
// is shown.
void CMainWindow::TakeInputs(std::vector<SInputFile> files, const QString& strProblems) {
  m_inputs = std::move(files);
  m_strQueueFolder = m_strOutputFolder;
  m_pTxtOutput->setText(OutputNameForInput(m_strOutputFolder, m_inputs.front().strPath, m_nKbps));
  m_nShownKbps = m_nKbps;
  ShowInputs();
  SetStatus(strProblems, !strProblems.isEmpty());
  m_pCmdOpenFolder->hide();
}

void CMainWindow::OnRemoveFiles(const std::vector<size_t>& rows) {
  const QString strFirst = m_inputs.empty() ? QString() : m_inputs.front().strPath;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (*it < m_inputs.size()) m_inputs.erase(m_inputs.begin() + static_cast<ptrdiff_t>(*it));
  if (m_inputs.empty()) {
    m_pTxtOutput->clear();
  } else if (m_inputs.front().strPath != strFirst) {
    m_pTxtOutput->setText(OutputNameForInput(m_strQueueFolder, m_inputs.front().strPath, m_nKbps));
  }
  ShowInputs();
}

void CMainWindow::ShowInputs() {
  m_pTxtInput->setText(m_inputs.empty() ? QString() : m_inputs.front().strPath);
  m_pFileList->SetFiles(m_inputs);
  const bool bList = m_inputs.size() > 1;
  m_pFileList->setVisible(bList);
  auto* pRows = static_cast<QBoxLayout*>(layout());
  pRows->setStretch(kFilesRow, bList ? 1 : 0);
  pRows->setStretch(kStatusRow, bList ? 0 : 1);
  ShowInputInfo(m_nKbps);
  ShowEstimate(m_nKbps);
  AnalyseFirstInput();
  UpdateEnabled();
}

// The analysis reads the whole first input on a control of its own while the user chooses a rate;
// a new first input cancels the analysis of the one before.
void CMainWindow::AnalyseFirstInput() {
  const QString strFirst = m_inputs.empty() ? QString() : m_inputs.front().strPath;
  if (strFirst == m_strAnalysedPath) return;
  m_strAnalysedPath = strFirst;
  m_bBandKnown = false;
  if (m_pAnalysis->IsBusy()) {
    m_pAnalysis->CancelConversion();
    m_pAnalysis->WaitUntilIdle();
  }
  if (!strFirst.isEmpty()) {
    m_pAnalysis->SetInputFile(strFirst);
    if (!m_pAnalysis->Analyze()) m_strAnalysedPath.clear();
  }
  ShowBandwidth(m_nShownKbps != 0 ? m_nShownKbps : m_nKbps);
}

void CMainWindow::OnAnalysisEnd() {
  m_bBandKnown = !m_pAnalysis->Outcome().Failed() && m_pAnalysis->BandFacts(m_band);
  ShowBandwidth(m_nShownKbps != 0 ? m_nShownKbps : m_nKbps);
}

void CMainWindow::ShowBandwidth(int32_t nKbps) {
  if (m_inputs.empty() || (!m_bBandKnown && !m_pAnalysis->IsBusy())) {
    m_pLblBandwidth->hide();
    return;
  }
  m_pLblBandwidth->setText(m_bBandKnown ? BandwidthNote(m_band, nKbps)
                                        : QStringLiteral("Reading how far the content reaches..."));
  m_pLblBandwidth->show();
}

// The input's own format, rate and length; for several files their number and whole length. A bit
// rate above the input's makes the copy larger without making it sound better: the window says so.
void CMainWindow::ShowInputInfo(int32_t nKbps) {
  if (m_inputs.empty()) {
    m_pLblInputInfo->hide();
    return;
  }
  QString strInfo;
  int nLower = 0;
  int64_t nTotalMs = 0;
  for (const SInputFile& file : m_inputs) {
    nTotalMs += file.description.nDurationMs;
    if (file.description.nKbps > 0 && file.description.nKbps < nKbps) ++nLower;
  }
  if (m_inputs.size() == 1) {
    strInfo = QStringLiteral("Input: ") + DescribeInputFile(m_inputs.front());
    if (nLower > 0)
      strInfo += QStringLiteral(
                     "\nNote: %1 is more than the input's %2; the copy gets larger, "
                     "not better.")
                     .arg(BitrateText(nKbps), BitrateText(m_inputs.front().description.nKbps));
  } else {
    strInfo = QStringLiteral("%1 files, %2 in all")
                  .arg(m_inputs.size())
                  .arg(FormatLength(static_cast<int32_t>(std::min<int64_t>(nTotalMs, INT32_MAX))));
    if (nLower > 0)
      strInfo += QStringLiteral(
                     "\nNote: %1 is more than %2 of the files have; they get larger, "
                     "not better.")
                     .arg(BitrateText(nKbps))
                     .arg(nLower);
  }
  m_pLblInputInfo->SetWrappedText(strInfo);
  m_pLblInputInfo->setToolTip(m_inputs.size() == 1 ? m_inputs.front().strPath : QString());
  m_pLblInputInfo->show();
}

// Convert and the preview need an input; while files convert, Convert and Play wait for the end.
void CMainWindow::UpdateEnabled() {
  const bool bInput = !m_pTxtInput->text().trimmed().isEmpty();
  const bool bConverting = m_pQueue->IsRunning();
  m_pCmdConvert->setEnabled(bInput && !bConverting);
  m_pCmdConvertPlayPreview->setEnabled(bInput && !bConverting && !m_bPreviewPlaying);
  m_pCmdConvertStopPreview->setEnabled(bInput || bConverting || m_bPreviewPlaying);
  for (QWidget* pWidget :
       {static_cast<QWidget*>(m_pCmdPreviewDurationDown),
        static_cast<QWidget*>(m_pCmdPreviewDurationUp),
        static_cast<QWidget*>(m_pLblPreviewDuration), static_cast<QWidget*>(m_pLblSeconds)})
    pWidget->setEnabled(bInput);
}

void CMainWindow::dragEnterEvent(QDragEnterEvent* pEvent) {
  const QList<QUrl> urls = pEvent->mimeData()->urls();
  if (!urls.isEmpty() && urls.first().isLocalFile()) pEvent->acceptProposedAction();
}

void CMainWindow::dropEvent(QDropEvent* pEvent) {
  const QList<QUrl> urls = pEvent->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  pEvent->acceptProposedAction();
  QStringList paths;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  InputFilesChosen(paths);
}

}  // namespace zdx
