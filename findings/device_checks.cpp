// The checks of devices: SMART disks and network interfaces.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "findings/check_rules.h"
#include "findings/checks.h"
#include "findings/figure_text.h"
#include "findings/value_bounds.h"
#include "graphs/graph_sections.h"

namespace kelmotra {
namespace {

// The SATA attributes whose raw (pretty) value counts bad sectors.
constexpr const char* kSectorAttributes[] = {
    "smart_attribute-reallocated-sector-count.rrd",
    "smart_attribute-current-pending-sector.rrd",
    "smart_attribute-offline-uncorrectable.rrd",
};

// What one disk's files said, most urgent level and the phrases explaining it.
struct DiskVerdict {
  Level level = Level::Normal;
  std::vector<std::string> problems;
  std::string temperature;  // "最高温度 38°C", for the normal text
  bool any_data = false;
  Span span;  // of every known value judged
  // The drive's temperature for the resource table: its mean, its peak and
  // when, the warning line; NaN when the disk reports none.
  Figure temperature_figure;
  // What the peak cell shows when an attribute decided ("扇区计数 … 0 → 8"); "" when none did.
  std::string decided;
  // Why the values cannot be judged ("{file} 中有 1e+300"); "" when they can.
  std::string impossible;

  void raise(Level to, std::string why) {
    // The minimum keeps the worst level so far, as more urgent levels compare lower. A Warning
    // raised after a Critical adds its phrase without softening the verdict.
    level = std::min(level, to);
    problems.push_back(std::move(why));
  }
};

// `span` grown to hold `more`.
void extend_span(Span& span, const Span& more) {
  // An empty span on either side is kept out of the min and max below, so its bounds cannot
  // stretch the result.
  if (more.empty()) return;
  if (span.empty()) {
    span = more;
    return;
  }
  span.from = std::min(span.from, more.from);
  span.to = std::max(span.to, more.to);
}

// The attribute's name as libatasmart gives it: "reallocated-sector-count".
std::string attribute_name(const std::string& file) {
  const std::string prefix = "smart_attribute-";
  // The names come from run.files(), which guarantees both the prefix and the ending; the 4 is the
  // length of ".rrd". For "smart_attribute-reallocated-sector-count.rrd" that leaves 44 - 16 - 4 =
  // 24 characters from position 16.
  return file.substr(prefix.size(), file.size() - prefix.size() - 4);
}

// A counter that must stay zero (of `relative`): above zero 警告, grown within
// the period 严重; below zero or past 2⁵³ no reading.
void judge_counter(DiskVerdict& verdict, const Column& c, const std::string& what,
                   const std::string& relative) {
  if (const auto bad = value_outside(c, 0, kCountBound)) {
    verdict.any_data = true;
    if (verdict.impossible.empty()) verdict.impossible = impossible_reason(relative, *bad);
    return;
  }
  // Compared as the text shows them: a growth too small to show is none.
  const double first = std::round(first_known(c));
  const double last = std::round(last_known(c));
  if (!known(last)) return;
  verdict.any_data = true;
  const Span span = span_of(c);
  extend_span(verdict.span, span);
  if (last > first) {
    if (verdict.level != Level::Critical) {
      verdict.decided = what + count_text(first) + " → " + count_text(last);
    }
    verdict.raise(Level::Critical, what + "本期由 " + count_text(first) + " 增至 " +
                                       count_text(last) + "（本期有增长即为严重）");
  } else if (last > 0) {
    if (verdict.level == Level::Normal) verdict.decided = what + count_text(last);
    verdict.raise(Level::Warning, what + "为 " + count_text(last) + "（大于 0 即为警告）");
  }
}

// The drive temperature's peak against its limit.
void judge_temperature(CheckRun& run, DiskVerdict& verdict, const std::string& file) {
  if (!run.has_file(file)) return;
  const Column c = column_of(run, file, "MAX", "value");
  if (!c) return;
  const Peak peak = peak_of(*c.series, c.index);
  if (peak.row == c.series->rows()) return;
  verdict.any_data = true;
  if (const auto bad = value_outside(c, kLowestCelsius, kHighestCelsius)) {
    if (verdict.impossible.empty()) verdict.impossible = impossible_reason(file, *bad);
    return;
  }
  extend_span(verdict.span, span_of(c));
  const int limit = run.limits().disk_temperature_warning_celsius;
  const Column mean = column_of(run, file, "AVERAGE", "value");
  Figure& shown = verdict.temperature_figure;
  shown.warning = limit;
  shown.unit = "°C";
  shown.average = mean ? mean_of(mean) : NAN;
  shown.peak = peak.value;
  shown.peak_at = c.series->time_of(peak.row);
  const std::string text = "最高温度 " + number_text(peak.value) + "°C";
  if (peak.value >= limit) {
    verdict.raise(Level::Warning, text + "（" + time_text(c.series->time_of(peak.row)) +
                                      "），警告线 " + std::to_string(limit) + "°C");
  } else {
    verdict.temperature = text + "（警告线 " + std::to_string(limit) + "°C）";
  }
}

void judge_sata(CheckRun& run, DiskVerdict& verdict, const std::string& folder) {
  for (const std::string& file : run.files(folder, "smart_attribute-")) {
    const std::string relative = folder + "/" + file;
    const Series* s = run.series(relative, "MIN");
    if (s == nullptr) continue;
    const size_t current = run.column(*s, relative, "current");
    const size_t threshold = run.column(*s, relative, "threshold");
    const size_t pretty = run.column(*s, relative, "pretty");
    if (current == s->names.size() || threshold == s->names.size() || pretty == s->names.size()) {
      continue;
    }
    const Column cur{s, current};
    const Column thr{s, threshold};
    const double limit = last_known(thr);
    const Peak lowest = [&] {
      Peak p{0, s->rows()};
      for (size_t row = 0; row < s->rows(); ++row) {
        if (known(cur.at(row)) && (p.row == s->rows() || cur.at(row) < p.value))
          p = {cur.at(row), row};
      }
      return p;
    }();
    if (lowest.row == s->rows()) continue;
    verdict.any_data = true;
    extend_span(verdict.span, span_of(cur));
    const std::string name = shown_name(attribute_name(file));
    if (known(limit) && limit > 0 && lowest.value <= limit) {
      if (verdict.level != Level::Critical) {
        verdict.decided = "属性 " + name + " " + number_text(lowest.value, 0) + " ≤ 阈值 " +
                          number_text(limit, 0);
      }
      verdict.raise(Level::Critical, "属性 " + name + " 当前值 " + number_text(lowest.value, 0) +
                                         " 已到阈值 " + number_text(limit, 0) + "（" +
                                         time_text(s->time_of(lowest.row)) + "）");
    }
    if (std::find(std::begin(kSectorAttributes), std::end(kSectorAttributes), file) !=
        std::end(kSectorAttributes)) {
      judge_counter(verdict, Column{s, pretty}, "扇区计数 " + name + " ", relative);
    }
  }
  judge_temperature(run, verdict, folder + "/smart_temperature.rrd");
}

// The NVMe critical warning bits of `file`: any bit set is 严重. False when
// the file holds impossible values (the disk is not judged further).
bool judge_nvme_warning(CheckRun& run, DiskVerdict& verdict, const std::string& file) {
  if (!run.has_file(file)) return true;
  const Column c = column_of(run, file, "MAX", "value");
  if (!c) return true;
  // One byte of bits.
  if (const auto bad = value_outside(c, 0, 255)) {
    verdict.any_data = true;
    verdict.impossible = impossible_reason(file, *bad);
    return false;
  }
  const Peak peak = peak_of(*c.series, c.index);
  if (peak.row >= c.series->rows()) return true;
  verdict.any_data = true;
  if (peak.value > 0) {
    if (verdict.level != Level::Critical) {
      verdict.decided = "严重警告位 " + number_text(peak.value, 0);
    }
    verdict.raise(Level::Critical, "严重警告位为 " + number_text(peak.value, 0) + "（" +
                                       time_text(c.series->time_of(peak.row)) + "）");
  }
  return true;
}

// The lowest known value of `c`; NaN when none is known.
double lowest_known(const Column& c) {
  double low = NAN;
  for (size_t row = 0; row < c.series->rows(); ++row) {
    if (known(c.at(row)) && !(c.at(row) >= low)) low = c.at(row);
  }
  return low;
}

// The available spare of an NVMe disk against its threshold: reached is 严重.
// False when either file holds impossible values (the disk is not judged further).
bool judge_nvme_spare(CheckRun& run, DiskVerdict& verdict, const std::string& folder) {
  const std::string spare_file = folder + "/nvme_avail_spare.rrd";
  const std::string spare_limit_file = folder + "/nvme_avail_spare_thresh.rrd";
  if (!run.has_file(spare_file) || !run.has_file(spare_limit_file)) return true;
  const Column spare = column_of(run, spare_file, "MIN", "value");
  const Column limit = column_of(run, spare_limit_file, "MAX", "value");
  if (!spare || !limit) return true;
  // Percentages.
  for (const auto& [column, file] : {std::pair{spare, spare_file}, {limit, spare_limit_file}}) {
    if (const auto bad = value_outside(column, 0, 100)) {
      verdict.any_data = true;
      if (verdict.impossible.empty()) verdict.impossible = impossible_reason(file, *bad);
      return false;
    }
  }
  const double lowest = lowest_known(spare);
  const double threshold = last_known(limit);
  if (known(lowest)) verdict.any_data = true;
  if (spare_at_threshold(lowest, threshold)) {
    if (verdict.level != Level::Critical) {
      verdict.decided =
          "可用备用空间 " + number_text(lowest, 0) + "% ≤ 阈值 " + number_text(threshold, 0) + "%";
    }
    verdict.raise(Level::Critical, "可用备用空间 " + number_text(lowest, 0) + "% 已到阈值 " +
                                       number_text(threshold, 0) + "%");
  }
  return true;
}

// What collectd's smart plugin writes for an NVMe disk: the critical warning
// bits, media errors, the available spare and its threshold, the temperature.
void judge_nvme(CheckRun& run, DiskVerdict& verdict, const std::string& folder) {
  if (!judge_nvme_warning(run, verdict, folder + "/nvme_critical_warning.rrd")) return;
  const std::string errors_file = folder + "/nvme_media_errors.rrd";
  if (run.has_file(errors_file)) {
    if (const Column c = column_of(run, errors_file, "MIN", "value")) {
      judge_counter(verdict, c, "介质错误 ", errors_file);
    }
  }
  if (!judge_nvme_spare(run, verdict, folder)) return;
  judge_temperature(run, verdict, folder + "/nvme_temperature.rrd");
}

// The totals of one interface file over the period: rate times step, rx and
// tx. `ok` false when the file cannot be read (one warning noted); `span` grows
// to hold the rows with known values.
double total_of(CheckRun& run, const std::string& relative, bool& ok, Span& span) {
  // A mean rate times the step gives back the count, hence AVERAGE: 0.5 per second over a
  // 300-second row adds 150.
  const Series* s = run.series(relative, "AVERAGE");
  if (s == nullptr) {
    // The flag is cleared here but never set, so a caller can pass one flag through several calls
    // and test it once at the end.
    ok = false;
    return 0;
  }
  double total = 0;
  for (const char* source : {"rx", "tx"}) {
    const size_t column = run.column(*s, relative, source);
    if (column == s->names.size()) {
      ok = false;
      return 0;
    }
    for (size_t row = 0; row < s->rows(); ++row) {
      const double v = s->at(row, column);
      if (!known(v)) continue;
      // Placed before the sign test so that a row with a rate of zero still counts as recorded
      // time.
      extend(span, *s, row);
      if (v > 0) total += v * static_cast<double>(s->step);
    }
  }
  return total;
}

// "eth1、eth2": names as the findings show them, in natural order.
std::string name_list(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), natural_less);
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : "、") + shown_name(name);
  return out;
}

// The 其他网口 item: the interface folders the section does not draw.
void note_other_interfaces(CheckRun& run, const std::vector<std::string>& drawn) {
  std::vector<std::string> others;
  for (const std::string& folder : run.folders("interface-")) {
    if (std::find(drawn.begin(), drawn.end(), folder) == drawn.end()) {
      others.push_back(folder.substr(10));
    }
  }
  if (!others.empty()) {
    run.add(Level::NoData, "其他网口",
            "数据中有网口 " + name_list(others) +
                " 的记录，但本机没有这些网口（或它们没有地址），图中未绘制，也未评判",
            SectionId::Interface);
  }
}

// The item of one interface whose totals were read: its errors and drops
// against the packets, or why they cannot be judged.
void word_interface(CheckRun& run, const std::string& subject, double packets, double errors,
                    double dropped, const Span& span) {
  const int limit_ppm = run.limits().interface_error_ppm;
  const double limit = limit_ppm / 1e6;
  const ErrorShare decided = error_share(packets, errors, dropped);
  if (decided.what == ErrorShareCase::OutOfRange) {
    run.add_bad_values(subject, "收发包或错误的总数超出范围", SectionId::Interface);
    return;
  }
  const std::string counts =
      "错误 " + count_text(errors) + " 个、丢包 " + count_text(dropped) + " 个";
  if (decided.what == ErrorShareCase::ErrorsWithoutPackets) {
    run.add(Level::Warning, subject, counts + "，而收发包数为 0", SectionId::Interface, {}, span);
    return;
  }
  if (decided.what == ErrorShareCase::NoPackets) {
    Figure figure{NAN, static_cast<double>(limit_ppm), NAN, "ppm", 0, ""};
    figure.peak_text = "本期无收发包";
    run.add(Level::Normal, subject, "本期无收发包", SectionId::Interface, figure, span);
    return;
  }
  const double share = decided.share;
  const Level level = share >= limit ? Level::Warning : Level::Normal;
  // Shares and the limit in the same unit, so they compare at a glance.
  const bool in_ppm = shown_in_ppm(share, limit);
  const std::string shown_share = in_ppm ? ppm_text(share) : percent_text(share);
  const std::string shown_limit = in_ppm ? std::to_string(limit_ppm) + " ppm" : percent_text(limit);
  run.add(level, subject,
          counts + "，占收发包 " + count_text(packets) + " 个的 " + shown_share + "，警告线 " +
              shown_limit,
          SectionId::Interface,
          {share * 1e6, static_cast<double>(limit_ppm), NAN, "ppm", 0, "错误和丢包占比",
           share * 1e6, NAN, 0},
          span);
}

// The item of one drawn interface folder: its files read, then worded.
void judge_interface(CheckRun& run, const std::string& folder) {
  const std::string interface = folder.substr(10);
  const std::string subject = "网口 " + shown_name(interface);
  const std::string packets_file = folder + "/if_packets.rrd";
  if (!run.has_file(packets_file)) return;
  const Column received = column_of(run, packets_file, "AVERAGE", "rx");
  if (!received) {
    run.add_unreadable(subject, SectionId::Interface);
    run.mark_resource(interface);
    return;
  }
  if (all_unknown(received)) {
    run.add_no_data(subject, packets_file, SectionId::Interface);
    run.mark_resource(interface);
    return;
  }
  bool ok = true;
  Span span;
  const double packets = total_of(run, packets_file, ok, span);
  Span unused;
  const double errors = run.has_file(folder + "/if_errors.rrd")
                            ? total_of(run, folder + "/if_errors.rrd", ok, unused)
                            : 0;
  const double dropped = run.has_file(folder + "/if_dropped.rrd")
                             ? total_of(run, folder + "/if_dropped.rrd", ok, unused)
                             : 0;
  if (ok) {
    word_interface(run, subject, packets, errors, dropped, span);
  } else {
    run.add_unreadable(subject, SectionId::Interface);
  }
  run.mark_resource(interface);
}

}  // namespace

void check_smart(CheckRun& run) {
  // The disks the section draws, by its own rule.
  for (const std::string& folder : selected_folders(graph_section(SectionId::Smart),
                                                    run.input().data_folder, run.input().live)) {
    const std::string disk = smart_disk_name(folder);
    const bool nvme = smart_disk_is_nvme(disk);
    DiskVerdict verdict;
    run.take_unreadable();  // a failure of the disk before is told there
    if (nvme) {
      judge_nvme(run, verdict, folder);
    } else {
      judge_sata(run, verdict, folder);
    }
    const std::string subject = "磁盘 " + shown_name(disk);
    // A file that could not be read leaves the disk unjudged unless another shows a problem.
    if (run.has_unreadable() && verdict.problems.empty()) {
      run.add_unreadable(subject, SectionId::Smart);
      run.mark_resource(disk);
      continue;
    }
    if (const std::optional<std::string> unread = run.take_unreadable()) {
      verdict.problems.push_back(*unread);
    }
    if (!verdict.any_data) continue;
    if (!verdict.impossible.empty()) {
      run.add_bad_values(subject, verdict.impossible, SectionId::Smart);
      run.mark_resource(disk);
      continue;
    }
    std::string text;
    if (verdict.problems.empty()) {
      text = nvme ? "无严重警告，无介质错误" : "各属性均高于阈值，无坏扇区";
      if (!verdict.temperature.empty()) text += "，" + verdict.temperature;
    } else {
      for (const std::string& problem : verdict.problems)
        text += (text.empty() ? "" : "；") + problem;
    }
    // The row's figures are the temperature's, unless an attribute decided.
    Figure figure = verdict.temperature_figure;
    const bool temperature_decided = verdict.level == Level::Normal ||
                                     (verdict.level == Level::Warning && verdict.decided.empty());
    if (!temperature_decided) {
      figure = Figure{};
      figure.peak_text = verdict.decided;
    }
    run.add(verdict.level, subject, text, SectionId::Smart, figure, verdict.span);
    run.mark_resource(disk);
  }
}

void check_interfaces(CheckRun& run) {
  // The interfaces the section draws: those of this machine with an address
  // (another host's: every interface folder).
  const std::vector<std::string> drawn = selected_folders(
      graph_section(SectionId::Interface), run.input().data_folder, run.input().live);
  note_other_interfaces(run, drawn);
  for (const std::string& folder : drawn) judge_interface(run, folder);
}

}  // namespace kelmotra
