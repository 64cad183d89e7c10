#pragma once

#include <cmath>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace kelmotra {

// What one monitored process used over the period, as data: its folder's name
// as collectd wrote it (not escaped), its processor time, user and system
// summed over the period, in seconds, and its peak resident memory in bytes
// with when it was reached; NaN where its file holds no record.
struct ProcessUse {
  std::string name;
  double cpu_seconds = NAN;
  double rss_peak = NAN;
  time_t rss_at = 0;
};

// Which figure of a process a ranking orders by.
enum class ProcessFigure { CpuTime, ResidentPeak };

// The `count` processes of `uses` with the largest `figure`, largest first;
// equal figures in natural order of the names (worker-2 before worker-10); a
// process without that figure is left out.
std::vector<ProcessUse> top_processes(std::vector<ProcessUse> uses, ProcessFigure figure,
                                      size_t count = 10);

}  // namespace kelmotra
