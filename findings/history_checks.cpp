// The checks over the period's history: monitored processes that stopped, and
// stretches in which collectd recorded nothing.
#include <algorithm>
#include <string>
#include <vector>

#include "findings/checks.h"
#include "findings/figure_text.h"

namespace kelmotra {
namespace {

// A run of rows [first, last] of one kind.
struct Stretch {
  size_t first = 0;
  size_t last = 0;
  size_t length() const { return last - first + 1; }
};

// "2026-12-17 03:00 至 05:00" (the end's date left out on the same day).
std::string span_text(time_t from, time_t to) {
  const std::string a = time_text(from);
  const std::string b = time_text(to);
  return a + " 至 " + (a.substr(0, 10) == b.substr(0, 10) ? b.substr(11) : b);
}

// The file that tells whether collectd recorded: the load file, else the first
// processor's idle file, else memory-used; with the consolidation function the
// other checks fetch it with.
struct Witness {
  const char* file;
  const char* cf;
};
constexpr Witness kWitnesses[] = {
    {"load/load.rrd", "MAX"},
    {"cpu-0/cpu-idle.rrd", "AVERAGE"},
    {"memory/memory-used.rrd", "MAX"},
};

}  // namespace

void check_processes(CheckRun& run) {
  for (const std::string& folder : run.folders("processes-")) {
    const std::string file = folder + "/ps_count.rrd";
    if (!run.has_file(file)) continue;
    const std::string subject = "进程 " + shown_name(folder.substr(10));
    const Column count = column_of(run, file, "MIN", "processes");
    if (!count) continue;
    const Series& s = *count.series;
    std::vector<Stretch> down;
    size_t known_rows = 0, zero_rows = 0;
    double fewest = 0;
    bool open = false;
    for (size_t row = 0; row < s.rows(); ++row) {
      const double v = count.at(row);
      if (!known(v)) {
        open = false;
        continue;
      }
      fewest = known_rows == 0 ? v : std::min(fewest, v);
      ++known_rows;
      if (v > 0) {
        open = false;
        continue;
      }
      ++zero_rows;
      if (open) {
        down.back().last = row;
      } else {
        down.push_back({row, row});
        open = true;
      }
    }
    if (known_rows == 0) {
      run.add_no_data(subject, file, SectionId::Processes);
      continue;
    }
    if (zero_rows == known_rows) {
      run.add(Level::Critical, subject, "整个期间未运行", SectionId::Processes);
      continue;
    }
    // A restart shows as one sample without an instance; two in a row are an outage.
    std::erase_if(down, [](const Stretch& d) { return d.length() < 2; });
    if (down.empty()) {
      run.add(Level::Normal, subject, "本期一直在运行，最少 " + count_text(fewest) + " 个实例",
              SectionId::Processes);
      continue;
    }
    size_t rows = 0;
    for (const Stretch& d : down) rows += d.length();
    const time_t first = s.time_of(down.front().first) - s.step;
    const time_t last = s.time_of(down.back().last);
    run.add(Level::Warning, subject,
            "未运行 " + std::to_string(down.size()) + " 次，首次自 " + time_text(first) +
                "，最后一次至 " + time_text(last) + "，共约 " +
                duration_text(static_cast<long long>(rows) * s.step),
            SectionId::Processes);
  }
}

void check_completeness(CheckRun& run) {
  const char* subject = "数据采集";
  for (const Witness& witness : kWitnesses) {
    if (!run.has_file(witness.file)) continue;
    const Series* s = run.series(witness.file, witness.cf);
    if (s == nullptr || s->names.empty()) return;
    const Column c{s, 0};
    std::vector<Stretch> unknown;
    for (size_t row = 0; row < s->rows(); ++row) {
      if (known(c.at(row))) continue;
      if (!unknown.empty() && unknown.back().last + 1 == row) {
        unknown.back().last = row;
      } else {
        unknown.push_back({row, row});
      }
    }
    if (unknown.size() == 1 && unknown.front().length() == s->rows()) {
      run.add_no_data(subject, witness.file, std::nullopt);
      return;
    }
    if (!unknown.empty() && unknown.front().first == 0) {
      run.add(Level::Normal, subject,
              "本期最早记录于 " + time_text(s->time_of(unknown.front().last + 1) - s->step),
              std::nullopt);
      unknown.erase(unknown.begin());
    }
    // The last stretch counts only when collectd's write cache was flushed.
    if (!unknown.empty() && unknown.back().last + 1 == s->rows() && !run.input().flushed) {
      unknown.pop_back();
    }
    const time_t shortest = static_cast<time_t>(run.limits().gap_minutes) * 60;
    std::erase_if(unknown, [&](const Stretch& u) {
      return static_cast<time_t>(u.length()) * s->step < shortest;
    });
    if (unknown.empty()) {
      run.add(Level::Normal, subject,
              "本期记录完整，没有超过 " + std::to_string(run.limits().gap_minutes) +
                  " 分钟的中断（按 " + shown_name(witness.file) + "）",
              std::nullopt);
      return;
    }
    long long total = 0;
    std::string listed;
    for (size_t i = 0; i < unknown.size(); ++i) {
      const Stretch& u = unknown[i];
      total += static_cast<long long>(u.length()) * s->step;
      if (i < 5) {
        listed +=
            (i == 0 ? "" : "，") + span_text(s->time_of(u.first) - s->step, s->time_of(u.last));
      }
    }
    if (unknown.size() > 5) listed += " 等";
    run.add(Level::Warning, subject,
            "有 " + std::to_string(unknown.size()) + " 段时间没有记录：" + listed + "；共约 " +
                duration_text(total) + "，主机或 collectd 可能停止运行",
            std::nullopt);
    return;
  }
}

}  // namespace kelmotra
