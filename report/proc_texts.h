#pragma once

#include <cstdint>
#include <string>

#include "report/system_readings.h"

namespace kelmotra {

// The processor time counters of the "cpu" line of /proc/stat, in clock ticks.
struct CpuTimes {
  std::uint64_t total = 0;  // every state once; guest time is already in user and nice
  std::uint64_t idle = 0;   // idle plus iowait
};

// Reads the aggregate "cpu" line of a /proc/stat text; false when it has none.
bool parse_cpu_times(const std::string& stat_text, CpuTimes& out);
// Busy share in percent between two samples, rounded to one decimal; 0.0 when
// no time passed. `own` ticks of the busy time (what the run itself used over
// the sample) count as idle: busy = Δbusy - own, at least 0, over the same total.
double cpu_percent_between(const CpuTimes& before, const CpuTimes& after, std::uint64_t own = 0);

// Reads utime + stime (clock ticks) of a /proc/{pid}/stat text, counting the
// fields after the last ")" since the command name may hold blanks and
// parentheses; false when the text has no such fields.
bool parse_process_ticks(const std::string& stat_text, std::uint64_t& out);

// Reads "btime" (seconds since the epoch) of a /proc/stat text; false when absent.
bool parse_boot_time(const std::string& stat_text, std::int64_t& out);

// Reads the three load averages that lead a /proc/loadavg text; false when absent.
bool parse_loadavg(const std::string& loadavg_text, LoadAverages& out);

// Reads MemTotal and MemAvailable of a /proc/meminfo text; kernels without
// MemAvailable give MemFree + Buffers + Cached. False without MemTotal.
bool parse_meminfo(const std::string& meminfo_text, MemoryReading& out);

// Sums received and sent bytes over every interface line of a /proc/net/dev text.
NetworkReading parse_net_dev(const std::string& net_dev_text);

// Disk usage as df shows it, from statvfs counts: used = blocks - bfree,
// free = blocks available to unprivileged users, percent = used / (used + free).
DiskReading disk_reading(std::uint64_t blocks, std::uint64_t bfree, std::uint64_t bavail,
                         std::uint64_t fragment_size);

// Rounds a percentage to one decimal.
double round_percent(double percent);

// The value of the first "model name" line of a /proc/cpuinfo text, trimmed; empty when none.
std::string parse_model_name(const std::string& cpuinfo_text);

}  // namespace kelmotra
