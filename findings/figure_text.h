#pragma once

#include <ctime>
#include <string>

namespace kelmotra {

// Local time as the findings show it: "2026-12-17 14:05".
std::string time_text(time_t when);

// A share (0.62) as a whole percentage: "62%"; 0.001 is "0.1%" below 1 %.
std::string percent_text(double share);

// A figure with at most `decimals` decimals and no trailing zeros: "1.5", "12".
std::string number_text(double value, int decimals = 1);

// A count with thousands grouped: "12,345".
std::string count_text(double value);

// A length of time in Chinese: "2小时5分钟", "45分钟", "3天2小时".
std::string duration_text(long long seconds);

// A name from the data root as the findings show it: display_name, then
// Markdown-escaped (a backslash before ASCII punctuation, "<" as "&lt;").
std::string shown_name(const std::string& name);

}  // namespace kelmotra
