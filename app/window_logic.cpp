#include "app/window_logic.h"

#include <cmath>
#include <limits>

#include "app/mod_path.h"

namespace zdx {
namespace {

template <typename T>
std::optional<T> RoundHalfEven(double fValue) {
  if (!std::isfinite(fValue)) return std::nullopt;
  const double fRounded = std::nearbyint(fValue);  // the default rounding mode: halves to even
  if (fRounded < static_cast<double>(std::numeric_limits<T>::min()) ||
      fRounded > static_cast<double>(std::numeric_limits<T>::max()))
    return std::nullopt;
  return static_cast<T>(fRounded);
}

struct SSizeFactor {
  int nBitrate;
  double fFactor;  // bytes per millisecond of output at that rate
};

constexpr SSizeFactor kSizeFactors[] = {
    {8, 1.116},    {16, 2.232},   {24, 3.402},   {32, 4.464},   {40, 5.652},   {48, 6.7},
    {56, 7.854},   {64, 9.024},   {80, 11.34},   {96, 13.608},  {112, 15.816}, {128, 18.076},
    {160, 22.596}, {192, 27.114}, {224, 31.634}, {256, 36.153}, {320, 45.192},
};

}  // namespace

double ParseBitrate(const QString& strText) {
  const QByteArray text = strText.toLatin1();
  qsizetype i = 0;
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

std::optional<int32_t> BitrateToInt32(double fBitrate) {
  return RoundHalfEven<int32_t>(fBitrate);
}
std::optional<int16_t> BitrateToInt16(double fBitrate) {
  return RoundHalfEven<int16_t>(fBitrate);
}

QString BitrateToText(double fBitrate) {
  return QString::number(fBitrate, 'g', 15);
}

std::optional<QString> GetEstimatedSize(int32_t nDurationMs, int16_t nBitrate) {
  double fFactor = 0.0;
  for (const SSizeFactor& entry : kSizeFactors)
    if (entry.nBitrate == nBitrate) fFactor = entry.fFactor;
  // The size is held in single precision, as the estimate always has been.
  const float fSize = static_cast<float>(static_cast<double>(nDurationMs) * fFactor);
  const std::optional<int16_t> nKb = RoundHalfEven<int16_t>(static_cast<double>(fSize / 1024.0f));
  if (!nKb) return std::nullopt;
  return QString::number(*nKb) + QStringLiteral("kb");
}

QString OutputNameForInput(const QString& strOutputFolder, const QString& strInputFile,
                           double fBitrate) {
  return strOutputFolder + u'/' + GetPathBaseName(strInputFile) + u'-' + BitrateToText(fBitrate) +
         QStringLiteral("k.mp3");
}

QString OutputNameFromSaveDialog(const QString& strChosenFile, double fBitrate) {
  // Only a real three-letter extension is cut off; a name typed without one stays whole.
  QString strStem = strChosenFile;
  const qsizetype nLength = strStem.size();
  if (nLength >= 4 && strStem[nLength - 4] == u'.' && !strStem.right(3).contains(u'/'))
    strStem.chop(4);
  return strStem + BitrateToText(fBitrate) + QStringLiteral("k.mp3");
}

QString OutputNameForBitrate(const QString& strCurrentOutput, const QString& strInputText,
                             double fBitrate) {
  return GetPathFolder(strCurrentOutput) + u'/' + GetPathBaseName(strInputText) +
         BitrateToText(fBitrate) + QStringLiteral("k.mp3");
}

QString QueueOutputName(const QString& strFirstOutput, const QString& strChosenFolder,
                        const QString& strInputFile, double fBitrate) {
  const EPathKind kind = ClassifyPath(strFirstOutput);
  const bool bNamesFile = kind == EPathKind::kFilePath || kind == EPathKind::kExtensionlessPath;
  return OutputNameForInput(bNamesFile ? GetPathFolder(strFirstOutput) : strChosenFolder,
                            strInputFile, fBitrate);
}

int StepPreviewDuration(int nSeconds, bool bUp) {
  if (bUp) return nSeconds + 1 > kPreviewSecondsMax ? kPreviewSecondsMin : nSeconds + 1;
  return nSeconds - 1 < kPreviewSecondsMin ? kPreviewSecondsMax : nSeconds - 1;
}

QString FormatPreviewDuration(int nSeconds) {
  return QStringLiteral("%1").arg(nSeconds, 2, 10, QChar(u'0'));
}

}  // namespace zdx
