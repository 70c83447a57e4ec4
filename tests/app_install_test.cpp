// What `cmake --install` puts on the system for the desktop: the program, its user guide and the
// guide's pictures in share/doc/zendrafix, the desktop entry, the software centres' metainfo and
// the icon.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <filesystem>

#include "tests/support/test_util.h"

namespace zdx {
namespace {

namespace fs = std::filesystem;

TEST(DesktopInstall, EntryValidatesAndEverythingLandsInItsPlace) {
  if (!test::HaveProgram("desktop-file-validate") || !test::HaveProgram("cmake"))
    GTEST_SKIP() << "desktop-file-validate or cmake missing";
  std::string strOutput;
  const std::string strEntry = std::string(ZDX_SOURCE_DIR) + "/app/tallowmere.desktop";
  EXPECT_EQ(test::RunCommand("desktop-file-validate '" + strEntry + "' 2>&1", &strOutput), 0)
      << strOutput;
  EXPECT_TRUE(strOutput.empty()) << strOutput;  // not even hints

  // The application's own part of the installation; a plain `cmake --install` adds the library.
  test::TempDir prefix;
  ASSERT_EQ(
      test::RunCommand("cmake --install '" + std::string(ZDX_BINARY_DIR) +
                           "' --component desktop --prefix '" + prefix.Path().string() + "' 2>&1",
                       &strOutput),
      0)
      << strOutput;
  const fs::path root = prefix.Path();
  for (const char* pszFile : {"bin/tallowmere", "share/doc/zendrafix/Tallowmere.html",
                              "share/applications/tallowmere.desktop",
                              "share/metainfo/example.varnholt.tallowmere.metainfo.xml",
                              "share/icons/hicolor/scalable/apps/tallowmere.svg"})
    EXPECT_TRUE(fs::is_regular_file(root / pszFile)) << pszFile;
  // Every picture the guide shows is there beside it.
  const fs::path doc = root / "share/doc/zendrafix";
  QFile guide(QString::fromStdString((doc / "Tallowmere.html").string()));
  ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
  const QString strGuide = QString::fromUtf8(guide.readAll());
  int nPictures = 0;
  for (const QRegularExpressionMatch& match :
       QRegularExpression(R"re(<img src="([^"]+)")re").globalMatch(strGuide)) {
    ++nPictures;
    EXPECT_TRUE(fs::is_regular_file(doc / match.captured(1).toStdString()))
        << match.captured(1).toStdString();
  }
  EXPECT_GT(nPictures, 0);

  // The installed program looks for the library in the installation's lib folder.
  if (test::HaveProgram("readelf")) {
    EXPECT_EQ(
        test::RunCommand("readelf -d '" + (root / "bin/tallowmere").string() + "'", &strOutput), 0);
    EXPECT_NE(strOutput.find("[$ORIGIN/../lib]"), std::string::npos) << strOutput;
  }

  EXPECT_EQ(
      test::RunCommand("desktop-file-validate '" +
                           (root / "share/applications/tallowmere.desktop").string() + "' 2>&1",
                       &strOutput),
      0)
      << strOutput;

  // Software centres list the window by its metainfo, which must validate without the network.
  if (test::HaveProgram("appstreamcli")) {
    EXPECT_EQ(test::RunCommand(
                  "appstreamcli validate --no-net '" +
                      (root / "share/metainfo/example.varnholt.tallowmere.metainfo.xml").string() +
                      "' 2>&1",
                  &strOutput),
              0)
        << strOutput;
  }

  // The icon is a well-formed SVG document.
  QFile icon(
      QString::fromStdString((root / "share/icons/hicolor/scalable/apps/tallowmere.svg").string()));
  ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
  QXmlStreamReader reader(&icon);
  ASSERT_TRUE(reader.readNextStartElement());
  EXPECT_EQ(reader.name(), QStringLiteral("svg"));
  while (!reader.atEnd()) reader.readNext();
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
}

}  // namespace
}  // namespace zdx
