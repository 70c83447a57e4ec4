/*
 * Turns the paths the user chose into described inputs and into text about them. ScanInputs opens
 * one file after another through the same probe; a folder is first expanded by FilesInFolder,
 * which sorts with NameOrderLess. What the probe rejects becomes a refused line when the path was
 * named itself, or a count when it came out of a folder. Problems and DescribeInputFile only
 * format those results.
 */
#include "app/input_files.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "app/window_logic.h"

namespace zdx {
namespace {

QString NameOf(const QString& strPath) {
  const QString strName = QFileInfo(strPath).fileName();
  // A path that ends in a separator has no file name: "/music/" is shown whole.
  return strName.isEmpty() ? strPath : strName;
}

QStringList FilesInFolder(const QString& strFolder) {
  QStringList files;
  for (const QFileInfo& entry :
       QDir(strFolder).entryInfoList(QDir::Files | QDir::Readable, QDir::NoSort))
    files.push_back(entry.filePath());
  // The listing is asked for unsorted, so the order of the result rests on this sort alone.
  std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
    return NameOrderLess(QFileInfo(a).fileName(), QFileInfo(b).fileName());
  });
  return files;
}

// The control's reason, on one line: its second line names the file, which the list does already.
QString Reason(const QString& strError) {
  QString strReason = strError.trimmed();
  strReason.replace(u'\n', u' ');
  return strReason;
}

// On failure only strPath is filled in, and the reason has to be fetched from the probe before its
// next input replaces it.
bool Describe(const QString& strPath, CQuillonHost& probe, SInputFile& file) {
  probe.SetInputFile(strPath);
  file.strPath = strPath;
  if (!probe.DescribeInput(file.description)) return false;
  file.nTagBytes = probe.CopiedTagBytes();
  return true;
}

}  // namespace

// Runs of digits compare by their value, the rest letter by letter without regard to case; names
// that compare equal so keep their own order.
bool NameOrderLess(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      const qsizetype nStartA = i, nStartB = j;
      while (i < a.size() && a[i].isDigit()) ++i;
      while (j < b.size() && b[j].isDigit()) ++j;
      // Leading zeros do not count; a longer run of significant digits is the larger number.
      QStringView runA = QStringView(a).mid(nStartA, i - nStartA);
      QStringView runB = QStringView(b).mid(nStartB, j - nStartB);
      while (runA.size() > 1 && runA.front() == u'0') runA = runA.mid(1);
      while (runB.size() > 1 && runB.front() == u'0') runB = runB.mid(1);
      // For "track2" and "track10" the runs are "2" and "10": 1 digit against 2, so "track2" comes
      // first. With equal lengths, comparing character by character gives the order of the
      // numbers.
      if (runA.size() != runB.size()) return runA.size() < runB.size();
      if (const int n = runA.compare(runB); n != 0) return n < 0;
      // Equal values, such as "07" and "7", decide nothing yet; i and j already stand behind both
      // runs.
      continue;
    }
    const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
    if (ca != cb) return ca < cb;
    ++i, ++j;
  }
  // At least one name is used up here, so the one with less left is the shorter: "track" before
  // "track2".
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // Only names with nothing left on both sides get here. The exact comparison puts "track07"
  // before "track7" and returns false for identical names, as std::sort requires.
  return a < b;
}

QString SInputScan::Problems() const {
  QStringList lines;
  if (!refused.isEmpty())
    lines.push_back((refused.size() == 1 ? QStringLiteral("Not converted: ")
                                         : QStringLiteral("Not converted:\n")) +
                    refused.join(u'\n'));
  if (nSkippedInFolders > 0)
    lines.push_back(nSkippedInFolders == 1
                        ? QStringLiteral("Left out: 1 file of the folder that is not audio.")
                        : QStringLiteral("Left out: %1 files of the folder that are not audio.")
                              .arg(nSkippedInFolders));
  return lines.join(u'\n');
}

SInputScan ScanInputs(const QStringList& paths, CQuillonHost& probe) {
  SInputScan scan;
  for (const QString& strPath : paths) {
    if (QFileInfo(strPath).isDir()) {
      // The count before the folder shows whether it added anything. A folder without audio gets
      // one refused line and its skipped files are not counted as well, so it is not reported
      // twice.
      const size_t nBefore = scan.files.size();
      int nSkipped = 0;
      for (const QString& strFile : FilesInFolder(strPath)) {
        SInputFile file;
        if (Describe(strFile, probe, file))
          scan.files.push_back(file);
        else
          ++nSkipped;
      }
      if (scan.files.size() == nBefore)
        scan.refused.push_back(NameOf(strPath) +
                               QStringLiteral(": the folder holds no audio file"));
      else
        scan.nSkippedInFolders += nSkipped;
      continue;
    }
    SInputFile file;
    if (Describe(strPath, probe, file))
      scan.files.push_back(file);
    else
      scan.refused.push_back(NameOf(strPath) + QStringLiteral(": ") + Reason(probe.JobErrorDesc()));
  }
  return scan;
}

QString DescribeInputFile(const SInputFile& file) {
  const SInputDescription& d = file.description;
  QStringList parts;
  parts.push_back(d.strFormat.toUpper());
  // Numbers that are zero or less are left out rather than shown, so the text gets shorter when
  // the description lacks them.
  if (d.nSampleRate > 0) parts.push_back(QString::number(d.nSampleRate) + QStringLiteral(" Hz"));
  if (d.nChannels == 1) parts.push_back(QStringLiteral("mono"));
  if (d.nChannels == 2) parts.push_back(QStringLiteral("stereo"));
  if (d.nChannels > 2) parts.push_back(QString::number(d.nChannels) + QStringLiteral(" channels"));
  if (d.nKbps > 0) parts.push_back(BitrateText(d.nKbps));
  if (d.nDurationMs > 0) parts.push_back(FormatLength(d.nDurationMs));
  return parts.join(QStringLiteral(", "));
}

}  // namespace zdx
