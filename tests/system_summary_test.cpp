/*
 * Checks the system summary at three levels: whole texts built from fixed readings, the helpers
 * that format numbers or parse Linux proc texts, and one run against the real machine. A fake
 * statistics source feeds read_summary, whose result goes to summary_text together with a
 * processor share that the caller supplies. The fake logs each call, so the tests can also check
 * the order of the readings. The live test cannot know its values beforehand, so it matches the
 * text against patterns and compares some readings with what the system itself reports.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/failure.h"
#include "report/markdown_writer.h"
#include "report/proc_texts.h"
#include "report/summary_text.h"
#include "report/system_readings.h"

namespace kelmotra {
namespace {

// Returns fixed readings and remembers the order in which they were asked for.
class FixedStatistics : public SystemStatistics {
 public:
  // These defaults belong together with kExpectedSummary: changing one of them changes a line
  // there. Tests that need another value change it on their own instance.
  HostIdentity id{"Linux",  "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)",
                  "web-01", "Linux-6.1.0-18-amd64-x86_64-with-glibc2.36",
                  "x86_64", "AMD EPYC 7B13"};
  double cpu = 3.2;
  CoreCounts core_counts{4u, 8u};
  LoadAverages load_averages{0.52, 0.58, 0.59};
  MemoryReading mem{8589934592, 6442450944, 25.0};
  // Total, used and free, then the percent. The share is taken from used plus free, not from the
  // total: 134217728 of 536870912 bytes is 25%, although the total is about 15.5 GB.
  DiskReading dsk{16658776064, 134217728, 402653184, 25.0};
  NetworkReading net{1048576, 5242880};
  // Microseconds, built from 3 days, 4 hours, 5 minutes and 6 seconds plus a fraction of 123456.
  // The LL suffixes keep the arithmetic in 64 bits, since the product is far beyond 32.
  std::int64_t up = (3LL * 86400 + 4LL * 3600 + 5LL * 60 + 6) * 1000000 + 123456;
  std::uint64_t processes = 187;
  // One letter per call, in call order. It is never cleared, so a test that compares it needs a
  // fresh instance.
  std::string asked;

  // The comma operator runs note first and then yields the field, so the call is logged before its
  // value is returned. The other overrides that return a value work the same way.
  HostIdentity identity() override { return note("i"), id; }
  void start_cpu_sample() override { note("s"); }
  double cpu_percent() override { return note("c"), cpu; }
  CoreCounts cores() override { return note("k"), core_counts; }
  LoadAverages load() override { return note("l"), load_averages; }
  MemoryReading memory() override { return note("m"), mem; }
  DiskReading disk() override { return note("d"), dsk; }
  NetworkReading network() override { return note("n"), net; }
  std::int64_t uptime_microseconds() override { return note("u"), up; }
  std::uint64_t process_count() override { return note("p"), processes; }

 private:
  void note(const char* what) { asked += what; }
};

// Compared as a whole, so blank lines, tabs and the order of sections all count. The last line,
// naming the record files, is the one entry without a leading tab.
const char* const kExpectedSummary =
    "### 主要指标摘要\n\n"
    "\t系统: Linux\n\n"
    "\t系统版本: #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)\n\n"
    "\t系统名称: web-01\n\n"
    "\t发行版: Linux-6.1.0-18-amd64-x86_64-with-glibc2.36\n\n"
    "\t处理器架构: x86_64\n\n"
    "\t处理器名称: AMD EPYC 7B13\n\n"
    "- **CPU信息:**\n\n"
    "\tCPU使用率: 3.2%\n\n"
    "\tCPU核心数: 4 物理核心, 8 逻辑核心\n\n"
    "\t负载平均值: (0.52, 0.58, 0.59)\n\n"
    "- **内存使用情况:**\n\n"
    "\t总内存: 8.00 GB\n\n"
    "\t可用内存: 6.00 GB\n\n"
    "\t内存使用率: 25.0%\n\n"
    "- **磁盘使用情况:**\n\n"
    "\t总磁盘空间: 15.51 GB\n\n"
    "\t已使用磁盘空间: 0.12 GB\n\n"
    "\t剩余磁盘空间: 0.38 GB\n\n"
    "\t磁盘使用率: 25.0%\n\n"
    "- **网络信息:**\n\n"
    "\t发送字节数: 1.00 MB\n\n"
    "\t接收字节数: 5.00 MB\n\n"
    "- **系统运行时间:**\n\n"
    "\t系统运行时间: 3 days, 4:05:06.123456\n\n"
    "- **进程信息:**\n\n"
    "\t当前运行的进程数量: 187\n\n"
    "- **外设以及用户操作信息:**\n\n"
    "用户操作记录文件: usercmd.csv[用户操作命令详细记录] , useCmdSummary.txt[用户操作命令摘要] , "
    "usercount.txt[用户登录信息记录] , device.txt[usb设备插拔记录]\n\n";

// The expected letters contain neither "s" nor "c": read_summary must not start or finish a
// processor sample.
TEST(SystemSummaryTest, EveryLineInOrderFromFixedReadings) {
  FixedStatistics fixed;
  const SummaryReadings readings = read_summary(fixed);
  // The processor share is a sample over time: the readings leave it to the caller.
  EXPECT_EQ(fixed.asked, "iklmdnup");
  EXPECT_EQ(summary_text(readings, fixed.cpu), kExpectedSummary);
}

// Each row changes one reading and looks for the one line that should follow from it. The rest of
// the text is not compared here.
TEST(SystemSummaryTest, LinesThatDependOnSingleReadings) {
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(FixedStatistics&);
    const char* line;
  };
  const Row rows[] = {
      {"idle host", [](FixedStatistics& s) { s.cpu = 0.0; }, "\tCPU使用率: 0.0%\n\n"},
      {"fully loaded", [](FixedStatistics& s) { s.cpu = 100.0; }, "\tCPU使用率: 100.0%\n\n"},
      {"unknown physical cores",
       [](FixedStatistics& s) {
         // An absent physical count is printed as the word for unknown, while the logical count
         // still appears as a number.
         s.core_counts = {std::nullopt, 8u};
       },
       "\tCPU核心数: 未知 物理核心, 8 逻辑核心\n\n"},
      {"whole load averages",
       [](FixedStatistics& s) {
         s.load_averages = {1.0, 0.5, 0.0};
       },
       "\t负载平均值: (1.0, 0.5, 0.0)\n\n"},
      {"one day and a fraction", [](FixedStatistics& s) { s.up = 86400LL * 1000000 + 1500000; },
       "\t系统运行时间: 1 day, 0:00:01.500000\n\n"},
      {"two days", [](FixedStatistics& s) { s.up = 2 * 86400LL * 1000000; },
       "\t系统运行时间: 2 days, 0:00:00\n\n"},
      {"empty processor name", [](FixedStatistics& s) { s.id.processor = ""; },
       "\t处理器名称: \n\n"},
      {"markdown characters unescaped", [](FixedStatistics& s) { s.id.node = "*a<b>#"; },
       "\t系统名称: *a<b>#\n\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, so that one row's change cannot leak into the next.
    FixedStatistics fixed;
    row.change(fixed);
    const std::string text = summary_text(read_summary(fixed), fixed.cpu);
    EXPECT_NE(text.find(row.line), std::string::npos) << text;
  }
}

// The uptime is the one reading the summary cannot leave out: refused, it is one
// line saying why, and every other line stays as it was.
TEST(SystemSummaryTest, RefusedUptimeIsOneLineAndTheSummaryGoesOn) {
  struct Refusing : FixedStatistics {
    std::int64_t uptime_microseconds() override {
      // Called only to log the "u" before throwing, so the order check at the end of the test can
      // expect the same letters as for a successful run.
      FixedStatistics::uptime_microseconds();
      throw Failure("cannot read the boot time from /proc/stat: no btime line");
    }
  } refusing;
  const std::string text = summary_text(read_summary(refusing), refusing.cpu);
  std::string expected = kExpectedSummary;
  const std::string line = "\t系统运行时间: 3 days, 4:05:06.123456\n\n";
  // Swaps just the uptime line in the expected text. If that line were no longer in
  // kExpectedSummary, find would return npos and replace would throw, so the test cannot pass by
  // accident.
  expected.replace(expected.find(line), line.size(),
                   "\t系统运行时间: 无法读取（cannot read the boot time from /proc/stat: no btime "
                   "line）\n\n");
  EXPECT_EQ(text, expected);
  EXPECT_EQ(refusing.asked, "iklmdnup");
}

TEST(SystemSummaryTest, RefusedReadingStopsTheSummary) {
  struct Refusing : FixedStatistics {
    // Unlike a refused uptime, a Failure from the load reading must leave read_summary and reach
    // the caller.
    LoadAverages load() override { throw Failure("cannot read load averages from /proc/loadavg"); }
  } refusing;
  EXPECT_THROW(read_summary(refusing), Failure);
}

// The text carries as many digits as the double needs, which is why 0.1 + 0.2 shows its full tail,
// and a whole number keeps ".0".
TEST(SummaryNumberFormsTest, DecimalText) {
  const std::pair<double, const char*> rows[] = {
      {3.2, "3.2"},
      {100.0, "100.0"},
      {0.5, "0.5"},
      {0.0, "0.0"},
      {33.3, "33.3"},
      {12.0, "12.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100000.0, "100000.0"},  // fixed notation, never "1e+05"
      {0.0001, "0.0001"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(decimal_text(value), text) << text;
}

TEST(SummaryNumberFormsTest, TwoDecimalAmountsRoundHalfToEven) {
  // Binary units: GB is 2^30 bytes and MB is 2^20, so one eighth of a GB is exactly 0.125 and
  // gives a true tie.
  constexpr std::uint64_t GB = 1073741824, MB = 1048576;
  struct Row {
    std::uint64_t bytes, unit;
    const char* text;
  };
  // Half a hundredth of a GB is 5368709.12 bytes, which lies between the two rows around it. The
  // last row is the largest 64-bit count: multiplied by 100 it would no longer fit in 64 bits, yet
  // it must still come out right.
  const Row rows[] = {
      {8589934592, GB, "8.00"},
      {134217728, GB, "0.12"},  // one eighth: tie, down to even
      {402653184, GB, "0.38"},  // three eighths: tie, up to even
      {671088640, GB, "0.62"},
      {939524096, GB, "0.88"},  // five and seven eighths
      {16658776064, GB, "15.51"},
      {0, GB, "0.00"},
      {GB - 1, GB, "1.00"},   // carries into the whole part
      {5368709, GB, "0.00"},  // just below half a hundredth
      {5368710, GB, "0.01"},  // just above it
      {MB / 200 * 3, MB, "0.01"},
      {1048576ULL * 1536, MB, "1536.00"},
      {18446744073709551615ULL, GB, "17179869184.00"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(amount_text(row.bytes, row.unit), row.text) << row.bytes << " / " << row.unit;
  }
}

TEST(SummaryNumberFormsTest, UptimeText) {
  constexpr std::int64_t S = 1000000, D = 86400 * S;
  // Hours have no leading zero, minutes and seconds have two digits, and the fraction is left out
  // when it is zero. A negative time rounds its days down: minus one second is minus one day plus
  // 23:59:59.
  const std::pair<std::int64_t, const char*> rows[] = {
      {3 * D + (4 * 3600 + 5 * 60 + 6) * S + 123456, "3 days, 4:05:06.123456"},
      {D + S + 500000, "1 day, 0:00:01.500000"},
      {(7 * 60 + 3) * S + 1, "0:07:03.000001"},
      {5 * (3600 * S), "5:00:00"},
      {0, "0:00:00"},
      {D - 1, "23:59:59.999999"},
      {-S, "-1 day, 23:59:59"},
  };
  for (const auto& [us, text] : rows) EXPECT_EQ(uptime_text(us), text) << text;
}

TEST(ProcTextsTest, CpuTimesAndPercent) {
  CpuTimes t;
  // Guest time is inside user already and must not be counted twice.
  ASSERT_TRUE(parse_cpu_times("cpu  100 0 50 800 40 5 5 0 30 0\ncpu0 1 2 3 4\n", t));
  // The first eight fields add up to 1000, and the guest field of 30 is left out. Idle is 800 idle
  // plus 40 iowait.
  EXPECT_EQ(t.total, 1000u);
  EXPECT_EQ(t.idle, 840u);
  ASSERT_TRUE(parse_cpu_times("intr 1\ncpu  1 2 3 4\n", t));  // an old kernel's four fields
  // The same object is parsed into again, so 10 also shows that the old total is replaced and not
  // added to.
  EXPECT_EQ(t.total, 10u);
  // A line for a single core does not stand in for the line of all cores.
  EXPECT_FALSE(parse_cpu_times("cpu0 1 2 3 4\n", t));

  struct Row {
    const char* name;
    CpuTimes before, after;
    std::uint64_t own;
    double percent;
  };
  // Each pair is total, then idle. With own time, 500 busy ticks less 200 leave 300 of 1000, or
  // 30.0. When own time exceeds the 100 busy ticks the result stops at zero, where a plain
  // unsigned subtraction would wrap. Equal samples give zero instead of a division by zero.
  const Row rows[] = {
      {"idle", {1000, 900}, {1100, 1000}, 0, 0.0},
      {"fully busy", {1000, 900}, {1100, 900}, 0, 100.0},
      {"iowait counts as idle", {0, 0}, {300, 200}, 0, 33.3},
      {"steal counts as busy", {0, 0}, {1000, 968}, 0, 3.2},
      {"no time passed", {5, 5}, {5, 5}, 0, 0.0},
      {"the run's own time counts as idle", {0, 0}, {1000, 500}, 200, 30.0},
      {"the run's own time beyond the busy time", {0, 0}, {1000, 900}, 300, 0.0},
  };
  for (const Row& row : rows) {
    EXPECT_DOUBLE_EQ(cpu_percent_between(row.before, row.after, row.own), row.percent) << row.name;
  }
}

TEST(ProcTextsTest, ProcessTicksAfterTheLastParenthesis) {
  struct Row {
    const char* text;
    bool parsed;
    std::uint64_t ticks;
  };
  // After the closing parenthesis come the state and ten numbers, and the next two numbers are
  // added: 700 + 300 = 1000. A missing or non-numeric one of these makes the parse fail.
  const Row rows[] = {
      {"1234 (kelmotra_run) S 1 2 3 4 5 6 7 8 9 10 700 300 0 0 20 0 1\n", true, 1000},
      // A name may hold blanks and parentheses: only the last ")" ends it.
      {"42 (a) b (c)) R 1 2 3 4 5 6 7 8 9 10 5 6 0 0 20 0 1\n", true, 11},
      {"42 (short) R 1 2 3 4 5 6 7 8 9 10 5\n", false, 0},
      {"42 no name R 1 2 3 4 5 6 7 8 9 10 5 6\n", false, 0},
      {"42 (x) R 1 2 3 4 5 6 7 8 9 10 five 6\n", false, 0},
  };
  for (const Row& row : rows) {
    // Set to zero before each call, so the failing rows also check that no partial sum is left in
    // the output.
    std::uint64_t ticks = 0;
    EXPECT_EQ(parse_process_ticks(row.text, ticks), row.parsed) << row.text;
    EXPECT_EQ(ticks, row.ticks) << row.text;
  }
}

TEST(ProcTextsTest, MemoryNetworkDiskBootAndModel) {
  MemoryReading m;
  ASSERT_TRUE(
      parse_meminfo("MemTotal:        8388608 kB\nMemFree:  100 kB\n"
                    "MemAvailable:    6291456 kB\nBuffers: 5 kB\n",
                    m));
  // The text counts in kB of 1024 bytes: 8388608 * 1024 = 8589934592. The percent is the part not
  // available, here 2097152 of 8388608, or 25.
  EXPECT_EQ(m.total, 8589934592u);
  EXPECT_EQ(m.available, 6442450944u);
  EXPECT_DOUBLE_EQ(m.percent, 25.0);
  // Without MemAvailable: free + buffers + cached.
  ASSERT_TRUE(
      parse_meminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 150 kB\n", m));
  // 100 + 50 + 150 = 300 kB, which leaves 70% of the 1000 kB in use.
  EXPECT_EQ(m.available, 300u * 1024);
  EXPECT_DOUBLE_EQ(m.percent, 70.0);
  // Without a total there is nothing to take a share of, so the parse is refused.
  EXPECT_FALSE(parse_meminfo("MemFree: 1 kB\n", m));

  // The eth0 row has no blank after the colon, so a parser that splits on blanks alone would join
  // the name to the first count.
  const std::string net_dev =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
      "drop fifo colls carrier compressed\n"
      "    lo:    4227      45    0    0    0     0          0         0     4227      45    0    "
      "0    0     0       0          0\n"
      "  eth0:123456789012 9 0 0 0 0 0 0 987654321 8 0 0 0 0 0 0\n";
  NetworkReading n = parse_net_dev(net_dev);
  // Received is the first number after the colon and sent is the ninth. All interfaces are summed,
  // the loopback one included.
  EXPECT_EQ(n.received, 4227u + 123456789012u);
  EXPECT_EQ(n.sent, 4227u + 987654321u);

  // 5% of the blocks are reserved: df's percent leaves them out.
  DiskReading d = disk_reading(1000, 400, 350, 4096);
  // The arguments are total, free and available blocks, then the block size. Used is 1000 - 400 =
  // 600 blocks, and the percent is 600 of 600 + 350, or 63.157..., rounded to 63.2. A disk of no
  // blocks gives 0 percent.
  EXPECT_EQ(d.total, 4096000u);
  EXPECT_EQ(d.used, 600u * 4096);
  EXPECT_EQ(d.free, 350u * 4096);
  EXPECT_DOUBLE_EQ(d.percent, 63.2);
  EXPECT_DOUBLE_EQ(disk_reading(0, 0, 0, 4096).percent, 0.0);

  LoadAverages load;
  ASSERT_TRUE(parse_loadavg("0.52 0.58 0.59 2/187 4242\n", load));
  EXPECT_EQ(load_text(load), "(0.52, 0.58, 0.59)");
  ASSERT_TRUE(parse_loadavg("1.00 0.50 0.00 1/90 7\n", load));
  EXPECT_EQ(load_text(load), "(1.0, 0.5, 0.0)");
  EXPECT_FALSE(parse_loadavg("", load));

  std::int64_t boot = 0;
  ASSERT_TRUE(parse_boot_time("cpu 1 2 3 4\nbtime 1709629200\nprocesses 5\n", boot));
  EXPECT_EQ(boot, 1709629200);
  EXPECT_FALSE(parse_boot_time("cpu 1 2 3 4\n", boot));

  // The first model name wins, and the blanks at its end are cut off. A text without such a line
  // yields an empty string.
  EXPECT_EQ(parse_model_name("processor\t: 0\nmodel name\t: AMD EPYC 7B13  \nmodel name\t: x\n"),
            "AMD EPYC 7B13");
  EXPECT_EQ(parse_model_name("processor\t: 0\nBogoMIPS\t: 50.00\n"), "");
}

// True when `text` fits `pattern`, in which "#" stands for one or more digits
// and "?" for exactly one; every other character stands for itself.
bool fits(const std::string& text, const std::string& pattern) {
  size_t t = 0;
  for (char p : pattern) {
    auto digit = [&] { return t < text.size() && text[t] >= '0' && text[t] <= '9'; };
    // "#" takes every digit it can and gives none back, so a pattern must not put another digit
    // mark straight after it: "#?" could never match.
    if (p == '#' || p == '?') {
      if (!digit()) return false;
      ++t;
      while (p == '#' && digit()) ++t;
    } else if (t < text.size() && text[t] == p) {
      ++t;
    } else {
      return false;
    }
  }
  // Text left over after the pattern is a mismatch, so "3.25%" does not fit "#.?%".
  return t == text.size();
}

// The value of the line TAB "{label}: " ... LF LF, or "(missing)".
std::string value_of(const std::string& text, const std::string& label) {
  // The tab in front and the colon behind tie the match to a whole label, so a short label is not
  // found inside a longer one, nor in a section heading.
  const std::string head = "\t" + label + ": ";
  size_t at = text.find(head);
  if (at == std::string::npos) return "(missing)";
  at += head.size();
  // If no blank line follows, find returns npos, the length becomes huge, and substr takes the
  // rest of the text.
  return text.substr(at, text.find("\n\n", at) - at);
}

// One reading of this machine: the forms are right and the values plausible.
TEST(SystemSummaryTest, ReadsThisMachine) {
  LinuxStatistics live;
  // Started before the readings so that some time passes until cpu_percent is asked for its share.
  live.start_cpu_sample();
  const SummaryReadings readings = read_summary(live);
  const std::string text = summary_text(readings, live.cpu_percent());
  struct Form {
    const char* label;
    // Alternatives: the value has to fit at least one of them. The core line needs two because the
    // physical count may be unknown.
    std::vector<const char*> patterns;
  };
  const Form forms[] = {
      {"CPU使用率", {"#.?%"}},
      {"CPU核心数", {"# 物理核心, # 逻辑核心", "未知 物理核心, # 逻辑核心"}},
      {"总内存", {"#.?? GB"}},
      {"可用内存", {"#.?? GB"}},
      {"内存使用率", {"#.?%"}},
      {"总磁盘空间", {"#.?? GB"}},
      {"已使用磁盘空间", {"#.?? GB"}},
      {"剩余磁盘空间", {"#.?? GB"}},
      {"磁盘使用率", {"#.?%"}},
      {"发送字节数", {"#.?? MB"}},
      {"接收字节数", {"#.?? MB"}},
      {"当前运行的进程数量", {"#"}},
  };
  for (const Form& form : forms) {
    const std::string value = value_of(text, form.label);
    bool any = false;
    for (const char* pattern : form.patterns) any = any || fits(value, pattern);
    EXPECT_TRUE(any) << form.label << ": " << value;
  }
  EXPECT_EQ(value_of(text, "系统"), "Linux");
  EXPECT_NE(value_of(text, "发行版").find("-with-glibc"), std::string::npos);
  const std::string load = value_of(text, "负载平均值");
  bool load_fits = false;
  // Each average may show one or two decimals, since 0.50 is printed as 0.5, so all eight
  // combinations are tried.
  for (const char* a : {"#.?", "#.??"}) {
    for (const char* b : {"#.?", "#.??"}) {
      for (const char* c : {"#.?", "#.??"}) {
        load_fits = load_fits || fits(load, std::string("(") + a + ", " + b + ", " + c + ")");
      }
    }
  }
  EXPECT_TRUE(load_fits) << load;
  std::string clock = value_of(text, "系统运行时间");
  // The day part appears only from one day on. It is checked and cut off, and the clock behind it
  // is then matched with or without a fraction.
  size_t comma = clock.find(", ");
  if (comma != std::string::npos) {
    EXPECT_TRUE(fits(clock.substr(0, comma), "# day") || fits(clock.substr(0, comma), "# days"))
        << clock;
    clock = clock.substr(comma + 2);
  }
  EXPECT_TRUE(fits(clock, "#:??:??") || fits(clock, "#:??:??.??????")) << clock;

  CoreCounts cores = live.cores();
  EXPECT_EQ(cores.logical, static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN)));
  if (cores.physical) {
    EXPECT_GE(*cores.physical, 1u);
    EXPECT_LE(*cores.physical, cores.logical);
  }
  MemoryReading memory = live.memory();
  EXPECT_EQ(memory.total / 4096, static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                                     static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) / 4096);
  EXPECT_LE(memory.available, memory.total);
  DiskReading disk = live.disk();
  EXPECT_GT(disk.total, 0u);
  EXPECT_LE(disk.used, disk.total);
  EXPECT_GE(disk.percent, 0.0);
  EXPECT_LE(disk.percent, 100.0);
  HostIdentity id = live.identity();
  EXPECT_FALSE(id.processor.empty());
  // A search with rfind from position 0 can match only at the start, so this checks that the
  // platform begins with the system name and a dash.
  EXPECT_EQ(id.platform.rfind(id.system + "-", 0), 0u);

  // The uptime agrees with the kernel's own count of seconds since boot (in UTC,
  // so that no change of summer time lies between the two clock readings).
  const char* saved_tz = std::getenv("TZ");
  // Copied because the setenv call below may invalidate the text that getenv pointed to. The
  // pointer itself is used later only to tell whether TZ was set.
  const std::string saved = saved_tz ? saved_tz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  double kernel_uptime = 0;
  std::ifstream("/proc/uptime") >> kernel_uptime;
  double uptime = static_cast<double>(live.uptime_microseconds()) / 1e6;
  // An unset TZ is removed again rather than set to an empty string, which would mean something
  // different. The old zone comes back before the check, so it holds for later tests in this
  // process too.
  if (saved_tz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  // In seconds. The two values are read one after the other, so they are compared with a margin
  // and not for equality.
  EXPECT_NEAR(uptime, kernel_uptime, 5.0);
}

}  // namespace
}  // namespace kelmotra
