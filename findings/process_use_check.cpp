// What each monitored process used over the period, for the process ranking.
#include <cmath>
#include <string>
#include <utility>

#include "findings/checks.h"
#include "graphs/graph_sections.h"

namespace kelmotra {
namespace {

// The processor time of one ps_cputime.rrd over the period in seconds: its
// user and system rates (microseconds per second, as collectd stores them)
// times each row's step; NaN when no rate is known.
double cpu_seconds_of(CheckRun& run, const std::string& relative) {
  const Series* s = run.series(relative, "AVERAGE");
  if (s == nullptr) return NAN;
  double total = 0;
  bool any = false;
  for (const char* source : {"user", "syst"}) {
    const size_t column = run.column(*s, relative, source);
    if (column == s->names.size()) return NAN;
    for (size_t row = 0; row < s->rows(); ++row) {
      const double v = s->at(row, column);
      if (!known(v)) continue;
      any = true;
      if (v > 0) total += v * static_cast<double>(s->step);
    }
  }
  return any && std::isfinite(total) ? total / 1e6 : NAN;
}

// False when the process's ps_count file holds records and none of them
// counts an instance: a process that never ran is left out of the rankings
// (its item says it did not run). The rows the process check reads (fetched
// again: that check let go of them).
bool ran_in_period(CheckRun& run, const std::string& folder) {
  const std::string count = folder + "/ps_count.rrd";
  if (!run.has_file(count)) return true;
  const Series* s = run.series(count, "MIN");
  if (s == nullptr) return true;
  const size_t column = run.column(*s, count, "processes");
  if (column == s->names.size()) return true;
  for (size_t row = 0; row < s->rows(); ++row) {
    if (known(s->at(row, column)) && s->at(row, column) > 0) return true;
  }
  return false;
}

// The peak of one ps_rss.rrd and when, into `use`; left unknown when no
// value is known or the peak is negative.
void take_rss_peak(CheckRun& run, const std::string& rss, ProcessUse& use) {
  const Column c = column_of(run, rss, "MAX", "value");
  if (!c) return;
  const Peak peak = peak_of(*c.series, c.index);
  if (peak.row < c.series->rows() && peak.value >= 0) {
    use.rss_peak = peak.value;
    use.rss_at = c.series->time_of(peak.row);
  }
}

}  // namespace

void measure_processes(CheckRun& run) {
  const std::string prefix = graph_section(SectionId::Processes).prefix;
  for (const std::string& folder : run.folders(prefix)) {
    // No later check reads this process's files: let go of their rows once the
    // figures are taken.
    const ReleaseOnExit release_count(run, folder + "/ps_count.rrd");
    if (!ran_in_period(run, folder)) continue;
    ProcessUse use;
    use.name = folder.substr(prefix.size());
    const std::string cputime = folder + "/ps_cputime.rrd";
    const ReleaseOnExit release_cputime(run, cputime);
    if (run.has_file(cputime)) use.cpu_seconds = cpu_seconds_of(run, cputime);
    const std::string rss = folder + "/ps_rss.rrd";
    const ReleaseOnExit release_rss(run, rss);
    if (run.has_file(rss)) take_rss_peak(run, rss, use);
    if (std::isfinite(use.cpu_seconds) || std::isfinite(use.rss_peak)) {
      run.add_process_use(std::move(use));
    }
  }
}

}  // namespace kelmotra
