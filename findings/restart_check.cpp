// Whether the host started within the period: this machine's start from its
// own clock, another host's from the seconds since boot collectd's uptime
// plugin records.
#include <string>
#include <vector>

#include "findings/checks.h"
#include "findings/figure_text.h"
#include "findings/value_bounds.h"

namespace kelmotra {
namespace {

constexpr const char* kUptimeFile = "uptime/uptime.rrd";
constexpr const char* kSubject = "主机";

// The most restart times one item lists; the rest are counted.
constexpr size_t kListedRestarts = 5;

// This machine started within the period, by its own clock.
void check_this_machine(CheckRun& run) {
  const time_t boot = run.input().boot_time;
  if (boot <= run.input().start || boot > run.input().end) return;
  run.add(Level::Warning, kSubject,
          "本期内主机曾重启（" + time_text(boot) + "），运行时间 " +
              duration_text(run.input().end - boot) + "，短于本期",
          std::nullopt, {static_cast<double>(run.input().end - boot), NAN, NAN, "s", boot});
}

// The starts within the period that the uptime column shows: the first row's
// boot time (t − value) when it lies within the period, then each fall of the
// value between rows with records, and each jump of the boot time beyond three
// rows (a restart while nothing was recorded), at the new boot time.
std::vector<time_t> restarts_in(const CheckRun& run, const Column& uptime) {
  const Series& s = *uptime.series;
  const double tolerance = 3.0 * static_cast<double>(s.step);
  std::vector<time_t> starts;
  bool seen = false;
  double last_value = 0;
  double last_boot = 0;
  for (size_t row = 0; row < s.rows(); ++row) {
    const double value = uptime.at(row);
    if (!known(value)) continue;
    const double boot = static_cast<double>(s.time_of(row)) - value;
    const bool started = seen ? value < last_value || boot > last_boot + tolerance
                              : boot > static_cast<double>(run.input().start);
    if (started && boot > static_cast<double>(run.input().start)) {
      starts.push_back(static_cast<time_t>(boot));
    }
    seen = true;
    last_value = value;
    last_boot = boot;
  }
  return starts;
}

// Another host started within the period, by its uptime/uptime.rrd.
void check_other_host(CheckRun& run) {
  const std::string host = shown_name(run.input().host);
  if (!run.has_file(kUptimeFile)) {
    run.add(Level::NoData, kSubject,
            "无法判断 " + host + " 是否重启：数据中没有 " + shown_name(kUptimeFile) +
                "（collectd 的 uptime 插件），本机的运行时间不是它的",
            std::nullopt);
    return;
  }
  const Column uptime = column_of(run, kUptimeFile, "MAX", "value");
  if (!uptime) {
    run.add_unreadable(kSubject, std::nullopt);
    return;
  }
  if (const auto bad = value_outside(uptime, 0, kCountBound)) {
    add_impossible(run, kSubject, kUptimeFile, *bad, std::nullopt);
    return;
  }
  if (all_unknown(uptime)) {
    const time_t last = last_update(run.path(kUptimeFile));
    run.add(Level::NoData, kSubject,
            "无法判断 " + host + " 是否重启：" + shown_name(kUptimeFile) + " 本期没有记录" +
                (last > 0 ? "，最后一次记录于 " + time_text(last) : std::string()),
            std::nullopt);
    return;
  }
  const std::vector<time_t> starts = restarts_in(run, uptime);
  if (starts.empty()) return;
  std::string listed;
  for (size_t i = 0; i < starts.size() && i < kListedRestarts; ++i) {
    listed += (i == 0 ? "" : "、") + time_text(starts[i]);
  }
  if (starts.size() > kListedRestarts) listed += " 等";
  // The value of the last row with a record: how long the host had run by then.
  const Series& s = *uptime.series;
  size_t last_row = s.rows() - 1;
  while (!known(uptime.at(last_row))) --last_row;
  const double running = uptime.at(last_row);
  run.add(Level::Warning, kSubject,
          "本期内主机曾重启" +
              (starts.size() > 1 ? " " + std::to_string(starts.size()) + " 次" : std::string()) +
              "（" + listed + "，按 " + shown_name(kUptimeFile) + "），至 " +
              time_text(s.time_of(last_row)) + " 运行时间 " +
              duration_text(static_cast<long long>(running)),
          std::nullopt, {running, NAN, NAN, "s", starts.back()}, span_of(uptime));
}

}  // namespace

void check_restart(CheckRun& run) {
  if (run.input().owner == DataOwner::OtherHost) {
    check_other_host(run);
  } else {
    check_this_machine(run);
  }
}

}  // namespace kelmotra
