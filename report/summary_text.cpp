/*
 * Gathers the host's live figures once and renders them as the Markdown summary section of the
 * report. read_summary is the only function here that queries the system; it fills a
 * SummaryReadings, which summary_text then lays out line by line through one MarkdownWriter. The
 * processor share is passed in separately, so it must have been sampled before summary_text is
 * called. The number helpers turn raw doubles, byte counts and microseconds into text, and
 * snapshot_line builds a sentence of its own, independent of the readings.
 */
#include "report/summary_text.h"

#include <charconv>
#include <system_error>

#include "base/display_text.h"
#include "base/failure.h"
#include "base/logger.h"
#include "findings/figure_text.h"
#include "report/markdown_writer.h"

namespace kelmotra {
namespace {

// Binary units, 2^30 and 2^20 bytes, although the summary labels them "GB" and "MB".
constexpr std::uint64_t kGigabyte = 1073741824;
constexpr std::uint64_t kMegabyte = 1048576;

// `n` must lie in 0..99; outside that range the character sums no longer give digits.
std::string two_digits(std::int64_t n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

void value_line(MarkdownWriter& writer, const std::string& label, const std::string& value) {
  writer.write_paragraph("\t" + label + ": " + value);
}

void group_line(MarkdownWriter& writer, const std::string& title) {
  writer.write_list("**" + title + ":**");
}

}  // namespace

std::string decimal_text(double value) {
  // Large enough for every double in fixed notation: the largest has 309 digits, the smallest 324
  // decimals.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0");
  // Text holding a point is left alone, and so are "inf" and "nan", whose letters fail this test.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

std::string amount_text(std::uint64_t bytes, std::uint64_t unit) {
  // Whole units and hundredths apart, so that no product can overflow.
  std::uint64_t whole = bytes / unit;
  std::uint64_t part = bytes % unit * 100;  // below 100 * unit
  std::uint64_t hundredths = part / unit;
  std::uint64_t twice_remainder = part % unit * 2;
  // A tie goes to the even hundredth: an eighth of a unit is 12.5 hundredths and stays 12, three
  // eighths are 37.5 and become 38.
  if (twice_remainder > unit || (twice_remainder == unit && hundredths % 2 == 1)) ++hundredths;
  // Rounding up can fill a whole unit: 1073741823 bytes in GB give 99 hundredths, rounded to 100,
  // hence "1.00".
  if (hundredths == 100) {
    hundredths = 0;
    ++whole;
  }
  return std::to_string(whole) + "." + two_digits(static_cast<std::int64_t>(hundredths));
}

std::string uptime_text(std::int64_t microseconds) {
  constexpr std::int64_t kDay = 86400LL * 1000000;
  std::int64_t days = microseconds / kDay;
  std::int64_t rest = microseconds % kDay;
  // Division truncates toward zero, so a negative span leaves a negative rest. Borrowing a day
  // fixes that: -1000000 gives 0 days and -1000000, then -1 day and 86399 seconds. The clock part
  // below relies on a rest that is not negative.
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  std::int64_t seconds = rest / 1000000;
  std::int64_t fraction = rest % 1000000;
  std::string text;
  if (days != 0) {
    text = std::to_string(days) + (days == 1 || days == -1 ? " day, " : " days, ");
  }
  // Hours are not padded: 90061 seconds read "1 day, 1:01:01".
  text += std::to_string(seconds / 3600) + ":" + two_digits(seconds / 60 % 60) + ":" +
          two_digits(seconds % 60);
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Leading zeros keep the place value: 5000 microseconds become ".005000". The fraction is
    // below 1000000, so the pad length cannot go below zero.
    text += "." + std::string(6 - digits.size(), '0') + digits;
  }
  return text;
}

std::string load_text(const LoadAverages& load) {
  return "(" + decimal_text(load.one) + ", " + decimal_text(load.five) + ", " +
         decimal_text(load.fifteen) + ")";
}

SummaryReadings read_summary(SystemStatistics& statistics) {
  SummaryReadings r;
  r.identity = statistics.identity();
  r.cores = statistics.cores();
  r.load = statistics.load();
  r.memory = statistics.memory();
  r.disk = statistics.disk();
  r.network = statistics.network();
  // The one reading the summary cannot do without: when it fails the line
  // says so and why, and the run goes on.
  try {
    r.uptime = uptime_text(statistics.uptime_microseconds());
  } catch (const Failure& e) {
    Logger("summary_text.uptime").warning(e.what());
    r.uptime = std::string("无法读取（") + e.what() + "）";
  }
  r.process_count = statistics.process_count();
  return r;
}

std::string snapshot_line(const std::string& node, const std::string& when, bool findings,
                          const std::string& other_host, bool markdown) {
  const auto shown = [markdown](const std::string& name) {
    return markdown ? shown_name(name) : display_name(name);
  };
  // The last choice also ends the sentence, so the note on the other host has to come before it.
  return "以下为生成本报告的主机 " + shown(node) + " 在 " + when + " 的实时状态" +
         (other_host.empty() ? "" : "（不是 " + shown(other_host) + " 的）") +
         (findings ? "，期间内的情况见“关键发现”。" : "。");
}

std::string summary_text(const SummaryReadings& r, double cpu_percent, const std::string& intro) {
  MarkdownWriter writer;
  writer.write_header("主要指标摘要", 3);
  if (!intro.empty()) writer.write_paragraph(intro);
  const HostIdentity& id = r.identity;
  value_line(writer, "系统", id.system);
  value_line(writer, "系统版本", id.kernel_version);
  value_line(writer, "系统名称", id.node);
  value_line(writer, "发行版", id.platform);
  value_line(writer, "处理器架构", id.machine);
  value_line(writer, "处理器名称", id.processor);

  group_line(writer, "CPU信息");
  value_line(writer, "CPU使用率", decimal_text(cpu_percent) + "%");
  const CoreCounts& cores = r.cores;
  // The physical count is optional and is dereferenced only when present; the logical count is
  // shown either way.
  value_line(writer, "CPU核心数",
             (cores.physical ? std::to_string(*cores.physical) : std::string("未知")) +
                 " 物理核心, " + std::to_string(cores.logical) + " 逻辑核心");
  value_line(writer, "负载平均值", load_text(r.load));

  group_line(writer, "内存使用情况");
  value_line(writer, "总内存", amount_text(r.memory.total, kGigabyte) + " GB");
  value_line(writer, "可用内存", amount_text(r.memory.available, kGigabyte) + " GB");
  value_line(writer, "内存使用率", decimal_text(r.memory.percent) + "%");

  group_line(writer, "磁盘使用情况");
  value_line(writer, "总磁盘空间", amount_text(r.disk.total, kGigabyte) + " GB");
  value_line(writer, "已使用磁盘空间", amount_text(r.disk.used, kGigabyte) + " GB");
  value_line(writer, "剩余磁盘空间", amount_text(r.disk.free, kGigabyte) + " GB");
  value_line(writer, "磁盘使用率", decimal_text(r.disk.percent) + "%");

  group_line(writer, "网络信息");
  value_line(writer, "发送字节数", amount_text(r.network.sent, kMegabyte) + " MB");
  value_line(writer, "接收字节数", amount_text(r.network.received, kMegabyte) + " MB");

  group_line(writer, "系统运行时间");
  // Already text: the formatted span or the reason it could not be read.
  value_line(writer, "系统运行时间", r.uptime);

  group_line(writer, "进程信息");
  value_line(writer, "当前运行的进程数量", std::to_string(r.process_count));

  group_line(writer, "外设以及用户操作信息");
  // Fixed text: the names are listed whether or not those files were written.
  writer.write_paragraph(
      "用户操作记录文件: usercmd.csv[用户操作命令详细记录] , "
      "useCmdSummary.txt[用户操作命令摘要] , usercount.txt[用户登录信息记录] , "
      "device.txt[usb设备插拔记录]");
  return writer.content();
}

}  // namespace kelmotra
