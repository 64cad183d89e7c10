// The checks of the host's shared resources: processors, temperature, load,
// memory, file systems, connection tracking and file handles.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <span>
#include <string>

#include "findings/check_rules.h"
#include "findings/checks.h"
#include "findings/figure_text.h"
#include "findings/value_bounds.h"
#include "graphs/graph_sections.h"

namespace kelmotra {
namespace {

// "90%" for a limit in percent.
std::string percent_limit(int percent) { return std::to_string(percent) + "%"; }

// A figure in percent held against two limits in percent, as data; `what`
// names it for the verdict.
Figure percent_figure(double share, int warning, int critical, time_t at,
                      const char* what = "峰值") {
  return {share * 100, static_cast<double>(warning), static_cast<double>(critical), "%", at, what};
}

// The AVERAGE archive of every file of `files` (data source `source`), for
// the mean figure of an item already judged on its MAX rows, on the same rows;
// empty when one cannot be read (one warning noted) or they share no stretch.
std::vector<Column> averages(CheckRun& run, const std::vector<std::string>& files,
                             const std::string& source = "value") {
  std::vector<Column> columns;
  for (const std::string& file : files) {
    const Column c = column_of(run, file, "AVERAGE", source);
    if (!c) return {};
    columns.push_back(c);
  }
  if (!run.align(columns).empty()) return {};
  return columns;
}

// The mean of `share` over the rows where every column is known and `share`
// makes a finite value; NaN when no row does. `share` is handed the row's values.
template <typename Share>
double mean_share(const std::vector<Column>& columns, Share share) {
  if (columns.empty()) return NAN;
  double sum = 0;
  size_t count = 0;
  std::vector<double> values(columns.size());
  for (size_t row = 0; row < columns.front().series->rows(); ++row) {
    bool complete = true;
    for (size_t i = 0; i < columns.size(); ++i) {
      values[i] = columns[i].at(row);
      if (!known(values[i])) complete = false;
    }
    if (!complete) continue;
    const double value = share(values);
    if (!std::isfinite(value)) continue;
    sum += value;
    ++count;
  }
  return count == 0 ? NAN : sum / static_cast<double>(count);
}

// used / whole as a percentage, NaN where that makes no share.
double percent_of(double used, double whole) {
  if (used < 0 || !std::isfinite(whole) || whole <= 0 || used > whole) return NAN;
  return used / whole * 100;
}

// `figure` with the resource table's mean and peak: the peak is the figure's
// own value at its time.
Figure with_mean(Figure figure, double average) {
  figure.average = average;
  figure.peak = figure.value;
  figure.peak_at = figure.at;
  return figure;
}

// True for a cpu-N folder name, N digits only.
bool is_processor_folder(const std::string& name) {
  if (name.rfind("cpu-", 0) != 0 || name.size() == 4) return false;
  return std::all_of(name.begin() + 4, name.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Every cpu-N folder of the host folder, in natural order.
std::vector<std::string> processor_folders(const CheckRun& run) {
  std::vector<std::string> found = run.folders("cpu-");
  std::erase_if(found, [](const std::string& name) { return !is_processor_folder(name); });
  std::sort(found.begin(), found.end(), natural_less);
  return found;
}

// The peak of a share `part` / `whole` over the rows both hold; the rows that
// make no share (a value below zero, a whole of zero, a sum past the largest
// number) are counted apart so the item can say why it cannot judge.
struct SharePeak {
  double share = 0;
  double part = 0;
  double whole = 0;
  size_t row = 0;
  bool found = false;
  size_t known_rows = 0;  // rows where every part is known
  size_t bad_rows = 0;    // of those, rows that make no share
  Span span;              // of the known rows

  void take(const Series& rows, size_t at, double part_value, double whole_value, bool valid) {
    ++known_rows;
    extend(span, rows, at);
    if (!valid || part_value < 0 || !std::isfinite(whole_value) || whole_value <= 0 ||
        part_value > whole_value) {
      ++bad_rows;
      return;
    }
    const double value = part_value / whole_value;
    if (found && value <= share) return;
    share = value;
    part = part_value;
    whole = whole_value;
    row = at;
    found = true;
  }
};

// Why no share could be judged although the parts were known.
std::string bad_share_reason(const char* whole_word) {
  return std::string("本期每个记录中") + whole_word + "均为 0、负值或超出范围";
}

// The rows of a share left out because a part was unknown or negative, within
// the stretch every part holds records (rows beyond a file's last write are
// not left out: they are not written yet), and whether one of them could have
// reached `line` (percent): the missing part at the largest value the whole of
// the complete rows allows.
struct SkippedRows {
  CheckRun::Skipped counted;
  double least_whole = NAN, most_whole = NAN;  // over the complete rows
  struct Row {
    double used;    // the used part, NaN when unknown
    double others;  // the known other parts
  };
  std::vector<Row> rows;

  void whole(double value) {
    if (!std::isfinite(value) || value <= 0) return;
    if (!(value >= least_whole)) least_whole = value;
    if (!(value <= most_whole)) most_whole = value;
  }
  void skip(double used, double others) {
    ++counted.rows;
    rows.push_back({used, others});
  }
  CheckRun::Skipped result(double line) {
    for (const Row& r : rows) {
      const double share =
          known(r.used) ? r.used / least_whole : (most_whole - r.others) / most_whole;
      if (std::isfinite(share) && share * 100 >= line) counted.crossing = true;
    }
    return counted;
  }
};

// The stretch in which every column holds known values: from the latest first
// known row to the earliest last one; empty when one has none.
Span shared_stretch(const std::vector<Column>& columns) {
  Span shared;
  for (size_t i = 0; i < columns.size(); ++i) {
    const Span s = span_of(columns[i]);
    if (s.empty()) return {};
    shared = i == 0 ? s : Span{std::max(shared.from, s.from), std::min(shared.to, s.to)};
  }
  return shared;
}

// True when row `row` of `series` lies within `stretch`.
bool within(const Span& stretch, const Series& series, size_t row) {
  return series.time_of(row) - series.step >= stretch.from && series.time_of(row) <= stretch.to;
}

// The peak of used / (used + free) over the rows of `pair` (used, free), and
// the rows left out of it.
void used_share_peak(const std::vector<Column>& pair, SharePeak& peak, SkippedRows& skipped) {
  const Series& rows = *pair[0].series;
  const Span shared = shared_stretch(pair);
  for (size_t row = 0; row < rows.rows(); ++row) {
    const double u = pair[0].at(row);
    const double f = pair[1].at(row);
    if (known(u) || known(f)) ++skipped.counted.of;
    const bool complete = known(u) && known(f) && u >= 0 && f >= 0;
    if (!complete && (known(u) || known(f)) && within(shared, rows, row)) {
      skipped.skip(known(u) && u >= 0 ? u : NAN, known(f) && f >= 0 ? f : 0);
    }
    if (complete) skipped.whole(u + f);
    if (!known(u) || !known(f)) continue;
    peak.take(rows, row, u, u + f, f >= 0);
  }
}

// The file system's mount point as collectd names its folder: df-root is "/",
// df-boot "/boot", df-var-log "/var/log".
std::string mount_point(const std::string& name) {
  if (name == "root") return "/";
  std::string out = "/" + name;
  std::replace(out.begin(), out.end(), '-', '/');
  return out;
}

// The least-squares slope of the column's known values over time, per second; 0
// with fewer than two.
double slope_of(const Column& c) {
  double n = 0, st = 0, sv = 0, stt = 0, stv = 0;
  const Series& s = *c.series;
  for (size_t row = 0; row < s.rows(); ++row) {
    const double v = c.at(row);
    if (!known(v)) continue;
    const double t = static_cast<double>(s.time_of(row) - s.start);
    n += 1;
    st += t;
    sv += v;
    stt += t * t;
    stv += t * v;
  }
  const double denominator = n * stt - st * st;
  if (n < 2 || denominator <= 0) return 0;
  const double slope = (n * stv - st * sv) / denominator;
  return std::isfinite(slope) ? slope : 0;
}

// A maximum the kernel reports for "no limit": at or near 2^63 or 2^64.
bool unlimited(double maximum) { return maximum >= 0x1p62; }

// One check of a count against its maximum: its files and how its item is worded.
struct MaximumCheck {
  const std::string& used_file;
  const std::string& max_file;
  const char* subject;
  const char* unit;
  int warning;
  int critical;
  SectionId section;
};

// The columns (used, maximum) of `check`, aligned and within bounds; empty
// (its item added) when they cannot be judged.
std::vector<Column> read_against_maximum(CheckRun& run, const MaximumCheck& check) {
  std::vector<Column> pair = {column_of(run, check.used_file, "MAX", "value"),
                              column_of(run, check.max_file, "MAX", "value")};
  if (!pair[0] || !pair[1]) {
    run.add_unreadable(check.subject, check.section);
    return {};
  }
  if (const std::string why = run.align(pair); !why.empty()) {
    run.add(Level::NoData, check.subject, why, check.section);
    return {};
  }
  // A count past 2⁵³ or below zero, or a maximum past the kernel's 2⁶³, is no reading.
  if (const auto bad = value_outside(pair[0], 0, kCountBound)) {
    add_impossible(run, check.subject, check.used_file, *bad, check.section);
    return {};
  }
  if (const auto bad = value_outside(pair[1], -INFINITY, kSizeBound)) {
    add_impossible(run, check.subject, check.max_file, *bad, check.section);
    return {};
  }
  return pair;
}

// The peak of used / maximum over the rows of `pair` (used, maximum), the rows
// left out of it, and the highest count where the maximum means no limit.
void used_against_maximum(const std::vector<Column>& pair, SharePeak& peak, SkippedRows& skipped,
                          Peak& highest) {
  const Column& used = pair[0];
  const Column& limit = pair[1];
  const Series& rows = *used.series;
  const Span shared = shared_stretch(pair);
  highest = {0, rows.rows()};
  for (size_t row = 0; row < rows.rows(); ++row) {
    const double u = used.at(row);
    const double m = limit.at(row);
    if (known(u) || known(m)) ++skipped.counted.of;
    const bool complete = known(u) && known(m) && u >= 0;
    if (!complete && (known(u) || known(m)) && within(shared, rows, row)) {
      // An unknown maximum at its least known value, an unknown count at the maximum.
      skipped.skip(known(u) && u >= 0 ? u : NAN, 0);
    }
    if (!known(u) || !known(m)) continue;
    if (!unlimited(m)) skipped.whole(m);
    if (unlimited(m) && u >= 0) {
      extend(peak.span, rows, row);
      if (highest.row == rows.rows() || u > highest.value) highest = {u, row};
      continue;
    }
    peak.take(rows, row, u, m, true);
  }
}

// The item of `check` once its peak is taken.
void word_against_maximum(CheckRun& run, const MaximumCheck& check, const Series& rows,
                          const SharePeak& peak, SkippedRows& skipped, const Peak& highest) {
  const char* subject = check.subject;
  const char* unit = check.unit;
  if (highest.row < rows.rows() && !peak.found) {
    const std::vector<Column> mean = averages(run, {check.used_file});
    run.add(Level::Normal, subject,
            std::string("最高 ") + count_text(highest.value) + " " + unit + "（" +
                time_text(rows.time_of(highest.row)) + "），内核不设上限",
            check.section,
            with_mean({highest.value, NAN, INFINITY, unit, rows.time_of(highest.row)},
                      mean.empty() ? NAN : mean_of(mean.front())),
            peak.span);
    return;
  }
  if (peak.known_rows == 0) {
    run.add_no_data(subject, check.used_file, check.section);
    return;
  }
  if (!peak.found) {
    run.add_bad_values(subject, bad_share_reason("上限"), check.section);
    return;
  }
  const double mean = mean_share(
      averages(run, {check.used_file, check.max_file}),
      [](const std::vector<double>& v) { return unlimited(v[1]) ? NAN : percent_of(v[0], v[1]); });
  const int warning = check.warning;
  const int critical = check.critical;
  const Level level = level_of(peak.share * 100, warning, critical);
  const time_t at = rows.time_of(peak.row);
  run.add(level, subject,
          std::string("最高 ") + count_text(peak.part) + " " + unit + "，占上限 " +
              count_text(peak.whole) + " 的 " + percent_text(peak.share) + "（" + time_text(at) +
              "）" + limits_text(level, percent_limit(warning), percent_limit(critical)),
          check.section, with_mean(percent_figure(peak.share, warning, critical, at), mean),
          peak.span);
  run.note_skipped(skipped.result(warning));
}

// A peak of `used` against the `limit` column, as entries or handles: the shared
// shape of the connection tracking and file handle checks.
void check_against_maximum(CheckRun& run, const std::string& used_file, const std::string& max_file,
                           const char* subject, const char* unit, int warning, int critical,
                           SectionId section) {
  if (!run.has_file(used_file) || !run.has_file(max_file)) return;
  const MaximumCheck check{used_file, max_file, subject, unit, warning, critical, section};
  const std::vector<Column> pair = read_against_maximum(run, check);
  if (!pair.empty()) {
    SharePeak peak;
    SkippedRows skipped;
    Peak highest;
    used_against_maximum(pair, peak, skipped, highest);
    word_against_maximum(run, check, *pair[0].series, peak, skipped, highest);
  }
  run.mark_resource("");
}

// The processor folders that hold a known value of cpu-idle in the period.
size_t processors_with_data(CheckRun& run) {
  size_t count = 0;
  for (const std::string& cpu : processor_folders(run)) {
    const std::string idle = cpu + "/cpu-idle.rrd";
    if (!run.has_file(idle)) continue;
    const Series* s = run.series(idle, "AVERAGE");
    if (s == nullptr || s->names.empty()) continue;
    if (!all_unknown(Column{s, 0})) ++count;
  }
  return count;
}

// The trend clause of a file system's item ("；按 … 后写满（警告线 N 天）")
// when its growth fills it within the warning line, raising `level` to 警告;
// "" when it does not or the records are too short to tell.
std::string fill_trend_text(CheckRun& run, const std::string& used_file, const Column& free,
                            Level& level) {
  const Thresholds& t = run.limits();
  // The trend rests on at least six hours of records and a quarter of the period.
  const Column average = column_of(run, used_file, "AVERAGE", "value");
  const Span trend_span = average ? span_of(average) : Span{};
  if (trend_span.empty() ||
      trend_span.to - trend_span.from < trend_needed(run.input().end - run.input().start)) {
    return "";
  }
  const double days = days_until_full(last_known(free), slope_of(average));
  if (!(days < t.df_full_days)) return "";
  if (level == Level::Normal) level = Level::Warning;
  const std::string when = days < 1 ? "约 " + number_text(std::max(days * 24, 0.1), 1) + " 小时"
                                    : "约 " + number_text(days, 0) + " 天";
  return "；按 " + span_text(trend_span.from, trend_span.to) + " 的增长速度，" + when +
         "后写满（警告线 " + std::to_string(t.df_full_days) + " 天）";
}

// One file system as its item names it: its folder's name, its files, its subject.
struct FileSystem {
  std::string name;
  std::string used_file;
  std::string free_file;
  std::string subject;
};

// The item of file system `fs` whose peak share was found in `pair` (used, free).
void word_file_system(CheckRun& run, const FileSystem& fs, const std::vector<Column>& pair,
                      const SharePeak& peak, SkippedRows& skipped) {
  const Thresholds& t = run.limits();
  Level level = level_of(peak.share * 100, t.df_warning_percent, t.df_critical_percent);
  const time_t at = pair[0].series->time_of(peak.row);
  std::string text = "最高使用率 " + percent_text(peak.share) + "（" + time_text(at) + "）";
  const std::string trend = fill_trend_text(run, fs.used_file, pair[1], level);
  text +=
      limits_text(level == Level::Warning && peak.share * 100 < t.df_warning_percent ? Level::Normal
                                                                                     : level,
                  percent_limit(t.df_warning_percent), percent_limit(t.df_critical_percent)) +
      trend;
  const double mean =
      mean_share(averages(run, {fs.used_file, fs.free_file}), [](const std::vector<double>& v) {
        return v[1] < 0 ? double{NAN} : percent_of(v[0], v[0] + v[1]);
      });
  run.add(
      level, fs.subject, text, SectionId::FileSystem,
      with_mean(percent_figure(peak.share, t.df_warning_percent, t.df_critical_percent, at), mean),
      peak.span);
  run.note_skipped(skipped.result(t.df_warning_percent));
}

// The columns (used, free) of `fs`, aligned and within bounds; empty (its item
// added) when they cannot be judged.
std::vector<Column> read_file_system(CheckRun& run, const FileSystem& fs) {
  std::vector<Column> pair = {column_of(run, fs.used_file, "MAX", "value"),
                              column_of(run, fs.free_file, "MIN", "value")};
  if (!pair[0] || !pair[1]) {
    run.add_unreadable(fs.subject, SectionId::FileSystem);
    return {};
  }
  if (const std::string why = run.align(pair); !why.empty()) {
    run.add(Level::NoData, fs.subject, why, SectionId::FileSystem);
    return {};
  }
  const auto too_large = value_outside(pair[0], -INFINITY, kSizeBound);
  const auto free_too_large = value_outside(pair[1], -INFINITY, kSizeBound);
  if (too_large || free_too_large) {
    add_impossible(run, fs.subject, too_large ? fs.used_file : fs.free_file,
                   too_large ? *too_large : *free_too_large, SectionId::FileSystem);
    return {};
  }
  return pair;
}

// The item of one df- folder: its files read, the peak share taken, then worded.
void judge_file_system(CheckRun& run, const std::string& folder) {
  FileSystem fs{folder.substr(3), folder + "/df_complex-used.rrd", folder + "/df_complex-free.rrd",
                ""};
  if (!run.has_file(fs.used_file) || !run.has_file(fs.free_file)) return;
  const std::span<const char* const> drawn_files = graph_section(SectionId::FileSystem).files;
  const bool drawn =
      std::any_of(drawn_files.begin(), drawn_files.end(),
                  [&](const char* drawn_file) { return fs.used_file == drawn_file; });
  fs.subject = "文件系统 " + shown_name(mount_point(fs.name));
  const std::vector<Column> pair = read_file_system(run, fs);
  if (!pair.empty()) {
    SharePeak peak;
    SkippedRows skipped;
    used_share_peak(pair, peak, skipped);
    if (peak.known_rows == 0) {
      run.add_no_data(fs.subject, fs.used_file, SectionId::FileSystem);
    } else if (!peak.found) {
      run.add_bad_values(fs.subject, bad_share_reason("容量（已用加可用）"), SectionId::FileSystem);
    } else {
      word_file_system(run, fs, pair, peak, skipped);
    }
  }
  run.mark_resource(fs.name, drawn);
}

// The processors the section draws (this machine's online ones, or another
// host's folders with data) whose folder holds their files.
std::vector<std::string> drawn_processors(CheckRun& run) {
  std::vector<std::string> cpus;
  for (const std::string& folder :
       selected_folders(graph_section(SectionId::Cpu), run.input().data_folder, run.input().live)) {
    if (!run.files(folder, "cpu-").empty()) cpus.push_back(folder);
  }
  return cpus;
}

// The 其他处理器 item: the processor folders the section does not draw.
void note_other_processors(CheckRun& run, const std::vector<std::string>& cpus) {
  std::vector<std::string> others;
  for (const std::string& folder : processor_folders(run)) {
    if (std::find(cpus.begin(), cpus.end(), folder) == cpus.end()) {
      others.push_back(shown_name(folder.substr(4)));
    }
  }
  if (others.empty()) return;
  std::string names;
  for (const std::string& name : others) names += (names.empty() ? "" : "、") + name;
  run.add(Level::NoData, "其他处理器",
          "数据中有处理器 " + names + " 的记录，但本机没有这些处理器，图中未绘制，也未评判",
          SectionId::Cpu);
}

// The busy and all jiffies of the drawn processors, over the period and per row.
struct BusyTally {
  double busy_all = 0, total_all = 0;
  std::map<time_t, BusySum> by_row;  // by the row's end
  time_t row_seconds = 0;
  Span span;
  bool any_known = false;
  CheckRun::Skipped skipped;  // judged on the period's mean: no row decides alone
};

// The rows of one processor's states (`columns`, `idle` marking the resting
// ones) added to `tally`.
void tally_rows(const std::vector<Column>& columns, const std::vector<bool>& idle,
                BusyTally& tally) {
  const Series& rows = *columns.front().series;
  const Span shared = shared_stretch(columns);
  tally.row_seconds = std::max(tally.row_seconds, rows.step);
  for (size_t row = 0; row < rows.rows(); ++row) {
    double total = 0, resting = 0;
    bool complete = true, any = false;
    for (size_t i = 0; i < columns.size(); ++i) {
      const double v = columns[i].at(row);
      if (known(v)) any = true;
      if (!known(v) || v < 0) {
        complete = false;
        continue;
      }
      total += v;
      if (idle[i]) resting += v;
    }
    if (any) ++tally.skipped.of;
    if (!complete && any && within(shared, rows, row)) ++tally.skipped.rows;
    if (!complete) continue;
    tally.any_known = true;
    if (!std::isfinite(total) || total <= 0) continue;
    extend(tally.span, rows, row);
    tally.busy_all += total - resting;
    tally.total_all += total;
    BusySum& sum = tally.by_row[rows.time_of(row)];
    sum.busy += total - resting;
    sum.total += total;
    ++sum.processors;
  }
}

// Processor `cpu`'s states read and added to `tally`; false (its item added)
// when they cannot be read or do not share their rows.
bool tally_processor(CheckRun& run, const std::string& cpu, BusyTally& tally) {
  // Every state the processor has, on the same rows, or no share at all.
  std::vector<Column> columns;
  std::vector<bool> idle;
  for (const std::string& state : run.files(cpu, "cpu-")) {
    const Column c = column_of(run, cpu + "/" + state, "AVERAGE", "value");
    if (!c) {
      run.add_unreadable("CPU", SectionId::Cpu);
      return false;
    }
    columns.push_back(c);
    idle.push_back(state == "cpu-idle.rrd" || state == "cpu-wait.rrd");
  }
  if (const std::string why = run.align(columns); !why.empty()) {
    run.add(Level::NoData, "CPU", "处理器 " + shown_name(cpu.substr(4)) + " 的各状态：" + why,
            SectionId::Cpu);
    return false;
  }
  tally_rows(columns, idle, tally);
  return true;
}

// The CPU item of `processors` drawn processors once their rows are tallied.
void word_processors(CheckRun& run, const BusyTally& tally, size_t processors) {
  const auto busiest = busiest_row(tally.by_row, processors);
  if (!busiest || !std::isfinite(tally.total_all) || tally.total_all <= 0) {
    run.add_bad_values("CPU", "各状态之和为 0 或超出范围", SectionId::Cpu);
    return;
  }
  const time_t busiest_at = busiest->first;
  const time_t row_seconds = tally.row_seconds;
  const double share = tally.busy_all / tally.total_all;
  const double peak = busiest->second;
  const Thresholds& t = run.limits();
  const Level level = level_of(share * 100, t.cpu_warning_percent, t.cpu_critical_percent);
  // Judged on the period's mean; the table's peak is the busiest row's mean share.
  Figure figure =
      percent_figure(share, t.cpu_warning_percent, t.cpu_critical_percent, 0, "平均使用率");
  figure.average = share * 100;
  figure.peak = peak * 100;
  figure.peak_at = busiest_at;
  figure.peak_row_seconds = row_seconds;
  run.add(level, "CPU",
          "平均使用率 " + percent_text(share) + "（" + std::to_string(processors) +
              " 个处理器），最忙时 " + percent_text(peak) + "（" + time_text(busiest_at) +
              " 止的 " + row_length_text(row_seconds) + "内的平均）；按本期平均使用率评判" +
              limits_text(level, percent_limit(t.cpu_warning_percent),
                          percent_limit(t.cpu_critical_percent)),
          SectionId::Cpu, figure, tally.span);
  run.note_skipped(tally.skipped);
}

// The memory parts collectd records (used first), aligned and within bounds,
// their files in `files`; empty (the item added) when they cannot be judged.
std::vector<Column> read_memory(CheckRun& run, std::vector<std::string>& files) {
  static const char* const kParts[] = {"used",     "free",      "cached",
                                       "buffered", "slab_recl", "slab_unrecl"};
  // Every part present, on the same rows, or no share at all.
  std::vector<Column> parts;
  for (const char* part : kParts) {
    const std::string file = std::string("memory/memory-") + part + ".rrd";
    if (!run.has_file(file)) continue;
    files.push_back(file);
    const Column c = column_of(run, file, "MAX", "value");
    if (!c) {
      run.add_unreadable("内存", SectionId::Memory);
      return {};
    }
    parts.push_back(c);
  }
  if (const std::string why = run.align(parts); !why.empty()) {
    run.add(Level::NoData, "内存", why, SectionId::Memory);
    return {};
  }
  // A size past 2⁶³ bytes is no reading.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (const auto bad = value_outside(parts[i], -INFINITY, kSizeBound)) {
      add_impossible(run, "内存", files[i], *bad, SectionId::Memory);
      return {};
    }
  }
  return parts;
}

// The peak of used / (the sum of the parts) over the rows of `parts`, and the
// rows left out of it.
void memory_share_peak(const std::vector<Column>& parts, SharePeak& peak, SkippedRows& skipped) {
  const Series& rows = *parts.front().series;
  const Span shared = shared_stretch(parts);
  for (size_t row = 0; row < rows.rows(); ++row) {
    double whole = 0, others = 0;
    bool complete = true, valid = true, any = false;
    for (size_t i = 0; i < parts.size(); ++i) {
      const double v = parts[i].at(row);
      if (!known(v)) complete = false;
      if (known(v)) any = true;
      if (v < 0) valid = false;
      if (i > 0 && known(v) && v >= 0) others += v;
      whole += v;
    }
    if (any) ++skipped.counted.of;
    if ((!complete || !valid) && any && within(shared, rows, row)) {
      const double used = parts.front().at(row);
      skipped.skip(known(used) && used >= 0 ? used : NAN, others);
    }
    if (complete && valid) skipped.whole(whole);
    if (complete) peak.take(rows, row, parts.front().at(row), whole, valid);
  }
}

// The 内存 item once its peak share is found.
void word_memory(CheckRun& run, const std::vector<std::string>& files, const Series& rows,
                 const SharePeak& peak, SkippedRows& skipped) {
  const double mean = mean_share(averages(run, files), [](const std::vector<double>& v) {
    double whole = 0;
    for (double part : v) {
      if (part < 0) return double{NAN};
      whole += part;
    }
    return percent_of(v.front(), whole);
  });
  const Thresholds& t = run.limits();
  const Level level =
      level_of(peak.share * 100, t.memory_warning_percent, t.memory_critical_percent);
  const time_t at = rows.time_of(peak.row);
  run.add(
      level, "内存",
      "最高使用率 " + percent_text(peak.share) + "（" + time_text(at) + "）" +
          limits_text(level, percent_limit(t.memory_warning_percent),
                      percent_limit(t.memory_critical_percent)),
      SectionId::Memory,
      with_mean(percent_figure(peak.share, t.memory_warning_percent, t.memory_critical_percent, at),
                mean),
      peak.span);
  run.note_skipped(skipped.result(t.memory_warning_percent));
}

}  // namespace

void check_processors(CheckRun& run) {
  const std::vector<std::string> cpus = drawn_processors(run);
  note_other_processors(run, cpus);
  if (cpus.empty()) return;
  BusyTally tally;
  for (const std::string& cpu : cpus) {
    if (!tally_processor(run, cpu, tally)) {
      run.mark_resource("");
      return;
    }
  }
  if (!tally.any_known) {
    run.add_no_data("CPU", cpus.front() + "/cpu-idle.rrd", SectionId::Cpu);
  } else {
    word_processors(run, tally, cpus.size());
  }
  run.mark_resource("");
}

void check_temperatures(CheckRun& run) {
  const std::string file = "sensors-coretemp-isa-0000/temperature-temp1.rrd";
  if (!run.has_file(file)) return;
  const std::string subject = "CPU温度 temp1";
  const Column c = column_of(run, file, "MAX", "value");
  if (!c) {
    run.add_unreadable(subject, SectionId::Temperature);
    run.mark_resource("");
    return;
  }
  const Peak peak = peak_of(*c.series, c.index);
  if (peak.row == c.series->rows()) {
    run.add_no_data(subject, file, SectionId::Temperature);
    run.mark_resource("");
    return;
  }
  if (const auto bad = value_outside(c, kLowestCelsius, kHighestCelsius)) {
    add_impossible(run, subject, file, *bad, SectionId::Temperature);
    run.mark_resource("");
    return;
  }
  const std::vector<Column> mean = averages(run, {file});
  const Thresholds& t = run.limits();
  const Level level =
      level_of(peak.value, t.temperature_warning_celsius, t.temperature_critical_celsius);
  const time_t at = c.series->time_of(peak.row);
  run.add(level, subject,
          "最高 " + number_text(peak.value) + "°C（" + time_text(at) + "）" +
              limits_text(level, std::to_string(t.temperature_warning_celsius) + "°C",
                          std::to_string(t.temperature_critical_celsius) + "°C"),
          SectionId::Temperature,
          with_mean({peak.value, static_cast<double>(t.temperature_warning_celsius),
                     static_cast<double>(t.temperature_critical_celsius), "°C", at, "峰值"},
                    mean.empty() ? NAN : mean_of(mean.front())),
          span_of(c));
  run.mark_resource("");
}

void check_load(CheckRun& run) {
  const std::string file = "load/load.rrd";
  if (!run.has_file(file)) return;
  const Column c = column_of(run, file, "MAX", "midterm");
  if (!c) {
    run.add_unreadable("系统负载", SectionId::Load);
    run.mark_resource("");
    return;
  }
  const Peak peak = peak_of(*c.series, c.index);
  if (peak.row == c.series->rows()) {
    run.add_no_data("系统负载", file, SectionId::Load);
    run.mark_resource("");
    return;
  }
  const size_t processors = processors_with_data(run);
  if (processors == 0) {
    if (run.has_unreadable()) {
      run.add_unreadable("系统负载", SectionId::Load);
    } else {
      run.add(Level::NoData, "系统负载", "本期没有处理器（cpu-N）的记录，无法换算每处理器负载",
              SectionId::Load);
    }
    run.mark_resource("");
    return;
  }
  if (peak.value < 0) {
    run.add_bad_values("系统负载", "负载为负值", SectionId::Load);
    run.mark_resource("");
    return;
  }
  const std::vector<Column> mean = averages(run, {file}, "midterm");
  const double per = peak.value / static_cast<double>(processors);
  const Thresholds& t = run.limits();
  const Level level = level_of(per * 100, t.load_warning_percent, t.load_critical_percent);
  const time_t at = c.series->time_of(peak.row);
  run.add(level, "系统负载",
          "5分钟平均负载最高 " + number_text(peak.value, 2) + "（" + time_text(at) + "），" +
              std::to_string(processors) + " 个处理器，每处理器 " + number_text(per, 2) +
              limits_text(level, "每处理器 " + number_text(t.load_warning_percent / 100.0, 2),
                          "每处理器 " + number_text(t.load_critical_percent / 100.0, 2)),
          SectionId::Load,
          with_mean({per, t.load_warning_percent / 100.0, t.load_critical_percent / 100.0, "", at,
                     "每处理器峰值"},
                    mean.empty() ? NAN : mean_of(mean.front()) / static_cast<double>(processors)),
          span_of(c));
  run.mark_resource("");
}

void check_memory(CheckRun& run) {
  const std::string used_file = "memory/memory-used.rrd";
  if (!run.has_file(used_file)) return;
  std::vector<std::string> files;
  const std::vector<Column> parts = read_memory(run, files);
  if (!parts.empty()) {
    SharePeak peak;
    SkippedRows skipped;
    memory_share_peak(parts, peak, skipped);
    if (peak.known_rows == 0) {
      run.add_no_data("内存", used_file, SectionId::Memory);
    } else if (!peak.found) {
      run.add_bad_values("内存", bad_share_reason("内存总量"), SectionId::Memory);
    } else {
      word_memory(run, files, *parts.front().series, peak, skipped);
    }
  }
  run.mark_resource("");
}

void check_file_systems(CheckRun& run) {
  // Every file system collectd records, in name order: the section draws only
  // those its table names (df-boot, df-root).
  for (const std::string& folder : run.folders("df-")) judge_file_system(run, folder);
}

void check_conntrack(CheckRun& run) {
  const Thresholds& t = run.limits();
  check_against_maximum(run, "conntrack/conntrack.rrd", "conntrack/conntrack-max.rrd", "连接跟踪",
                        "条", t.conntrack_warning_percent, t.conntrack_critical_percent,
                        SectionId::Conntrack);
}

void check_file_handles(CheckRun& run) {
  const Thresholds& t = run.limits();
  check_against_maximum(run, "fhcount/file_handles-used.rrd", "fhcount/file_handles-max.rrd",
                        "文件句柄", "个", t.file_handles_warning_percent,
                        t.file_handles_critical_percent, SectionId::FileHandles);
}

}  // namespace kelmotra
