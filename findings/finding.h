#pragma once

#include <cmath>
#include <ctime>
#include <string>

namespace kelmotra {

// How a finding judges what it examined, most urgent first: the order of the
// findings section's list.
enum class Level { Critical, Warning, NoData, Normal };

// The word the report shows for `level`: 严重, 警告, 无数据 or 正常.
const char* level_word(Level level);

// The figure that decided an item, as data beside its words: the value, the
// limits it was held against (NaN when the item has none), its unit ("%", "°C",
// "ppm", "" for a plain number) and when it was reached (0: over the span).
struct Figure {
  double value = NAN;
  double warning = NAN;
  double critical = NAN;
  const char* unit = "";
  time_t at = 0;
};

// The stretch with records an item rests on; both 0 when it has none.
struct Span {
  time_t from = 0;
  time_t to = 0;
  bool empty() const { return to <= from; }
};

// One item of the findings section: its level, the thing checked ("文件系统 /",
// "进程 nginx", already escaped for Markdown), the figure and limit in words,
// the heading of the graph section it belongs to ("" for none), and the same
// figure, limits and span as data.
struct Finding {
  Level level = Level::Normal;
  std::string subject;
  std::string text;
  std::string section;
  Figure figure;
  Span span;
};

}  // namespace kelmotra
