/*
 * Turns times, numbers, lengths of time and names into the text the findings show. A local clock
 * time that occurs twice gets its offset added. Most numbers end in number_text, which hands very
 * large values to scientific_text and answers "?" for NaN and infinity. shown_name and
 * without_escapes share one set of markup characters.
 */
#include "findings/figure_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "base/display_text.h"

namespace kelmotra {

namespace {

// The local zone's offset from UTC at `when`, in seconds.
long offset_at(time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local.tm_gmtoff;
}

// True when the local clock shows the minute of `when` at another instant too:
// another offset o in force at when + (offset now - o).
bool shown_twice(time_t when) {
  // For 01:30 at UTC-04:00 in New York on 2026-11-01, the later probe finds UTC-05:00, so the twin
  // lies 3600 seconds on, where UTC-05:00 really holds: the minute repeats. In spring the other
  // offset is not in force at the twin.
  const long here = offset_at(when);
  constexpr time_t kTwoDays = time_t{2} * 86400;
  for (const time_t probe : {when - kTwoDays, when + kTwoDays}) {
    const long other = offset_at(probe);
    if (other == here) continue;
    const time_t twin = when + (here - other);
    if (offset_at(twin) == other) return true;
  }
  return false;
}

// `when` in local time, as `format` writes it; with its offset when the clock
// shows that time twice.
std::string local_text(time_t when, const char* format) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  if (std::strftime(text, sizeof text, format, &local) == 0) return "?";
  return shown_twice(when) ? std::string(text) + "（" + zone_text(when) + "）" : text;
}

}  // namespace

std::string time_text(time_t when) { return local_text(when, "%Y-%m-%d %H:%M"); }

std::string short_time_text(time_t when) { return local_text(when, "%m-%d %H:%M"); }

// From here on a figure is written in scientific form.
constexpr double kLongest = 1e17;

std::string scientific_text(double value) {
  if (!std::isfinite(value)) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%.14e", value);
  std::string out = text;
  const size_t e = out.find('e');
  std::string mantissa = out.substr(0, e);
  // The point stops the stripping, so only zeros after it go: 1e300 is printed as
  // 1.00000000000000e+300 and becomes 1e+300.
  if (mantissa.find('.') != std::string::npos) {
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
  }
  return mantissa + out.substr(e);
}

std::string number_text(double value, int decimals) {
  if (!std::isfinite(value)) return "?";
  if (std::fabs(value) >= kLongest) return scientific_text(value);
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (length <= 0) return "?";
  std::string out(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*f", decimals, value);
  out.resize(static_cast<size_t>(length));
  // Without a point the zeros are part of the number: 100 must not become 1.
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  // -0.04 with one decimal prints as -0.0 and is stripped to -0.
  if (out == "-0") out = "0";
  return out;
}

std::string percent_text(double share) {
  const double percent = share * 100.0;
  // Tested before the two-decimal case, which would write a share of 0.00004 as 0%, since 0.004
  // percent rounds to 0.00. A share of 0 fails both tests and ends as 0%.
  if (share > 0 && share < kPpmBelowShare) return ppm_text(share);
  if (percent > 0 && percent < 1.0) return number_text(percent, 2) + "%";
  return number_text(std::round(percent), 0) + "%";
}

std::string ppm_text(double share) {
  return number_text(share * 1e6, share * 1e6 < 1 ? 2 : 0) + " ppm";
}

std::string count_text(double value) {
  if (!std::isfinite(value)) return "?";
  if (std::fabs(value) >= kLongest) return scientific_text(value);
  std::string digits = number_text(std::round(std::fabs(value)), 0);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: in 12345 before the 3. The sign
    // is added afterwards so that it is not counted.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string bytes_text(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (!std::isfinite(bytes) || bytes < 0) return "?";
  size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  return number_text(bytes, unit == 0 ? 0 : 1) + " " + kUnits[unit];
}

std::string duration_text(long long seconds) {
  if (seconds < 0) seconds = 0;
  // Rounds to the nearest minute: 89 seconds give 1 and 90 give 2, while under 30 give 0 and end
  // as 不到1分钟.
  const long long minutes = (seconds + 30) / 60;
  const long long days = minutes / 1440;
  const long long hours = minutes % 1440 / 60;
  const long long rest = minutes % 60;
  std::string out;
  if (days > 0) out += std::to_string(days) + "天";
  if (hours > 0) out += std::to_string(hours) + "小时";
  if (rest > 0 && days == 0) out += std::to_string(rest) + "分钟";
  return out.empty() ? "不到1分钟" : out;
}

std::string change_text(double change, const char* unit) {
  std::array<char, 64> digits{};
  const double shown = std::round(change * 10) / 10;
  // Rounding -0.04 gives negative zero, which would print as -0.0; the plain 0.0 makes it +0.0.
  std::snprintf(digits.data(), digits.size(), "%+.1f", shown == 0 ? 0.0 : shown);
  const std::string_view u = unit;
  std::string out = digits.data();
  if (u == "%") return out + " 个百分点";
  if (u == "°C") return out + "°C";
  if (u.empty()) return out;
  return out + " " + unit;
}

std::string row_length_text(time_t seconds) {
  if (seconds % 60 != 0 || seconds == 0) return std::to_string(seconds) + " 秒";
  return std::to_string(seconds / 60) + " 分钟";
}

std::string span_text(time_t from, time_t to) {
  const std::string a = time_text(from);
  const std::string b = time_text(to);
  // Relies on time_text starting with a ten-character date and a space; an offset after the clock
  // time is kept.
  return a + " 至 " + (a.substr(0, 10) == b.substr(0, 10) ? b.substr(11) : b);
}

std::string zone_text(time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  const long offset = local.tm_gmtoff;
  // The sign is written apart, so the division needs the absolute value: -12600 seconds give 210
  // minutes, then 03:30.
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char text[32];
  std::snprintf(text, sizeof text, "UTC%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return text;
}

std::string zone_text(time_t from, time_t to) {
  std::string text = zone_text(from);
  if (to <= from) return text;
  // The offset changes at most once within a day: find each day that holds a
  // change, then the second it takes effect.
  size_t changes = 0;
  for (time_t day = from; day < to; day += 86400) {
    time_t low = day;
    const time_t high_end = std::min<time_t>(day + 86400, to);
    if (offset_at(low) == offset_at(high_end)) continue;
    time_t high = high_end;  // offset_at(low) != offset_at(high)
    // Low keeps the old offset and high a different one until they are one second apart; high is
    // then the first second of the new offset.
    while (high - low > 1) {
      const time_t middle = low + (high - low) / 2;
      (offset_at(middle) == offset_at(low) ? low : high) = middle;
    }
    if (++changes > 4) {
      text += " 等";
      break;
    }
    text += "，" + time_text(high) + " 起为 " + zone_text(high);
  }
  return text;
}

// Looks at the two ends only: January to January in New York gives one offset, though zone_text
// over the same span lists both changes.
std::string ends_zone_text(time_t from, time_t to) {
  const std::string first = zone_text(from);
  const std::string last = zone_text(to);
  return first == last ? first : first + " 至 " + last;
}

std::string limits_text(Level level, const std::string& warning, const std::string& critical) {
  switch (level) {
    case Level::Critical:
      return "，严重线 " + critical;
    case Level::Warning:
      return "，警告线 " + warning;
    case Level::Normal:
      return "，警告线 " + warning + "，严重线 " + critical;
    case Level::NoData:
      return "";
  }
  return "";
}

// The characters shown_name puts a backslash before.
constexpr std::string_view kMarkup = "\\`*_[]<&|";

std::string shown_name(const std::string& name) {
  std::string out;
  for (char c : display_name(name)) {
    if (kMarkup.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string without_escapes(const std::string& markdown) {
  std::string out;
  out.reserve(markdown.size());
  for (size_t at = 0; at < markdown.size(); ++at) {
    // Drops the backslash and copies the next character in the same pass, so an escaped backslash
    // does not start another escape. Other backslashes stay.
    if (markdown[at] == '\\' && at + 1 < markdown.size() &&
        kMarkup.find(markdown[at + 1]) != std::string_view::npos) {
      ++at;
    }
    out += markdown[at];
  }
  return out;
}

bool natural_less(const std::string& a, const std::string& b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Without leading zeros, the longer run is the larger number.
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // Comparing length, then digits, needs no conversion, so long runs cannot overflow: 10 has
      // more digits than 9. Runs equal in value, such as 007 and 7, are passed over together.
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int order = a.compare(si, ei - si, b, sj, ej - sj);
      if (order != 0) return order < 0;
      i = ei;
      j = ej;
      continue;
    }
    // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would sort before
    // ASCII without the casts.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // At least one name has ended: the one with less left comes first, and for worker-07 and
  // worker-7 neither is less.
  return a.size() - i < b.size() - j;
}

}  // namespace kelmotra
