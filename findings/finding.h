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
// kernel sets none), its unit ("%", "°C", "ppm", "s" for a length of time, ""
// for a plain number, or the word of what is counted: "个"), when it was reached
// (0: over the span), and what the value is in a few words ("峰值",
// "平均使用率"; "" when the figure alone would not say why the item has its
// level, and the item's text must). For the resource table, in the same unit:
// the mean over the span (of the AVERAGE archive) and the highest value with
// when it was reached (NaN when the item has none).
struct Figure {
  double value = NAN;
  double warning = NAN;
  double critical = NAN;
  const char* unit = "";
  time_t at = 0;
  const char* what = "";
  double average = NAN;
  double peak = NAN;
  time_t peak_at = 0;
  // The length of the row the peak is the mean of (the processors' busiest
  // row); 0 when the peak is the highest sample.
  time_t peak_row_seconds = 0;
  // What the resource table's peak cell shows instead of the peak when that is
  // not what decided ("扇区计数 … 0 → 8", "本期无收发包"); "" for the peak.
  std::string peak_text{};
};

// A resource's figure over the period of the same length just before the
// report's: its mean (NaN when the files hold no record of it), its level by
// the same rule, the coarsest row read for it, and whether the verdict names
// the change (the level differs, or the mean moved by more than the limit).
struct PreviousPeriod {
  double average = NAN;
  Level level = Level::NoData;
  time_t step = 0;
  bool notable = false;
};

// The stretch with records an item rests on; both 0 when it has none.
struct Span {
  time_t from = 0;
  time_t to = 0;
  bool empty() const { return to <= from; }
};

// What kind of item a finding is, where the section treats some apart: a
// monitored process that ran while it was recorded (the list counts these in
// one line per stretch of records), the reason a graph section drew nothing (also written under
// that section's heading), the data completeness item (the verdict names it
// whenever it is not 正常), the one item of a period without any record (the
// verdict then says only that; its figure's `at` is the last record, 0 when
// unknown, its value the seconds since), or any other item.
enum class ItemKind { Other, ProcessRunning, EmptySection, Coverage, NothingRecorded };

// What monitored processes running through the whole period share.
inline constexpr const char* kRunningThroughout = "本期一直在运行";

// One item of the findings section: its level, the thing checked ("文件系统 /",
// "进程 nginx", already escaped for Markdown), the figure and limit in words,
// the heading of the graph section it belongs to ("" for none), the same
// figure, limits and span as data, and its kind. An item that judges one of the
// host's resources (a row of the resource table) names the thing as its graphs
// name it in `resource` ("eth0", "root", "sda"; "" for the whole host or a set
// of graphs, as the processors); nullopt for every other item.
struct Finding {
  Level level = Level::Normal;
  std::string subject;
  std::string text;
  std::string section;
  Figure figure;
  Span span;
  ItemKind kind = ItemKind::Other;
  // For a process running while it was recorded: what the processes counted in
  // one line with it share ("本期一直在运行", "在有记录的 … 至 … 一直在运行").
  std::string shared{};
  std::optional<std::string> resource = std::nullopt;
  // The stretch of records the item rests on, within the period, when that is
  // shorter than the period (the resource table notes it under its row); empty
  // when the item's records cover the period.
  Span partial{};
  // For a row of the resource table: false when its section draws no graph of
  // it (a file system other than / and /boot).
  bool drawn = true;
  // For the item of a period without any record: why, as the verdict repeats it
  // ("collectd 当前未运行（…）"); "" for collectd that may have stopped.
  std::string cause{};
  // For a row of the resource table: the same figure over the last period.
  std::optional<PreviousPeriod> previous = std::nullopt;
};

}  // namespace kelmotra
