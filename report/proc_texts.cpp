// How the summary's figures are computed, matching what top, free and df show:
//   processor %  = 100 * (1 - (Δ(idle + iowait) + Δown) / Δtotal) between two
//                  readings of the "cpu" line of /proc/stat at least one second
//                  apart, taken while the run works; total is
//                  user + nice + system + idle + iowait + irq + softirq + steal
//                  (guest and guest_nice are already inside user and nice, so they
//                  are not added again; steal counts as busy, as in top); own is
//                  the run's own processor time over the sample (the program's,
//                  its workers' and its children's utime + stime), counted as idle;
//   memory %     = (MemTotal - MemAvailable) / MemTotal * 100 from /proc/meminfo;
//   disk         = statvfs("/"): total = f_blocks * f_frsize,
//                  used = (f_blocks - f_bfree) * f_frsize, free = f_bavail * f_frsize,
//                  % = used / (used + free) * 100 (as df, which leaves out the
//                  blocks reserved for the superuser);
//   network      = received and sent bytes summed over every line of
//                  /proc/net/dev, the loopback interface included;
//   load         = the first three figures of /proc/loadavg, as uptime and top
//                  print them (glibc's getloadavg derives them from sysinfo's
//                  fixed-point values instead, which print as 4.87255859375);
//   percentages are rounded to one decimal, as top prints them.
#include "report/proc_texts.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <string_view>
#include <vector>

namespace kelmotra {
namespace {

// Splits `text` into lines without their line feeds.
std::vector<std::string_view> lines_of(const std::string& text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text.data() + start, end - start);
    start = end + 1;
  }
  return lines;
}

bool starts_with_word(std::string_view line, std::string_view word) {
  return line.size() > word.size() && line.substr(0, word.size()) == word &&
         (line[word.size()] == ' ' || line[word.size()] == '\t');
}

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// The "{key}: {n} kB" value of a /proc/meminfo text in bytes; false when absent.
bool meminfo_value(const std::string& text, std::string_view key, std::uint64_t& bytes) {
  for (std::string_view line : lines_of(text)) {
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') {
      continue;
    }
    std::istringstream in{std::string(line.substr(key.size() + 1))};
    std::uint64_t value = 0;
    std::string unit;
    if (!(in >> value)) return false;
    in >> unit;
    bytes = unit == "kB" ? value * 1024 : value;
    return true;
  }
  return false;
}

}  // namespace

bool parse_cpu_times(const std::string& stat_text, CpuTimes& out) {
  for (std::string_view line : lines_of(stat_text)) {
    if (!starts_with_word(line, "cpu")) continue;
    std::istringstream in{std::string(line.substr(3))};
    std::uint64_t field[8] = {};
    int count = 0;
    while (count < 8 && in >> field[count]) ++count;
    if (count < 4) return false;
    out.total = 0;
    for (std::uint64_t f : field) out.total += f;
    out.idle = field[3] + field[4];
    return true;
  }
  return false;
}

double cpu_percent_between(const CpuTimes& before, const CpuTimes& after, std::uint64_t own) {
  if (after.total <= before.total) return 0.0;
  double total = static_cast<double>(after.total - before.total);
  double idle = after.idle > before.idle ? static_cast<double>(after.idle - before.idle) : 0.0;
  double busy = 100.0 * (1.0 - (idle + static_cast<double>(own)) / total);
  if (busy < 0.0) busy = 0.0;
  if (busy > 100.0) busy = 100.0;
  return round_percent(busy);
}

bool parse_process_ticks(const std::string& stat_text, std::uint64_t& out) {
  const size_t paren = stat_text.rfind(')');
  if (paren == std::string::npos) return false;
  // After the name: state (field 3) ... utime (field 14), stime (field 15).
  std::istringstream in(stat_text.substr(paren + 1));
  std::string field;
  for (int skipped = 3; skipped < 14; ++skipped) {
    if (!(in >> field)) return false;
  }
  std::uint64_t user = 0;
  std::uint64_t system = 0;
  if (!(in >> user >> system)) return false;
  out = user + system;
  return true;
}

bool parse_boot_time(const std::string& stat_text, std::int64_t& out) {
  for (std::string_view line : lines_of(stat_text)) {
    if (!starts_with_word(line, "btime")) continue;
    std::istringstream in{std::string(line.substr(5))};
    return static_cast<bool>(in >> out);
  }
  return false;
}

bool parse_loadavg(const std::string& loadavg_text, LoadAverages& out) {
  std::istringstream in(loadavg_text);
  in.imbue(std::locale::classic());
  LoadAverages read;
  if (!(in >> read.one >> read.five >> read.fifteen)) return false;
  out = read;
  return true;
}

bool parse_meminfo(const std::string& meminfo_text, MemoryReading& out) {
  std::uint64_t total = 0;
  if (!meminfo_value(meminfo_text, "MemTotal", total)) return false;
  std::uint64_t available = 0;
  if (!meminfo_value(meminfo_text, "MemAvailable", available)) {
    std::uint64_t free = 0, buffers = 0, cached = 0;
    meminfo_value(meminfo_text, "MemFree", free);
    meminfo_value(meminfo_text, "Buffers", buffers);
    meminfo_value(meminfo_text, "Cached", cached);
    available = free + buffers + cached;
  }
  if (available > total) available = total;
  out.total = total;
  out.available = available;
  out.percent = total == 0 ? 0.0
                           : round_percent(static_cast<double>(total - available) /
                                           static_cast<double>(total) * 100.0);
  return true;
}

NetworkReading parse_net_dev(const std::string& net_dev_text) {
  NetworkReading totals;
  for (std::string_view line : lines_of(net_dev_text)) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::istringstream in{std::string(line.substr(colon + 1))};
    std::uint64_t field[9] = {};
    int count = 0;
    while (count < 9 && in >> field[count]) ++count;
    if (count < 9) continue;  // the header lines hold words, not counters
    totals.received += field[0];
    totals.sent += field[8];
  }
  return totals;
}

DiskReading disk_reading(std::uint64_t blocks, std::uint64_t bfree, std::uint64_t bavail,
                         std::uint64_t fragment_size) {
  DiskReading d;
  d.total = blocks * fragment_size;
  d.used = (blocks > bfree ? blocks - bfree : 0) * fragment_size;
  d.free = bavail * fragment_size;
  std::uint64_t usable = d.used + d.free;
  d.percent =
      usable == 0
          ? 0.0
          : round_percent(static_cast<double>(d.used) / static_cast<double>(usable) * 100.0);
  return d;
}

double round_percent(double percent) { return std::round(percent * 10.0) / 10.0; }

std::string parse_model_name(const std::string& cpuinfo_text) {
  for (std::string_view line : lines_of(cpuinfo_text)) {
    if (line.substr(0, 10) != "model name") continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    return trim(line.substr(colon + 1));
  }
  return "";
}

}  // namespace kelmotra
