#include "report/level_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelmotra {
namespace {

double channel(unsigned rgb, int shift) {
  const double c = ((rgb >> shift) & 0xff) / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The contrast of `rgb` against white, as the web's accessibility rules count it.
double contrast_on_white(unsigned rgb) {
  const double luminance =
      0.2126 * channel(rgb, 16) + 0.7152 * channel(rgb, 8) + 0.0722 * channel(rgb, 0);
  return 1.05 / (luminance + 0.05);
}

// The hue in degrees and the saturation (0 to 1) of `rgb`.
std::pair<double, double> hue_and_saturation(unsigned rgb) {
  const double r = ((rgb >> 16) & 0xff) / 255.0, g = ((rgb >> 8) & 0xff) / 255.0,
               b = (rgb & 0xff) / 255.0;
  const double high = std::max({r, g, b}), low = std::min({r, g, b}), span = high - low;
  if (span == 0) return {0, 0};
  double hue = high == r   ? std::fmod((g - b) / span, 6.0)
               : high == g ? (b - r) / span + 2
                           : (r - g) / span + 4;
  hue *= 60;
  if (hue < 0) hue += 360;
  return {hue, span / high};
}

// Each level word reads on white and keeps its meaning: red, amber, grey, green.
TEST(LevelColourTest, EachLevelReadsAndKeepsItsHue) {
  struct Row {
    Level level;
    const char* name;
    double hue_from, hue_to;  // degrees; a grey has no hue
    bool grey;
  };
  const std::vector<Row> rows = {
      {Level::Critical, "严重 red", -15, 10, false},
      {Level::Warning, "警告 amber", 25, 50, false},
      {Level::NoData, "无数据 grey", 0, 0, true},
      {Level::Normal, "正常 green", 90, 150, false},
  };
  for (const Row& row : rows) {
    const unsigned rgb = level_colour(row.level);
    EXPECT_GE(contrast_on_white(rgb), 4.5) << row.name;
    auto [hue, saturation] = hue_and_saturation(rgb);
    if (hue > 180) hue -= 360;
    if (row.grey) {
      EXPECT_LT(saturation, 0.05) << row.name;
    } else {
      EXPECT_GT(saturation, 0.5) << row.name;
      EXPECT_GE(hue, row.hue_from) << row.name;
      EXPECT_LE(hue, row.hue_to) << row.name;
    }
  }
}

}  // namespace
}  // namespace kelmotra
