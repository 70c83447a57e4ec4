// `zendrafix spectrogram`: the picture's size, its axes and the bandwidth line, read back from the
// PNG the command wrote.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/sonogram_png.h"
#include "tests/support/command.h"
#include "tests/support/test_util.h"

namespace zdx {
namespace {

const std::string kProgram = ZDX_BINARY_DIR "/bin/zendrafix";
using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kAxis = {200, 200, 200};
constexpr Rgb kCyan = {cli::kBandwidthRgb[0], cli::kBandwidthRgb[1], cli::kBandwidthRgb[2]};

struct SPng {
  int nWidth = 0;
  int nHeight = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const size_t i =
        (static_cast<size_t>(y) * static_cast<size_t>(nWidth) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

SPng ReadPng(const std::string& strPath) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  SPng png;
  if (!png_image_begin_read_from_file(&image, strPath.c_str())) {
    ADD_FAILURE() << strPath << ": " << image.message;
    return png;
  }
  image.format = PNG_FORMAT_RGB;
  png.nWidth = static_cast<int>(image.width);
  png.nHeight = static_cast<int>(image.height);
  png.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr))
    ADD_FAILURE() << strPath << ": " << image.message;
  return png;
}

// The bandwidth the command reported for the input, in Hz, from "'NAME': content up to 16.4 kHz".
double ReportedBandwidth(const std::string& strErr, const std::string& strName) {
  const std::string strKey = strName + "': content up to ";
  const size_t nAt = strErr.find(strKey);
  if (nAt == std::string::npos) {
    ADD_FAILURE() << "no bandwidth for " << strName << " in:\n" << strErr;
    return 0.0;
  }
  return std::stod(strErr.substr(nAt + strKey.size())) * 1000.0;
}

// The first row of the plot's column x, from the top, drawn in the colour; -1 if none.
int RowOf(const SPng& png, int x, int nTop, int nBottom, const Rgb& colour) {
  for (int y = nTop; y <= nBottom; ++y)
    if (png.At(x, y) == colour) return y;
  return -1;
}

class SpectrogramCommandTest : public ::testing::Test {
 protected:
  test::TempDir m_dir;
};

// Two inputs at different rates stack on one frequency scale (the higher one's half rate), each
// with its own time axis over the chosen span and its bandwidth line where the command says it is.
TEST_F(SpectrogramCommandTest, StacksInputsOnOneScaleWithAxesAndBandwidthLines) {
  const std::string strWide = m_dir.File("wide.wav");
  const std::string strNarrow = m_dir.File("narrow.wav");
  test::WriteWav(strWide, test::MakeMusic(44100, 44100 * 4, 2));
  test::WriteWav(strNarrow, test::MakeMusic(22050, 22050 * 4, 1));
  const std::string strPng = m_dir.File("out.png");
  const test::CommandOutcome outcome = test::RunProgram(
      kProgram, {"spectrogram", strWide, "--compare", strNarrow, "-o", strPng, "--begin", "1000",
                 "--end", "3000", "--width", "320", "--height", "128"});
  ASSERT_EQ(outcome.nStatus, 0) << outcome.strErr;
  cli::SPictureLayout layout;
  layout.nPlotWidth = 320;
  layout.nPlotHeight = 128;
  const SPng png = ReadPng(strPng);
  ASSERT_EQ(png.nWidth, layout.Width());
  ASSERT_EQ(png.nHeight, 2 * layout.PanelHeight());

  const int nLeft = cli::SPictureLayout::kLeft;
  const double fAxisHz = 22050.0;
  const std::array<std::pair<std::string, int>, 2> panels = {{{"wide.wav", 0}, {"narrow.wav", 1}}};
  for (const auto& [strName, nPanel] : panels) {
    SCOPED_TRACE(strName);
    const int nTop = layout.PlotTop(nPanel);
    const int nBottom = nTop + layout.nPlotHeight - 1;
    // Frequency ticks left of the plot: 0 Hz on its bottom row, 20 kHz near its top.
    EXPECT_EQ(png.At(nLeft - 1, nBottom), kAxis);
    const int nTick20k =
        nBottom - static_cast<int>(std::lround(20000.0 / fAxisHz * (layout.nPlotHeight - 1)));
    EXPECT_EQ(png.At(nLeft - 1, nTick20k), kAxis);
    // Time ticks under the plot: the span's first second on its first column, its last on its last.
    EXPECT_EQ(png.At(nLeft, nBottom + 2), kAxis);
    EXPECT_EQ(png.At(nLeft + layout.nPlotWidth - 1, nBottom + 2), kAxis);
    // The bandwidth line at the reported frequency, on the shared scale.
    const double fBandwidth = ReportedBandwidth(outcome.strErr, strName);
    const int nExpected =
        nBottom - static_cast<int>(std::lround(fBandwidth / fAxisHz * (layout.nPlotHeight - 1)));
    EXPECT_NEAR(RowOf(png, nLeft + 10, nTop, nBottom, kCyan), nExpected, 1);
  }
  // The mono 22.05 kHz input has nothing above 11.025 kHz: its line lies in the lower half.
  EXPECT_LT(ReportedBandwidth(outcome.strErr, "narrow.wav"), 11025.0);
}

// Bad inputs and unwritable outputs fail with a reason and leave no picture.
TEST_F(SpectrogramCommandTest, RefusesWhatItCannotDraw) {
  const std::string strInput = m_dir.File("in.wav");
  test::WriteWav(strInput, test::MakeMusic(44100, 44100, 2));
  const struct {
    std::vector<std::string> args;
    const char* pszReason;
  } kCases[] = {
      {{"spectrogram", m_dir.File("missing.wav"), "-o", m_dir.File("a.png")}, "missing.wav"},
      {{"spectrogram", strInput, "--compare", m_dir.File("none.wav"), "-o", m_dir.File("a.png")},
       "none.wav"},
      {{"spectrogram", strInput, "-o", m_dir.File("no/such/folder/a.png")}, "a.png"},
  };
  for (const auto& kCase : kCases) {
    const test::CommandOutcome outcome = test::RunProgram(kProgram, kCase.args);
    EXPECT_NE(outcome.nStatus, 0) << kCase.pszReason;
    EXPECT_NE(outcome.strErr.find(kCase.pszReason), std::string::npos) << outcome.strErr;
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("a.png")));
  }
}

}  // namespace
}  // namespace zdx
