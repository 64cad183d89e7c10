#pragma once

#include <cstdint>
#include <string>

#include "report/markdown_writer.h"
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

// Appends the summary's heading, value lines, group lines and closing paragraph,
// taking each reading from `statistics` just before the line that shows it. An
// uptime that cannot be read is the line "系统运行时间: 无法读取（{reason}）" and one
// warning; any other refused reading throws its Failure.
void append_summary(MarkdownWriter& writer, SystemStatistics& statistics);

}  // namespace kelmotra
