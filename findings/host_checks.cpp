// The checks of the host's shared resources: processors, temperature, load,
// memory, file systems, connection tracking and file handles.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "findings/checks.h"
#include "findings/figure_text.h"

namespace kelmotra {
namespace {

// The cpu-N folders of the host, N digits only.
std::vector<std::string> processor_folders(const CheckRun& run) {
  std::vector<std::string> found;
  for (const std::string& name : run.folders("cpu-")) {
    const std::string number = name.substr(4);
    if (!number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
      found.push_back(name);
    }
  }
  return found;
}

// "，阈值 90%" for a share limit in percent.
std::string limit_percent(int percent) { return "，阈值 " + std::to_string(percent) + "%"; }

// A peak share of `part` over `whole` row by row (rows where both are known and
// the whole is above zero); row == rows() when there is none.
struct SharePeak {
  double share = 0;
  double part = 0;
  double whole = 0;
  size_t row = 0;
};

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
  return (n * stv - st * sv) / denominator;
}

// A peak of `used` against the `limit` column, as entries or handles: the shared
// shape of the connection tracking and file handle checks.
void check_against_maximum(CheckRun& run, const std::string& used_file, const std::string& max_file,
                           const char* subject, const char* unit, int warning, int critical,
                           SectionId section) {
  if (!run.has_file(used_file) || !run.has_file(max_file)) return;
  const Column used = column_of(run, used_file, "MAX", "value");
  const Column limit = column_of(run, max_file, "MAX", "value");
  if (!used || !limit) return;
  if (!same_rows(*used.series, *limit.series)) {
    run.warn("finding left out: " + used_file + " and " + max_file + " hold different rows");
    return;
  }
  if (all_unknown(used)) {
    run.add_no_data(subject, used_file, section);
    return;
  }
  SharePeak peak{0, 0, 0, used.series->rows()};
  for (size_t row = 0; row < used.series->rows(); ++row) {
    const double u = used.at(row);
    const double m = limit.at(row);
    if (!known(u) || !known(m) || m <= 0) continue;
    if (peak.row == used.series->rows() || u / m > peak.share) peak = {u / m, u, m, row};
  }
  if (peak.row == used.series->rows()) {
    run.warn("finding left out: the maximum in " + run.path(max_file) +
             " is zero or unknown throughout the period");
    return;
  }
  run.add(level_of(peak.share * 100, warning, critical), subject,
          std::string("最高 ") + count_text(peak.part) + " " + unit + "，占上限 " +
              count_text(peak.whole) + " 的 " + percent_text(peak.share) + "（" +
              time_text(used.series->time_of(peak.row)) + "）" + limit_percent(warning),
          section);
}

}  // namespace

void check_processors(CheckRun& run) {
  const std::vector<std::string> cpus = processor_folders(run);
  double busy_all = 0, total_all = 0;
  // Per clock hour: busy and all jiffies of every processor.
  std::vector<std::pair<time_t, std::pair<double, double>>> hours;
  bool any = false;
  for (const std::string& cpu : cpus) {
    const std::vector<std::string> states = run.files(cpu, "cpu-");
    std::vector<Column> columns;
    std::vector<bool> idle;
    for (const std::string& state : states) {
      const Column c = column_of(run, cpu + "/" + state, "AVERAGE", "value");
      if (!c) continue;
      if (!columns.empty() && !same_rows(*columns.front().series, *c.series)) {
        run.warn("finding left out: " + run.path(cpu + "/" + state) +
                 " holds other rows than the processor's other states");
        continue;
      }
      columns.push_back(c);
      idle.push_back(state == "cpu-idle.rrd" || state == "cpu-wait.rrd");
    }
    if (columns.empty()) continue;
    const Series& rows = *columns.front().series;
    for (size_t row = 0; row < rows.rows(); ++row) {
      double total = 0, resting = 0;
      bool complete = true;
      for (size_t i = 0; i < columns.size(); ++i) {
        const double v = columns[i].at(row);
        if (!known(v)) {
          complete = false;
          break;
        }
        total += v;
        if (idle[i]) resting += v;
      }
      if (!complete || total <= 0) continue;
      any = true;
      busy_all += total - resting;
      total_all += total;
      const time_t hour = (rows.time_of(row) - 1) / 3600 * 3600;
      auto it =
          std::find_if(hours.begin(), hours.end(), [&](const auto& h) { return h.first == hour; });
      if (it == hours.end()) {
        hours.push_back({hour, {0.0, 0.0}});
        it = hours.end() - 1;
      }
      it->second.first += total - resting;
      it->second.second += total;
    }
  }
  if (cpus.empty()) return;
  if (!any) {
    run.add_no_data("CPU", cpus.front() + "/cpu-idle.rrd", SectionId::Cpu);
    return;
  }
  const double share = busy_all / total_all;
  const auto busiest =
      std::max_element(hours.begin(), hours.end(), [](const auto& a, const auto& b) {
        return a.second.first / a.second.second < b.second.first / b.second.second;
      });
  const Thresholds& t = run.limits();
  run.add(level_of(share * 100, t.cpu_warning_percent, t.cpu_critical_percent), "CPU",
          "本期平均使用率 " + percent_text(share) + "（" + std::to_string(cpus.size()) +
              " 个处理器），最忙的一小时自 " + time_text(busiest->first) + " 起，使用率 " +
              percent_text(busiest->second.first / busiest->second.second) +
              limit_percent(t.cpu_warning_percent),
          SectionId::Cpu);
}

void check_temperatures(CheckRun& run) {
  const std::string file = "sensors-coretemp-isa-0000/temperature-temp1.rrd";
  if (!run.has_file(file)) return;
  const Column c = column_of(run, file, "MAX", "value");
  if (!c) return;
  const std::string subject = "CPU温度 temp1";
  const Peak peak = peak_of(*c.series, c.index);
  if (peak.row == c.series->rows()) {
    run.add_no_data(subject, file, SectionId::Temperature);
    return;
  }
  const Thresholds& t = run.limits();
  run.add(level_of(peak.value, t.temperature_warning_celsius, t.temperature_critical_celsius),
          subject,
          "最高 " + number_text(peak.value) + "°C（" + time_text(c.series->time_of(peak.row)) +
              "），阈值 " + std::to_string(t.temperature_warning_celsius) + "°C",
          SectionId::Temperature);
}

void check_load(CheckRun& run) {
  const std::string file = "load/load.rrd";
  if (!run.has_file(file)) return;
  const size_t processors = processor_folders(run).size();
  if (processors == 0) {
    run.warn("load finding left out: no processor folder cpu-N in " + run.input().data_folder);
    return;
  }
  const Column c = column_of(run, file, "MAX", "midterm");
  if (!c) return;
  const Peak peak = peak_of(*c.series, c.index);
  if (peak.row == c.series->rows()) {
    run.add_no_data("系统负载", file, SectionId::Load);
    return;
  }
  const double per = peak.value / static_cast<double>(processors);
  const Thresholds& t = run.limits();
  run.add(level_of(per * 100, t.load_warning_percent, t.load_critical_percent), "系统负载",
          "5分钟平均负载最高 " + number_text(peak.value, 2) + "（" +
              time_text(c.series->time_of(peak.row)) + "），" + std::to_string(processors) +
              " 个处理器，每处理器 " + number_text(per, 2) + "，阈值每处理器 " +
              number_text(t.load_warning_percent / 100.0, 2),
          SectionId::Load);
}

void check_memory(CheckRun& run) {
  static const char* const kParts[] = {"used",     "free",      "cached",
                                       "buffered", "slab_recl", "slab_unrecl"};
  const std::string used_file = "memory/memory-used.rrd";
  if (!run.has_file(used_file)) return;
  std::vector<Column> parts;
  for (const char* part : kParts) {
    const std::string file = std::string("memory/memory-") + part + ".rrd";
    if (!run.has_file(file)) continue;
    const Column c = column_of(run, file, "MAX", "value");
    if (!c) {
      if (parts.empty()) return;  // used itself cannot be read
      continue;
    }
    if (!parts.empty() && !same_rows(*parts.front().series, *c.series)) {
      run.warn("finding left out: " + run.path(file) + " holds other rows than memory-used.rrd");
      continue;
    }
    parts.push_back(c);
  }
  if (parts.empty()) return;
  const Series& rows = *parts.front().series;
  SharePeak peak{0, 0, 0, rows.rows()};
  for (size_t row = 0; row < rows.rows(); ++row) {
    double whole = 0;
    bool complete = true;
    for (const Column& c : parts) {
      if (!known(c.at(row))) complete = false;
      whole += c.at(row);
    }
    if (!complete || whole <= 0) continue;
    const double share = parts.front().at(row) / whole;
    if (peak.row == rows.rows() || share > peak.share)
      peak = {share, parts.front().at(row), whole, row};
  }
  if (peak.row == rows.rows()) {
    run.add_no_data("内存", used_file, SectionId::Memory);
    return;
  }
  const Thresholds& t = run.limits();
  run.add(level_of(peak.share * 100, t.memory_warning_percent, t.memory_critical_percent), "内存",
          "最高使用率 " + percent_text(peak.share) + "（" + time_text(rows.time_of(peak.row)) +
              "）" + limit_percent(t.memory_warning_percent),
          SectionId::Memory);
}

void check_file_systems(CheckRun& run) {
  const Thresholds& t = run.limits();
  // The file systems the section draws, in its order.
  for (const char* name : {"boot", "root"}) {
    const std::string folder = std::string("df-") + name;
    const std::string used_file = folder + "/df_complex-used.rrd";
    const std::string free_file = folder + "/df_complex-free.rrd";
    if (!run.has_file(used_file) || !run.has_file(free_file)) continue;
    const std::string subject = "文件系统 " + shown_name(mount_point(name));
    const Column used = column_of(run, used_file, "MAX", "value");
    const Column free = column_of(run, free_file, "MIN", "value");
    if (!used || !free) continue;
    if (!same_rows(*used.series, *free.series)) {
      run.warn("finding left out: " + run.path(used_file) + " and " + run.path(free_file) +
               " hold different rows");
      continue;
    }
    SharePeak peak{0, 0, 0, used.series->rows()};
    for (size_t row = 0; row < used.series->rows(); ++row) {
      const double u = used.at(row);
      const double f = free.at(row);
      if (!known(u) || !known(f) || u + f <= 0) continue;
      if (peak.row == used.series->rows() || u / (u + f) > peak.share) {
        peak = {u / (u + f), u, u + f, row};
      }
    }
    if (peak.row == used.series->rows()) {
      run.add_no_data(subject, used_file, SectionId::FileSystem);
      continue;
    }
    Level level = level_of(peak.share * 100, t.df_warning_percent, t.df_critical_percent);
    std::string text = "最高使用率 " + percent_text(peak.share) + "（" +
                       time_text(used.series->time_of(peak.row)) + "）" +
                       limit_percent(t.df_warning_percent);
    if (run.input().end - run.input().start >= 86400) {
      const Column average = column_of(run, used_file, "AVERAGE", "value");
      const double slope = average ? slope_of(average) : 0;
      const double free_at_end = last_known(free);
      if (slope > 0 && known(free_at_end)) {
        const double days = free_at_end / slope / 86400.0;
        if (days < t.df_full_days) {
          if (level == Level::Normal) level = Level::Warning;
          text += "；按本期增长速度约 " + number_text(std::max(days, 0.1), days < 1 ? 1 : 0) +
                  " 天后写满";
        }
      }
    }
    run.add(level, subject, text, SectionId::FileSystem);
  }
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
