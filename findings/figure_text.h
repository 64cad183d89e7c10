#pragma once

#include <ctime>
#include <string>

#include "findings/finding.h"

namespace kelmotra {

// Local time as the findings show it: "2026-12-17 14:05". A local time the
// clock shows twice (the hour repeated when summer time ends) carries its
// offset: "2026-11-01 01:30（UTC-05:00）".
std::string time_text(time_t when);

// Local time without the year, as the verdict and the tables show it: "12-17 14:05";
// with its offset when the clock shows it twice, as time_text.
std::string short_time_text(time_t when);

// "2026-12-17 03:00 至 05:00" (the end's date left out on the same day).
std::string span_text(time_t from, time_t to);

// The local zone's offset from UTC at `when`: "UTC+08:00", "UTC-03:30", "UTC+00:00".
std::string zone_text(time_t when);

// The offsets in force over [from, to], as the findings name the zone of their
// times: "UTC+08:00" when one holds throughout; else the first and each change
// with the local time it takes effect: "UTC-05:00，2027-03-14 03:00 起为 UTC-04:00".
std::string zone_text(time_t from, time_t to);

// The offsets at `from` and at `to`, as a period's two ends are shown with them:
// "UTC+08:00" when they agree, else "UTC-05:00 至 UTC-04:00".
std::string ends_zone_text(time_t from, time_t to);

// Shares above 0 and below this (0.01 %) are written in parts per million.
constexpr double kPpmBelowShare = 1e-4;

// A share (0.62) as a whole percentage: "62%"; below 1 % with two decimals
// ("0.25%"); below kPpmBelowShare in parts per million (ppm_text).
std::string percent_text(double share);

// A share in parts per million: whole below 1 ppm with two decimals ("27 ppm",
// "0.25 ppm").
std::string ppm_text(double share);

// A figure with at most `decimals` decimals and no trailing zeros: "1.5", "12";
// from 10¹⁷ on in scientific form (scientific_text), so that no figure shows
// more than 17 significant digits.
std::string number_text(double value, int decimals = 1);

// A value in scientific form with at most 15 significant digits and no
// trailing zeros: "1e+300", "-2.5e-07".
std::string scientific_text(double value);

// A count with thousands grouped: "12,345"; from 10¹⁷ on as number_text writes it.
std::string count_text(double value);

// A size in bytes with binary units and at most one decimal: "512 B",
// "1.5 KiB", "350 MiB", "2.3 GiB".
std::string bytes_text(double bytes);

// A length of time in Chinese: "2小时5分钟", "45分钟", "3天2小时".
std::string duration_text(long long seconds);

// A change of a figure in `unit` (the resource table's), signed with one
// decimal in the figure's own unit: "+25.0 个百分点" for a share ("%"),
// "-1.5°C", "+0.1" for a plain number, "+3.0 ppm", "+12.0 个".
std::string change_text(double change, const char* unit);

// The length of one fetched row: "1 分钟", "5 分钟"; in seconds when not whole
// minutes ("10 秒", "72 秒").
std::string row_length_text(time_t seconds);

// The limits an item quotes after its figure, each written by `shown`: the
// critical line for 严重 ("，严重线 95%"), the warning line for 警告, both for 正常
// ("，警告线 90%，严重线 95%"), none for 无数据.
std::string limits_text(Level level, const std::string& warning, const std::string& critical);

// A name from the data root as the findings show it: display_name, then with
// a backslash before each character that could start markup inside a line of
// CommonMark (or end a table cell): \ ` * _ [ ] < & |. A plain "/" or "-" stays
// as it is.
std::string shown_name(const std::string& name);

// `markdown` without the backslash shown_name puts before each markup
// character: a shown name (or a text of them) as plain text and as code shows it.
std::string without_escapes(const std::string& markdown);

// Natural order of names: runs of digits compare by their value, so
// "worker-2" comes before "worker-10".
bool natural_less(const std::string& a, const std::string& b);

}  // namespace kelmotra
