#include "findings/figure_text.h"

#include <cmath>
#include <cstdio>

#include "base/display_text.h"

namespace kelmotra {

std::string time_text(time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string number_text(double value, int decimals) {
  if (!std::isfinite(value)) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string out = text;
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  if (out == "-0") out = "0";
  return out;
}

std::string percent_text(double share) {
  const double percent = share * 100.0;
  if (percent > 0 && percent < 0.01) return "<0.01%";
  if (percent > 0 && percent < 1.0) return number_text(percent, 2) + "%";
  return number_text(std::round(percent), 0) + "%";
}

std::string count_text(double value) {
  if (!std::isfinite(value)) return "?";
  std::string digits = number_text(std::round(std::fabs(value)), 0);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string duration_text(long long seconds) {
  if (seconds < 0) seconds = 0;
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

// The ASCII punctuation characters CommonMark lets a backslash escape.
bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

std::string shown_name(const std::string& name) {
  const std::string shown = display_name(name);
  std::string out;
  for (char c : shown) {
    if (c == '<') {
      out += "&lt;";
    } else if (is_ascii_punctuation(c)) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kelmotra
