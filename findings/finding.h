#pragma once

#include <cmath>
#include <ctime>
#include <optional>
#include <string>

namespace kelmotra {

// How a finding judges what it examined, most urgent first: the order of the
// findings section's list.
enum class Level { Critical, Warning, NoData, Normal };

// The word the report shows for `level`: 严重, 警告, 无数据 or 正常.
const char* level_word(Level level);

// The figure that decided an item, as data beside its words: the value, the
// limits it was held against (NaN when the item has none, infinite when the
// kernel sets none), its unit ("%", "°C", "ppm", "" for a plain number, or the
// word of what is counted: "个") and when it was reached (0: over the span).
// For the resource table, in the same unit: the mean over the span (of the
// AVERAGE archive) and the highest value with when it was reached (NaN when
// the item has none).
struct Figure {
  double value = NAN;
  double warning = NAN;
  double critical = NAN;
  const char* unit = "";
  time_t at = 0;
  double average = NAN;
  double peak = NAN;
  time_t peak_at = 0;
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
// figure, limits and span as data. An item that judges one of the host's
// resources (a row of the resource table) names the thing as its graphs name
// it in `resource` ("eth0", "root", "sda"; "" for the whole host or a set of
// graphs, as the processors); nullopt for every other item.
struct Finding {
  Level level = Level::Normal;
  std::string subject;
  std::string text;
  std::string section;
  Figure figure;
  Span span;
  std::optional<std::string> resource = std::nullopt;
};

}  // namespace kelmotra
