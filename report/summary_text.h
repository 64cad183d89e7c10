#pragma once

#include <cstdint>
#include <string>

#include "report/system_readings.h"

namespace kelmotra {

// The shortest text that reads back as the same double, in fixed notation,
// with ".0" added when it has no point: 3.2 -> "3.2", 100 -> "100.0".
std::string decimal_text(double value);

// `bytes` / `unit` with exactly two decimals, rounded from the exact quotient
// with ties to the even hundredth: (134217728, 1 GiB) -> "0.12".
std::string amount_text(std::uint64_t bytes, std::uint64_t unit);

// "[{D} day[s], ]{H}:{MM}:{SS}[.{microseconds}]"; a negative span shows its
// days below zero and a positive clock part, e.g. "-1 day, 23:59:59".
std::string uptime_text(std::int64_t microseconds);

// "({one}, {five}, {fifteen})" with decimal_text numbers.
std::string load_text(const LoadAverages& load);

// Every reading of the summary but the processor share, which is a sample over time.
struct SummaryReadings {
  HostIdentity identity;
  CoreCounts cores;
  LoadAverages load;
  MemoryReading memory;
  DiskReading disk;
  NetworkReading network;
  // uptime_text of the reading, or "无法读取（{reason}）" when it cannot be read.
  std::string uptime;
  std::uint64_t process_count = 0;
};

// Takes the readings from `statistics`, in the order the summary shows them. An
// uptime that cannot be read is its line's text and one warning; any other
// refused reading throws its Failure.
SummaryReadings read_summary(SystemStatistics& statistics);

// The line that tells a reader what the summary is: the live state of the
// machine that made the report (`node`) at `when` ("2027-01-03 10:00:00"),
// "以下为生成本报告的主机 {node} 在 {when} 的实时状态，期间内的情况见“关键发现”。"
// when the report has its findings, without the pointer to them when not; for a
// report of another host (`other_host` not empty) "（不是 {other_host} 的）"
// follows the state. Names are shown as the findings show names, escaped for
// Markdown unless not `markdown` (a paragraph the PDF draws as it is).
std::string snapshot_line(const std::string& node, const std::string& when, bool findings,
                          const std::string& other_host = "", bool markdown = true);

// The summary's heading, value lines, group lines and closing paragraph, as the
// writer's appends write them, showing `readings` and the processor share
// `cpu_percent`; `intro`, when not empty, is a paragraph right under the heading.
std::string summary_text(const SummaryReadings& readings, double cpu_percent,
                         const std::string& intro = "");

}  // namespace kelmotra
