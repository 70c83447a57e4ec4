// The per-user settings store: an INI file named after the application (Tallowmere.conf) in the
// user's configuration folder, addressed by section and key.
#pragma once

#include <QString>

namespace zdx {

QString GetSetting(const QString& strSection, const QString& strKey, const QString& strDefault);
void SaveSetting(const QString& strSection, const QString& strKey, const QString& strValue);

// Section "Options", key OutputFolder. The default is never written back.
QString LoadOutputFolder(const QString& strDefault);
void SaveOutputFolder(const QString& strFolder);

// Section "Options", keys InputFolder (where the open dialog starts) and Bitrate (kbit/s, the last
// one chosen). The defaults are never written back.
QString LoadInputFolder(const QString& strDefault);
void SaveInputFolder(const QString& strFolder);
int LoadBitrate(int nDefault);
void SaveBitrate(int nKbps);

// Section "Options", key WebSite: the maker's web address opened by the logo button.
QString GetMakerWebAddress();
inline constexpr const char* kDefaultMakerWebAddress = "https://www.varnholt.example/";

}  // namespace zdx
