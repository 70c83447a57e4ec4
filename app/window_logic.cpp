/*
 * Converts between the window's texts and numbers, and builds output paths. Each path function
 * ends the name with RateSuffix. Names rebuilt from an existing output go through StripRateSuffix
 * first, so repeated rate changes do not pile up suffixes, while names made from an input skip
 * that step.
 */
#include "app/window_logic.h"

#include <QRegularExpression>
#include <cmath>

#include "app/mod_path.h"

namespace zdx {
namespace {

QString RateSuffix(int32_t nKbps) {
  return u'-' + QString::number(nKbps) + QStringLiteral("k.mp3");
}

// A path classed as extensionless counts as a file too, so a name typed without ".mp3" is not
// taken for a folder.
bool NamesFile(const QString& strPath) {
  const EPathKind kind = ClassifyPath(strPath);
  return kind == EPathKind::kFilePath || kind == EPathKind::kExtensionlessPath;
}

}  // namespace

double ParseBitrate(const QString& strText) {
  const QByteArray text = strText.toLatin1();
  qsizetype i = 0;
  // Reading past the end gives '\0', which matches none of the tests below, so the scanning loops
  // need no bounds checks of their own.
  const auto at = [&](qsizetype n) { return n < text.size() ? text[n] : '\0'; };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  while (at(i) == ' ' || at(i) == '\t') ++i;
  const qsizetype nStart = i;
  if (at(i) == '+' || at(i) == '-') ++i;
  bool bDigits = false;
  while (isDigit(at(i))) ++i, bDigits = true;
  if (at(i) == '.') {
    ++i;
    while (isDigit(at(i))) ++i, bDigits = true;
  }
  if (!bDigits) return 0.0;
  qsizetype nEnd = i;
  if (at(i) == 'e' || at(i) == 'E') {
    qsizetype j = i + 1;
    if (at(j) == '+' || at(j) == '-') ++j;
    if (isDigit(at(j))) {
      while (isDigit(at(j))) ++j;
      nEnd = j;
    }
  }
  bool bOk = false;
  const double fValue = QString::fromLatin1(text.mid(nStart, nEnd - nStart)).toDouble(&bOk);
  return bOk ? fValue : 0.0;
}

QString BitrateText(int32_t nKbps) {
  return QString::number(nKbps) + QStringLiteral(" kbit/s");
}

QString FormatSize(int64_t nBytes) {
  if (nBytes < 1000) return QString::number(nBytes) + QStringLiteral(" bytes");
  const auto fBytes = static_cast<double>(nBytes);
  // From 999500 on, rounding would show "1000 kB", so the next unit takes over: 999499 gives "999
  // kB" and 999500 gives "1.0 MB".
  if (nBytes < 999500) return QString::number(std::llround(fBytes / 1e3)) + QStringLiteral(" kB");
  return QString::number(fBytes / 1e6, 'f', 1) + QStringLiteral(" MB");
}

QString FormatLength(int32_t nMs) {
  // Rounds to the nearest second, 7499 to 7 and 7500 to 8; negative lengths show as "0:00".
  const int32_t nSeconds = std::max(0, (nMs + 500) / 1000);
  const int32_t nHours = nSeconds / 3600;
  const QString strSeconds = QStringLiteral("%1").arg(nSeconds % 60, 2, 10, QChar(u'0'));
  if (nHours == 0) return QString::number(nSeconds / 60) + u':' + strSeconds;
  return QString::number(nHours) + u':' +
         QStringLiteral("%1").arg(nSeconds / 60 % 60, 2, 10, QChar(u'0')) + u':' + strSeconds;
}

QString StripRateSuffix(const QString& strBase) {
  static const QRegularExpression kSuffix(QStringLiteral("-[0-9]+(\\.[0-9]+)?k$"));
  QString strStripped = strBase;
  strStripped.remove(kSuffix);
  // A base that is nothing but a suffix is kept, so the name is never emptied: "-56k" at 96
  // becomes "-56k-96k.mp3".
  return strStripped.isEmpty() ? strBase : strStripped;
}

QString OutputNameForInput(const QString& strOutputFolder, const QString& strInputFile,
                           int32_t nKbps) {
  return strOutputFolder + u'/' + GetPathBaseName(strInputFile) + RateSuffix(nKbps);
}

QString OutputNameFromSaveDialog(const QString& strChosenFile, int32_t nKbps) {
  // Only a real three-letter extension is cut off; a name typed without one stays whole.
  QString strStem = strChosenFile;
  const qsizetype nLength = strStem.size();
  // The '/' test protects folders with a dot: in "/d.x/a" the fourth character from the end is a
  // dot, but it belongs to the folder.
  if (nLength >= 4 && strStem[nLength - 4] == u'.' && !strStem.right(3).contains(u'/'))
    strStem.chop(4);
  // Without a slash this is -1, so the folder part is empty and the whole text is the name.
  const qsizetype nSlash = strStem.lastIndexOf(u'/');
  return strStem.left(nSlash + 1) + StripRateSuffix(strStem.mid(nSlash + 1)) + RateSuffix(nKbps);
}

QString OutputNameForBitrate(const QString& strCurrentOutput, const QString& strInputFile,
                             int32_t nKbps) {
  const QString strBase = GetPathBaseName(strCurrentOutput);
  if (!NamesFile(strCurrentOutput) || strBase.isEmpty())
    return OutputNameForInput(GetPathFolder(strCurrentOutput), strInputFile, nKbps);
  return GetPathFolder(strCurrentOutput) + u'/' + StripRateSuffix(strBase) + RateSuffix(nKbps);
}

QString QueueOutputName(const QString& strFirstOutput, const QString& strChosenFolder,
                        const QString& strInputFile, int32_t nKbps) {
  return OutputNameForInput(
      NamesFile(strFirstOutput) ? GetPathFolder(strFirstOutput) : strChosenFolder, strInputFile,
      nKbps);
}

int StepPreviewDuration(int nSeconds, bool bUp) {
  if (bUp) return nSeconds + 1 > kPreviewSecondsMax ? kPreviewSecondsMin : nSeconds + 1;
  return nSeconds - 1 < kPreviewSecondsMin ? kPreviewSecondsMax : nSeconds - 1;
}

QString FormatPreviewDuration(int nSeconds) {
  return QStringLiteral("%1").arg(nSeconds, 2, 10, QChar(u'0'));
}

}  // namespace zdx
