// XP_ProgressBar rendered into its back buffer and read pixel by pixel.
#include <gtest/gtest.h>

#include <QPainter>

#include "app/xp_progress_bar.h"
#include "tests/support/app_ui.h"

namespace zdx {
namespace {

const QColor kFill(49, 106, 197);
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kDark = 0xFF686868;   // RGB(104, 104, 104)
constexpr QRgb kOuter = 0xFFBEBEBE;  // RGB(190, 190, 190)
constexpr QRgb kInner = 0xFFEFEFEF;  // RGB(239, 239, 239)

class ProgressBarTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureQtApp(); }

  // A shown bar of the main window's size (563 x 10) with a fixed fill colour.
  std::unique_ptr<XP_ProgressBar> MakeBar(int nWidth = 563, int nHeight = 10) {
    auto pBar = std::make_unique<XP_ProgressBar>();
    pBar->resize(nWidth, nHeight);
    pBar->show();
    pBar->SetColor(kFill);
    return pBar;
  }
  static QImage Rendered(XP_ProgressBar& bar) {
    bar.DrawProgressBar();
    EXPECT_NE(bar.hdc(), nullptr);
    return bar.hdc() ? bar.hdc()->copy(0, 0, bar.width(), bar.height()) : QImage();
  }
  // The runs of non-white pixels along row y between x0 and x1 inclusive, as [first, last] pairs.
  static std::vector<std::pair<int, int>> Runs(const QImage& image, int y, int x0, int x1) {
    std::vector<std::pair<int, int>> runs;
    for (int x = x0; x <= x1; ++x) {
      if (image.pixel(x, y) == kWhite) continue;
      if (!runs.empty() && runs.back().second == x - 1)
        runs.back().second = x;
      else
        runs.push_back({x, x});
    }
    return runs;
  }
  static void ExpectBorder(const QImage& image) {
    const int W = image.width(), H = image.height();
    for (int x = 0; x < W; ++x) {
      EXPECT_EQ(image.pixel(x, 0), kDark) << x;
      EXPECT_EQ(image.pixel(x, H - 1), kDark) << x;
    }
    for (int y = 0; y < H; ++y) {
      EXPECT_EQ(image.pixel(0, y), kDark) << y;
      EXPECT_EQ(image.pixel(W - 1, y), kDark) << y;
    }
    for (int x = 2; x < W - 2; ++x) {
      EXPECT_EQ(image.pixel(x, 1), kOuter) << x;
      EXPECT_EQ(image.pixel(x, 2), kInner) << x;
      EXPECT_EQ(image.pixel(x, H - 2), kInner) << x;
    }
    for (int y = 2; y < H - 2; ++y) {
      EXPECT_EQ(image.pixel(1, y), kInner) << y;
      EXPECT_EQ(image.pixel(W - 2, y), kInner) << y;
    }
    EXPECT_EQ(image.pixel(1, 1), kDark);
    EXPECT_EQ(image.pixel(W - 2, 1), kDark);
    EXPECT_EQ(image.pixel(1, H - 2), kDark);
    EXPECT_EQ(image.pixel(W - 2, H - 2), kDark);
  }
};

TEST_F(ProgressBarTest, HalfFullFillsTwentyEightChunks) {
  auto pBar = MakeBar();
  pBar->SetValue(50);
  const QImage image = Rendered(*pBar);
  ExpectBorder(image);
  for (int y = 3; y <= 7; ++y) {
    const auto runs = Runs(image, y, 2, 560);
    ASSERT_EQ(runs.size(), 28u) << "row " << y;
    for (size_t k = 0; k < runs.size(); ++k) {
      EXPECT_EQ(runs[k].first, 2 + 10 * static_cast<int>(k)) << "row " << y;
      EXPECT_EQ(runs[k].second, 9 + 10 * static_cast<int>(k)) << "row " << y;
    }
    EXPECT_EQ(runs.back().second, 279);
  }
  // The lower gradient, drawn last, runs from the fill colour (row 2) to light (row 8): the
  // visible rows 3 to 7 lighten downwards, each the same across the bar.
  const QColor light = XP_ProgressBar::Lighten(kFill, 150);
  for (int y = 3; y <= 7; ++y) {
    const int k = y - 2;
    const QColor expected(kFill.red() + (light.red() - kFill.red()) * k / 6,
                          kFill.green() + (light.green() - kFill.green()) * k / 6,
                          kFill.blue() + (light.blue() - kFill.blue()) * k / 6);
    EXPECT_EQ(QColor(image.pixel(2, y)), expected) << "row " << y;
    EXPECT_EQ(image.pixel(275, y), image.pixel(2, y)) << "row " << y;
  }
}

TEST_F(ProgressBarTest, EmptyAndFullAndOutOfRange) {
  auto pBar = MakeBar();
  const struct {
    int nMin, nMax, nValue;
    size_t nChunks;
    int nLastFilled;  // -1: none
  } cases[] = {
      {0, 100, 0, 0, -1},     {0, 100, -5, 0, -1}, {0, 100, 100, 56, 559},
      {0, 100, 150, 56, 559}, {10, 20, 10, 0, -1}, {10, 20, 15, 28, 279},
      {5, 5, 5, 0, -1},       {5, 5, 9, 0, -1},  // no range: empty, no division by zero
  };
  for (const auto& c : cases) {
    pBar->SetMin(c.nMin);
    pBar->SetMax(c.nMax);
    pBar->SetValue(c.nValue);
    const QImage image = Rendered(*pBar);
    ExpectBorder(image);
    const auto runs = Runs(image, 5, 2, 560);
    EXPECT_EQ(runs.size(), c.nChunks) << c.nMin << ".." << c.nMax << " value " << c.nValue;
    EXPECT_EQ(runs.empty() ? -1 : runs.back().second, c.nLastFilled) << c.nValue;
  }
}

TEST_F(ProgressBarTest, ContinuousFillHasNoGaps) {
  auto pBar = MakeBar();
  pBar->SetScrolling(XP_ProgressBar::kContinuous);
  pBar->SetValue(50);
  const QImage image = Rendered(*pBar);
  for (int y = 3; y <= 7; ++y) {
    const auto runs = Runs(image, y, 2, 560);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], std::make_pair(2, 279));
  }
}

TEST_F(ProgressBarTest, VerticalFillsFromTheBottomInChunks) {
  auto pBar = MakeBar(20, 100);
  pBar->SetOrientation(XP_ProgressBar::kVertical);
  const struct {
    int nValue;
    int nTop;  // first filled row; 100 for an empty bar
  } cases[] = {{0, 100}, {50, 50}, {100, 0}, {25, 80}};
  for (const auto& c : cases) {
    pBar->SetValue(c.nValue);
    const QImage image = Rendered(*pBar);
    ExpectBorder(image);
    // Column 10 lies in the solid middle; chunks of 8 rows, gaps at the rows 98-99, 88-89 ...
    for (int y = 3; y <= 97; ++y) {
      const bool bGap = (y % 10) == 8 || (y % 10) == 9;
      const bool bFilled = y >= c.nTop && !bGap;
      EXPECT_EQ(image.pixel(10, y) != kWhite, bFilled) << "value " << c.nValue << " row " << y;
      if (bFilled) {
        EXPECT_EQ(QColor(image.pixel(10, y)), kFill);
      }
    }
  }
  // The sides grade from light at the left edge to the colour and back.
  pBar->SetValue(100);
  const QImage image = Rendered(*pBar);
  EXPECT_EQ(QColor(image.pixel(2, 50)), XP_ProgressBar::Lighten(kFill, 150));
}

TEST_F(ProgressBarTest, SearchingBlocksDarkenAndIgnoreTheFill) {
  auto pBar = MakeBar();
  pBar->SetScrolling(XP_ProgressBar::kSearching);
  pBar->SetValue(50);  // the blocks start where a chunked fill would end: x 280
  const QImage image = Rendered(*pBar);
  const auto runs = Runs(image, 5, 2, 560);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], std::make_pair(280, 289));
  EXPECT_EQ(runs[1], std::make_pair(292, 301));
  EXPECT_EQ(runs[2], std::make_pair(304, 313));
  // Inner colours lighten towards 200, 160 and 120: each block darker than the one before.
  const int nLightness0 = QColor(image.pixel(284, 5)).lightness();
  const int nLightness1 = QColor(image.pixel(296, 5)).lightness();
  const int nLightness2 = QColor(image.pixel(308, 5)).lightness();
  EXPECT_GT(nLightness0, nLightness1);
  EXPECT_GT(nLightness1, nLightness2);
}

TEST_F(ProgressBarTest, TextIsThePercentOrSearching) {
  auto pBar = MakeBar(200, 20);
  const struct {
    int nScrolling, nMax, nValue;
    const char* pszText;
  } cases[] = {
      {XP_ProgressBar::kChunks, 100, 45, "45 %"},
      {XP_ProgressBar::kChunks, 100, 130, "100 %"},
      {XP_ProgressBar::kChunks, 3, 1, "33.3333333333333 %"},
      {XP_ProgressBar::kSearching, 100, 10, "Searching.."},
      {XP_ProgressBar::kSearching, 100, 90, "Searching.."},
  };
  for (const auto& c : cases) {
    pBar->SetScrolling(c.nScrolling);
    pBar->SetMax(c.nMax);
    pBar->SetShowText(false);
    pBar->SetValue(c.nValue);
    const QImage plain = Rendered(*pBar);
    QImage expected = plain;
    {
      // The text goes over the fill and under the border: draw it on the plain bar, then put the
      // border pixels back from the plain rendering.
      QImage withText = expected.copy();
      QPainter painter(&withText);
      painter.setFont(pBar->BarFont());
      painter.setPen(Qt::black);
      painter.drawText(QRect(0, 0, 200, 20), Qt::AlignCenter | Qt::TextSingleLine,
                       QString::fromUtf8(c.pszText));
      painter.end();
      for (int y = 3; y < 17; ++y)
        for (int x = 2; x < 198; ++x) expected.setPixel(x, y, withText.pixel(x, y));
    }
    pBar->SetShowText(true);
    const QImage actual = Rendered(*pBar);
    EXPECT_EQ(actual, expected) << c.pszText;
    EXPECT_NE(actual, plain) << c.pszText;  // the text is really there
  }
}

TEST_F(ProgressBarTest, RoundedCornersAndLazyRedraw) {
  const QRegion shape = XP_ProgressBar::WindowShape(563, 10);
  for (const QPoint& cut :
       {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(561, 0), QPoint(562, 0), QPoint(562, 1),
        QPoint(0, 9), QPoint(1, 9), QPoint(0, 8), QPoint(561, 9), QPoint(562, 9), QPoint(562, 8)})
    EXPECT_FALSE(shape.contains(cut)) << cut.x() << "," << cut.y();
  for (const QPoint& kept : {QPoint(2, 0), QPoint(1, 1), QPoint(0, 2), QPoint(560, 0),
                             QPoint(561, 1), QPoint(562, 7), QPoint(2, 9), QPoint(300, 5)})
    EXPECT_TRUE(shape.contains(kept)) << kept.x() << "," << kept.y();

  auto pBar = MakeBar();
  EXPECT_EQ(pBar->mask(), shape);

  // A new colour shows only at the next redraw.
  pBar->SetValue(50);
  const QImage before = pBar->hdc()->copy();
  pBar->SetColor(QColor(200, 30, 30));
  EXPECT_EQ(pBar->hdc()->copy(), before);
  pBar->SetValue(50);
  EXPECT_NE(pBar->hdc()->copy(), before);

  // The buffer grows to the control's size when the control outgrows it, and never shrinks.
  pBar->resize(2000, 12);
  pBar->SetValue(50);
  EXPECT_EQ(pBar->hdc()->size(), QSize(2000, 12));
  pBar->resize(100, 10);
  pBar->SetValue(50);
  EXPECT_EQ(pBar->hdc()->size(), QSize(2000, 12));
  const QImage small = pBar->hdc()->copy(0, 0, 100, 10);
  EXPECT_EQ(small.pixel(99, 5), kDark);  // the border follows the control, not the buffer
}

TEST(ProgressBarColours, Lighten) {
  EXPECT_EQ(XP_ProgressBar::Lighten(kFill, 150), QColor(170, 193, 231));
  EXPECT_EQ(XP_ProgressBar::Lighten(kFill, 0), kFill);
  EXPECT_EQ(XP_ProgressBar::Lighten(kFill, 255), QColor(255, 255, 255));
  EXPECT_EQ(XP_ProgressBar::Lighten(QColor(0, 0, 0), 220), QColor(220, 220, 220));
}

}  // namespace
}  // namespace zdx
