// How the checks read their files: every failure an item, parts at other steps
// resampled, and no time outside the period, each time in its own offset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/failure.h"
#include "finding_lookup.h"
#include "findings/check_table.h"
#include "findings/checks.h"
#include "findings/figure_text.h"
#include "rrd/series_source.h"
#include "rrd_header_fixture.h"
#include "temp_folder.h"
#include "tests/testhost/test_host.h"

#define RRD_EXPORT_DEPRECATED
#include <rrd.h>

namespace kelmotra {
namespace {

using testing_support::TempFolder;
using testing_support::write_bytes;

constexpr time_t kEnd = 1798000000;

// Reads in place, except that the files whose paths end in one of `refused`
// fail with the message the reader would give ("{cause}" after the usual head).
class RefusingSource : public SeriesSource {
 public:
  std::map<std::string, std::string> refused;  // path suffix -> cause

  Series fetch(const FetchRequest& request) override {
    for (const auto& [suffix, cause] : refused) {
      if (request.path.size() >= suffix.size() &&
          request.path.compare(request.path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        throw Failure("cannot read " + request.path + " (" + request.cf + "): " + cause);
      }
    }
    return in_place_.fetch(request);
  }

 private:
  LibrrdSeriesSource in_place_;
};

testhost::TestHostOptions small_host(const std::string& root) {
  testhost::TestHostOptions host;
  host.root = root;
  host.host = "web1";
  host.days = 2;
  host.end_time = kEnd;
  host.cpus = 4;
  host.disks = {"sda"};
  host.nvme_disks = {};
  host.interfaces = {"lo"};
  host.processes = {"sshd"};
  return host;
}

CheckInput day_of(const std::string& host_dir) {
  CheckInput input;
  input.data_folder = host_dir;
  input.start = kEnd - 86400;
  input.end = kEnd;
  input.flush.complete = true;
  input.live = {{"0", "1", "2", "3"}, {"sda"}, {"lo"}};
  return input;
}

// A fetch that fails for any reason is a 无数据 item naming the file and the
// cause, in place of the item the file was for: no item goes missing.
TEST(CheckReadingTest, EveryFetchThatFailsIsAnItemNamingTheFileAndTheCause) {
  TempFolder root{"failures"};
  struct Row {
    const char* name;
    std::function<void(const std::string& host, RefusingSource&)> make;
    std::vector<std::pair<const char*, std::string>> items;  // subject, phrase
  } rows[] = {
      {"not an RRD file",
       [](const std::string& host, RefusingSource&) {
         write_bytes(host + "/cpu-3/cpu-user.rrd", "not an RRD file");
       },
       {{"CPU", "无法读取 cpu-3/cpu-user.rrd：not an RRD file"}}},
      {"a header refused (step 0)",
       [](const std::string& host, RefusingSource&) {
         testing_support::set_rrd_step(host + "/load/load.rrd", 0);
       },
       {{"系统负载", "无法读取 load/load.rrd：its step is 0"},
        {"数据采集", "无法读取 load/load.rrd：its step is 0"}}},
      {"the reader killed",
       [](const std::string&, RefusingSource& source) {
         source.refused["sensors-coretemp-isa-0000/temperature-temp1.rrd"] =
             "file reader 4242 ended: killed by signal 9";
       },
       {{"CPU温度 temp1",
         "无法读取 sensors-coretemp-isa-0000/temperature-temp1.rrd：file reader "
         "4242 ended: killed by signal 9"}}},
      {"the reader stopped past its deadline",
       [](const std::string&, RefusingSource& source) {
         source.refused["memory/memory-cached.rrd"] =
             "file reader 4242 did not answer within 30 s (graph_timeout) and was killed";
       },
       {{"内存", "无法读取 memory/memory-cached.rrd：file reader 4242 did not answer"}}},
      {"the values bound",
       [](const std::string&, RefusingSource& source) {
         source.refused["conntrack/conntrack.rrd"] =
             "a fetch at its step of 1 s would return 5000002 rows of 1 values, more than "
             "4000000 values";
       },
       {{"连接跟踪", "无法读取 conntrack/conntrack.rrd：a fetch at its step of 1 s"}}},
      {"the processors refused: the load cannot be had per processor either",
       [](const std::string&, RefusingSource& source) {
         for (const char* cpu : {"cpu-0", "cpu-1", "cpu-2", "cpu-3"}) {
           source.refused[std::string(cpu) + "/cpu-idle.rrd"] =
               "the file reader ended 5 times; no more files are read";
         }
       },
       {{"CPU", "：the file reader ended 5 times"},
        {"系统负载", "：the file reader ended 5 times"}}},
  };
  const std::string healthy_dir = testhost::write_test_host(small_host(root / "healthy")).host_dir;
  RefusingSource none;
  const size_t healthy = run_checks(day_of(healthy_dir), none).findings.size();
  size_t index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string host =
        testhost::write_test_host(small_host(root / ("h" + std::to_string(index++)))).host_dir;
    RefusingSource source;
    row.make(host, source);
    const CheckOutcome outcome = run_checks(day_of(host), source);
    EXPECT_EQ(outcome.findings.size(), healthy) << listed(outcome.findings);
    for (const auto& [subject, phrase] : row.items) {
      const Finding* item = find(outcome.findings, subject);
      ASSERT_NE(item, nullptr) << subject << "\n" << listed(outcome.findings);
      EXPECT_EQ(item->level, Level::NoData) << subject << "：" << item->text;
      EXPECT_NE(item->text.find(phrase), std::string::npos) << subject << "：" << item->text;
    }
  }
}

// The process checks let go of each process's rows once its figures are taken,
// a failed fetch included; what the host's checks fetched stays for the later
// checks that read it again.
TEST(CheckReadingTest, TheProcessChecksHoldNoRowsOfAProcessAfterIt) {
  TempFolder root{"release"};
  testhost::TestHostOptions options = small_host(root / "h");
  options.processes = {"sshd", "nginx", "cron"};
  const std::string host = testhost::write_test_host(options).host_dir;
  RefusingSource source;
  source.refused["processes-cron/ps_rss.rrd"] = "broken";
  CheckRun run(day_of(host), source);
  run.begin_check();
  check_load(run);
  run.end_check();
  const size_t host_files = run.held();
  ASSERT_GT(host_files, 0u);
  const std::pair<const char*, void (*)(CheckRun&)> checks[] = {
      {"check_processes", check_processes}, {"measure_processes", measure_processes}};
  for (const auto& [name, check] : checks) {
    run.begin_check();
    check(run);
    run.end_check();
    EXPECT_EQ(run.held(), host_files) << "after " << name;
  }
  const CheckOutcome outcome = run.take();
  for (const char* name : {"进程 sshd", "进程 nginx", "进程 cron"}) {
    EXPECT_NE(find(outcome.findings, name), nullptr) << name << "\n" << listed(outcome.findings);
  }
  ASSERT_EQ(outcome.processes.size(), 3u);
  for (const ProcessUse& use : outcome.processes) {
    EXPECT_TRUE(std::isfinite(use.cpu_seconds)) << use.name;
    EXPECT_EQ(std::isfinite(use.rss_peak), use.name != "cron") << use.name;
  }
}

// Gives back the series it is handed for each file, whatever is asked.
class PlantedSource : public SeriesSource {
 public:
  std::map<std::string, Series> series;  // by path
  Series fetch(const FetchRequest& request) override {
    const auto found = series.find(request.path);
    if (found == series.end()) throw Failure("cannot read " + request.path + ": not planted");
    return found->second;
  }
};

// `values` at `step` seconds, the first row ending at kEnd - 3600 + step.
Series series_of(time_t step, std::vector<double> values) {
  Series s;
  s.start = kEnd - 3600;
  s.step = step;
  s.names = {"value"};
  s.values = std::move(values);
  s.last_update = s.start + static_cast<time_t>(s.values.size()) * step;
  return s;
}

// The memory check over parts at 10 s and at 60 s: resampled onto 60 s as
// time-weighted means and judged; rows left out because a part is negative
// told, and 警告 when one of them could have reached the line.
TEST(CheckReadingTest, PartsAtOtherStepsAreResampledAndIncompleteRowsAreTold) {
  TempFolder root{"resample"};
  const std::string host = root / "host";
  std::filesystem::create_directories(host + "/memory");
  struct Row {
    const char* name;
    std::vector<double> used60;  // memory-used at 60 s, one hour
    std::vector<double> free10;  // memory-free at 10 s, one hour
    Level level;
    const char* phrase;
    const char* absent;
  };
  std::vector<double> free_dip(360, 400);
  for (size_t i = 120; i < 123; ++i) free_dip[i] = 0;  // half of minute 20
  std::vector<double> negative(360, 400);
  for (size_t i = 198; i < 204; ++i) negative[i] = -1;  // minute 33 makes no share
  std::vector<double> used_high(60, 600);
  used_high[33] = 950;  // the minute the free part is negative
  const Row rows[] = {
      {"half a minute without free memory at 10 s: the minute's mean", std::vector<double>(60, 600),
       free_dip, Level::Normal, "最高使用率 75%", "不完整"},
      {"a negative part where the used part is near the line", used_high, negative, Level::Warning,
       "其中 1 行数据不完整，未计入", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PlantedSource source;
    for (const char* part : {"used", "free"}) {
      const std::string file = host + "/memory/memory-" + part + ".rrd";
      write_bytes(file, "");
      source.series[file] =
          std::string(part) == "used" ? series_of(60, row.used60) : series_of(10, row.free10);
    }
    CheckInput input;
    input.data_folder = host;
    input.start = kEnd - 3600;
    input.end = kEnd;
    input.flush.complete = true;
    CheckRun run(input, source);
    run.begin_check();
    check_memory(run);
    run.end_check();
    const CheckOutcome outcome = run.take();
    const Finding* item = find(outcome.findings, "内存");
    ASSERT_NE(item, nullptr) << listed(outcome.findings);
    EXPECT_EQ(item->level, row.level) << item->text;
    EXPECT_NE(item->text.find(row.phrase), std::string::npos) << item->text;
    if (row.absent != nullptr) {
      EXPECT_EQ(item->text.find(row.absent), std::string::npos) << item->text;
    }
  }
}

// The resampling itself: a 10 s part onto a 60 s part's rows, over the stretch
// both hold; a row is known when known values cover at least half of it.
TEST(CheckReadingTest, ResamplingTakesTimeWeightedMeansOverTheSharedStretch) {
  PlantedSource source;
  CheckRun run(CheckInput{}, source);
  std::vector<double> fine;
  for (int i = 1; i <= 24; ++i) fine.push_back(i);
  fine[1] = NAN;                                   // minute 1: five of six known
  for (size_t i = 12; i < 16; ++i) fine[i] = NAN;  // minute 3: two of six known
  Series ten = series_of(10, fine);                // four minutes
  Series sixty = series_of(60, {1, 2, 3, 4, 5});   // five minutes
  ten.start += 60;                                 // from minute 2 on
  std::vector<Column> parts = {{&ten, 0}, {&sixty, 0}};
  ASSERT_EQ(run.align(parts), "");
  ASSERT_TRUE(same_rows(*parts[0].series, *parts[1].series));
  EXPECT_EQ(parts[0].series->step, 60);
  EXPECT_EQ(parts[0].series->start, kEnd - 3600 + 60);
  ASSERT_EQ(parts[0].series->rows(), 4u);
  EXPECT_DOUBLE_EQ(parts[0].at(0), (1 + 3 + 4 + 5 + 6) / 5.0);
  EXPECT_DOUBLE_EQ(parts[0].at(1), (7 + 8 + 9 + 10 + 11 + 12) / 6.0);
  EXPECT_TRUE(std::isnan(parts[0].at(2)));
  EXPECT_DOUBLE_EQ(parts[1].at(0), 2);
  // Parts without a shared stretch make no share.
  Series later = series_of(60, {1});
  later.start += 7200;
  std::vector<Column> apart = {{&ten, 0}, {&later, 0}};
  EXPECT_NE(run.align(apart), "");
}

// Sets the zone for the life of the object, and back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  std::optional<std::string> old_;
};

// Writes `relative` under `host` at a 10 s step with data source names
// `sources` and the archives `archives` ("RRA:MAX:0.5:1:8641"), one update
// every 10 s from `first` to `last`, each source's value `value(t)`.
void write_rrd(const std::string& host, const std::string& relative,
               const std::vector<std::string>& sources, const std::vector<std::string>& archives,
               time_t first, time_t last, const std::function<double(time_t)>& value) {
  const std::string path = host + "/" + relative;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<std::string> defs;
  defs.reserve(sources.size() + archives.size());
  for (const std::string& s : sources) defs.push_back("DS:" + s + ":GAUGE:20:U:U");
  defs.insert(defs.end(), archives.begin(), archives.end());
  std::vector<const char*> argv;
  argv.reserve(defs.size());
  for (const std::string& d : defs) argv.push_back(d.c_str());
  rrd_clear_error();
  if (rrd_create_r(path.c_str(), 10, first - 10, static_cast<int>(argv.size()), argv.data()) != 0) {
    throw std::runtime_error(std::string("rrd_create_r: ") + rrd_get_error());
  }
  std::vector<std::string> updates;
  for (time_t t = first; t <= last; t += 10) {
    std::string u = std::to_string(t);
    for (size_t i = 0; i < sources.size(); ++i) u += ":" + std::to_string(value(t));
    updates.push_back(u);
  }
  std::vector<const char*> up;
  up.reserve(updates.size());
  for (const std::string& u : updates) up.push_back(u.c_str());
  rrd_clear_error();
  if (rrd_update_r(path.c_str(), nullptr, static_cast<int>(up.size()), up.data()) != 0) {
    throw std::runtime_error(std::string("rrd_update_r: ") + rrd_get_error());
  }
}

// A host of one processor and the load, recorded from `first` to `last` in
// archives `archives`, the load's value `load(t)`.
std::string clock_host(const std::string& root, time_t first, time_t last,
                       const std::vector<std::string>& archives,
                       const std::function<double(time_t)>& load) {
  std::string host = root + "/host";
  std::vector<std::string> both = archives;
  for (const std::string& a : archives) {
    both.push_back(std::regex_replace(a, std::regex("MAX"), "AVERAGE"));
  }
  write_rrd(host, "load/load.rrd", {"shortterm", "midterm", "longterm"}, both, first, last, load);
  write_rrd(host, "cpu-0/cpu-idle.rrd", {"value"}, both, first, last, [](time_t) { return 90.0; });
  write_rrd(host, "cpu-0/cpu-user.rrd", {"value"}, both, first, last, [](time_t) { return 10.0; });
  return host;
}

// Every time an item holds, in figures, span and text, lies within [start, end].
void expect_inside(const std::vector<Finding>& findings, time_t start, time_t end) {
  const std::regex stamp(R"((\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}))");
  for (const Finding& f : findings) {
    EXPECT_LE(f.figure.at, end) << f.subject << "：" << f.text;
    EXPECT_LE(f.figure.peak_at, end) << f.subject << "：" << f.text;
    EXPECT_LE(f.span.to, end) << f.subject << "：" << f.text;
    if (f.subject == "本机时钟") continue;  // says when the file was written
    for (auto it = std::sregex_iterator(f.text.begin(), f.text.end(), stamp);
         it != std::sregex_iterator(); ++it) {
      std::tm local{};
      local.tm_year = std::stoi((*it)[1]) - 1900;
      local.tm_mon = std::stoi((*it)[2]) - 1;
      local.tm_mday = std::stoi((*it)[3]);
      local.tm_hour = std::stoi((*it)[4]);
      local.tm_min = std::stoi((*it)[5]);
      local.tm_isdst = -1;
      const time_t at = std::mktime(&local);
      EXPECT_LE(at, end) << f.subject << "：" << f.text;
      EXPECT_GE(at + 3600, start) << f.subject << "：" << f.text;
    }
  }
}

// Odd clocks: no time after the period's end, each time in its own offset.
TEST(CheckReadingTest, ClocksAndZonesKeepEveryTimeInsideThePeriodInItsOwnOffset) {
  const time_t now = std::time(nullptr) / 10 * 10;
  // New York: summer time from 2027-03-14 07:00 UTC, winter time from 2026-11-01 06:00 UTC.
  const time_t spring = 1805007600, autumn = 1793512800;
  constexpr time_t kHour = 3600, kDay = 86400;
  const time_t after_spring = spring + 5 * kHour, after_autumn = autumn + 5 * kHour;
  const std::vector<std::string> day_of_10s = {"RRA:MAX:0.5:1:8641"};
  struct Row {
    const char* name;
    const char* zone;
    time_t end;
    time_t period;
    time_t first, last;  // of the records
    std::function<double(time_t)> load;
    time_t boot;
    std::vector<std::pair<const char*, std::string>> items;  // subject, phrase
    std::string zone_says;                                   // "" when not checked
  } rows[] = {
      {"files an hour ahead of now",
       "UTC",
       now,
       3 * kHour,
       now - 80000,
       now + kHour,
       [&](time_t t) { return t > now ? 9.0 : 0.5; },
       0,
       {{"系统负载", "5分钟平均负载最高 0.5（"},
        {"本机时钟", "数据时间晚于本机时钟（"},
        {"本机时钟", "），本机时钟可能被调回"}},
       ""},
      {"a change to summer time inside the period",
       "America/New_York",
       after_spring,
       kDay,
       after_spring - kDay,
       after_spring,
       [&](time_t t) { return t > spring - 1800 && t <= spring - 1200 ? 3.0 : 0.5; },
       0,
       {{"系统负载", "（2027-03-14 01:30）"}},
       "UTC-05:00，2027-03-14 03:00 起为 UTC-04:00"},
      {"the hour told twice when summer time ends",
       "America/New_York",
       after_autumn,
       kDay,
       after_autumn - kDay,
       after_autumn,
       [&](time_t t) { return t > autumn - 1800 && t <= autumn - 1200 ? 3.0 : 0.5; },
       0,
       {{"系统负载", "（2026-11-01 01:30（UTC-04:00））"}},
       "UTC-04:00，2026-11-01 01:00（UTC-05:00） 起为 UTC-05:00"},
      {"a change to summer time between boot and now",
       "America/New_York",
       after_spring,
       kDay,
       after_spring - kDay,
       after_spring,
       [](time_t) { return 0.5; },
       spring - 1800,
       {{"主机", "本期内主机曾重启（2027-03-14 01:30），运行时间 5小时30分钟"}},
       ""},
      {"a year over one day of 10 s rows",
       "UTC",
       kEnd,
       365 * kDay,
       kEnd - kDay,
       kEnd,
       [](time_t t) { return t == kEnd - kHour ? 2.0 : 0.5; },
       0,
       {{"系统负载", "5分钟平均负载最高 2（"}, {"数据采集", "本期 8760 小时中有记录的时间约 1天"}},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ZoneScope zone(row.zone);
    TempFolder root{"clock"};
    const std::string host = clock_host(root.path(), row.first, row.last, day_of_10s, row.load);
    CheckInput input;
    input.data_folder = host;
    input.start = row.end - row.period;
    input.end = row.end;
    input.flush.complete = true;
    input.live.processors = {"0"};
    input.boot_time = row.boot;
    LibrrdSeriesSource source;
    const CheckOutcome outcome = run_checks(input, source);
    for (const auto& [subject, phrase] : row.items) {
      const Finding* item = find(outcome.findings, subject);
      ASSERT_NE(item, nullptr) << subject << "\n" << listed(outcome.findings);
      EXPECT_NE(item->text.find(phrase), std::string::npos) << subject << "：" << item->text;
    }
    if (!row.zone_says.empty()) {
      EXPECT_EQ(zone_text(input.start, input.end), row.zone_says);
    }
    expect_inside(outcome.findings, input.start, input.end);
  }
}

}  // namespace
}  // namespace kelmotra
