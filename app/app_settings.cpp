/*
 * Reads and writes the user's settings as strings under "section/key". The named loaders and
 * savers are thin wrappers that fix the section and key, so each pair must use the same key to
 * find its value again. No store object is kept between calls.
 */
#include "app/app_settings.h"

#include <QSettings>

namespace zdx {
namespace {

// QSettings cannot be copied; returning it works because the object is constructed directly in the
// caller.
QSettings OpenStore() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tallowmere"),
                   QStringLiteral("Tallowmere"));
}

QString KeyOf(const QString& strSection, const QString& strKey) {
  return strSection + u'/' + strKey;
}

}  // namespace

QString GetSetting(const QString& strSection, const QString& strKey, const QString& strDefault) {
  return OpenStore().value(KeyOf(strSection, strKey), strDefault).toString();
}

void SaveSetting(const QString& strSection, const QString& strKey, const QString& strValue) {
  QSettings store = OpenStore();
  store.setValue(KeyOf(strSection, strKey), strValue);
  // Writes the change out now instead of leaving it to the destructor or the event loop.
  store.sync();
}

QString LoadOutputFolder(const QString& strDefault) {
  return GetSetting(QStringLiteral("Options"), QStringLiteral("OutputFolder"), strDefault);
}

void SaveOutputFolder(const QString& strFolder) {
  SaveSetting(QStringLiteral("Options"), QStringLiteral("OutputFolder"), strFolder);
}

QString LoadInputFolder(const QString& strDefault) {
  return GetSetting(QStringLiteral("Options"), QStringLiteral("InputFolder"), strDefault);
}

void SaveInputFolder(const QString& strFolder) {
  SaveSetting(QStringLiteral("Options"), QStringLiteral("InputFolder"), strFolder);
}

int LoadBitrate(int nDefault) {
  bool bOk = false;
  const int nKbps =
      GetSetting(QStringLiteral("Options"), QStringLiteral("Bitrate"), QString()).toInt(&bOk);
  // A missing key and text that is not a whole number both end at nDefault. The range is not
  // checked, so the caller gets whatever number was stored.
  return bOk ? nKbps : nDefault;
}

void SaveBitrate(int nKbps) {
  SaveSetting(QStringLiteral("Options"), QStringLiteral("Bitrate"), QString::number(nKbps));
}

QString GetMakerWebAddress() {
  return GetSetting(QStringLiteral("Options"), QStringLiteral("WebSite"),
                    QString::fromLatin1(kDefaultMakerWebAddress));
}

}  // namespace zdx
