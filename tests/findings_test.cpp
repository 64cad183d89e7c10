/*
 * Builds RRD folders for made-up hosts, runs the checks over them and compares the items, tables,
 * verdicts, advice and PDF text with what was planted. Most tests follow one path: TestHostOptions
 * is filled in, write_test_host writes the files, input_for describes the period, run_checks
 * returns a CheckOutcome, and its findings go through ordered_findings to findings_text, or
 * through resource_rows to resource_table_text. Order matters along it: a case changes the options
 * before the files are written, plants its own files after that, and changes the CheckInput last.
 * Some tests skip the files and hand-build Finding values to pin down wording and order. The last
 * test runs the whole program and compares reports made with and without the findings setting.
 */
#include <gtest/gtest.h>
#include <rrd.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "finding_lookup.h"
#include "findings/advice.h"
#include "findings/check_table.h"
#include "findings/cover_verdict.h"
#include "findings/empty_sections.h"
#include "findings/figure_text.h"
#include "findings/findings_tables.h"
#include "findings/findings_text.h"
#include "findings/process_ranking.h"
#include "findings/resource_table.h"
#include "graphs/graph_sections.h"
#include "pdf/document.h"
#include "pdf/render_pdf.h"
#include "pdf_tools.h"
#include "program_run.h"
#include "report/markdown_writer.h"
#include "report/report_outputs.h"
#include "sections/section_data.h"
#include "tests/testhost/rrd_file_writer.h"
#include "tests/testhost/test_host.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::run_kelmotra;
using testing_support::TempFolder;
using testing_support::valid_settings;
using testing_support::write_settings;

// In UTC this is 2026-12-23 04:26:40, and the literal times in the planted cases are tied to it:
// 2026-12-22 18:26 is ten hours earlier. It is also a multiple of 10, so it falls on the edge of
// the 10 s rows that the coverage cases count. A new value means new literals.
constexpr time_t kEnd = 1798000000;  // a fixed last update: the same files every run

// Only fills in the options; nothing is on disk until write_test_host gets them, so a test can
// still change fields. Two days of records matter here: input_for looks at the last one, and the
// day before it serves as the previous period that the resource table compares with.
testhost::TestHostOptions small_host(const std::string& root) {
  testhost::TestHostOptions host;
  host.root = root;
  host.host = "web1";
  host.days = 2;
  host.end_time = kEnd;
  host.cpus = 8;
  host.disks = {"sda", "sdb"};
  host.nvme_disks = {"nvme0n1"};
  host.interfaces = {"lo", "eth0"};
  host.processes = {"nginx", "php-fpm", "sshd"};
  return host;
}

// What this test machine is told it has: the processors and interfaces of small_host.
LiveNames live_of_small_host() {
  // The fields are processors, disks and interfaces, in that order. Cases that shrink the host to
  // the interface lo also set live.interfaces to lo, so that what the checks are told about the
  // machine agrees with the files they find.
  return {{"0", "1", "2", "3", "4", "5", "6", "7"}, {"sda", "sdb"}, {"lo", "eth0"}};
}

// The period is the last 24 hours before kEnd, whatever span the host's files cover; tests that
// need another one overwrite start afterwards. A complete flush is the default, so that texts
// about values still held in a cache appear only in the tests that set the flush themselves.
CheckInput input_for(const std::string& host_dir, Thresholds limits = {}) {
  return {.data_folder = host_dir,
          .start = kEnd - 86400,
          .end = kEnd,
          .thresholds = limits,
          .flush = {.complete = true},
          .live = live_of_small_host()};
}

// Shortcut for tests that need nothing in the input changed except the limits. Tests that set the
// live names, the flush, the boot time or the state of collectd call input_for and run_checks
// themselves.
CheckOutcome check(const std::string& host_dir, Thresholds limits = {}) {
  LibrrdSeriesSource source;
  return run_checks(input_for(host_dir, limits), source);
}

// One expected item: its subject, level, a phrase its text must hold and,
// when given, one it must not.
struct Expected {
  // The subject must match exactly, because it goes through find(), which returns the first item
  // with that subject. The phrases are looked for as substrings of that item's text. Several rows
  // may name the same subject to check several phrases of it.
  const char* subject;
  Level level;
  const char* phrase;
  const char* absent = nullptr;
};

// A host with planted conditions, what the checks are told, and the items they must give.
struct Planted {
  // The two callbacks run at different times: host before the files are written, input after
  // input_for has filled in its defaults. A change made in the wrong one has no effect on the
  // files or gets no chance to override a default.
  const char* name;
  std::function<void(testhost::TestHostOptions&)> host;
  std::function<void(CheckInput&)> input;
  std::vector<Expected> items;
  // Checked by comparing the number of items with the number of rows, so a case that sets it must
  // list each subject once. The first case lists 文件系统 / and 内存 twice and could not use it.
  bool only_these = false;  // no other item at all
  // Phrases the section's text must hold, and those it must not.
  std::vector<std::string> text = {};
  // Both lists are matched against the whole rendered section, verdict and list lines included,
  // not against single items. This is how a case proves that a process was merged into the
  // counting line: its own subject must be gone from the text.
  std::vector<std::string> not_in_text = {};
};

// A small host: two processors, one interface, one process, no extras.
void small(testhost::TestHostOptions& host) {
  // Overwrites these fields outright, so a case must call it before its own changes to them. It
  // leaves days, end_time and the planted conditions alone.
  host.cpus = 2;
  host.disks = {};
  host.nvme_disks = {};
  host.interfaces = {"lo"};
  host.processes = {"sshd"};
  host.hugepage_folders = {};
  host.extras = false;
}

// Each case is written to disk, checked, and then judged twice: item by item in the outcome, and
// as the rendered section, where items are ordered, merged and given advice.
TEST(FindingsTest, EachPlantedConditionYieldsItsItem) {
  const Planted cases[] = {
      {"many conditions at once",
       [](testhost::TestHostOptions& host) {
         // Five processes, of which nginx is planted as stopping and php-fpm as not running at
         // all. The remaining three, sshd and the two workers, are what the merged line counts as
         // 其余 3 个.
         host.processes = {"nginx", "php-fpm", "sshd", "worker-10", "worker-2"};
         // Above both lines of a file system, 90% and 95%. The second row for 文件系统 / therefore
         // expects the critical line in the text and the warning line absent: an item names the
         // line that decided its level.
         host.planted.full_file_system = 0.96;
         host.planted.filling_days = 5;
         host.planted.memory_peak = 0.92;
         host.planted.load_spike = 20;  // 2.5 per processor
         host.planted.process_down = "nginx";
         host.planted.process_never = "php-fpm";
         host.planted.reallocating_disk = "sda";
         host.planted.failing_disk = "sdb";
         host.planted.erring_interface = "eth0";
         // 27e-6 is 27 errors per million packets, or 27 ppm. That is far under the default line
         // of 1000 ppm, so the case also lowers the limit to 20 ppm in its input callback; the two
         // numbers belong together.
         host.planted.error_share = 27e-6;
         // The item adds up errors and drops, so the file of drops is left out to keep the share
         // at the planted 27 ppm.
         host.omit = {"interface-eth0/if_dropped.rrd"};
         host.planted.conntrack_peak = 0.9;
         // Two hours without records inside the period. The process items must name this stretch
         // (18:26 to 20:25) instead of counting it as running time or as a stop.
         host.planted.gap_hours = 2;
       },
       [](CheckInput& input) {
         // Just below the planted 27 ppm, so that the text can name both the measured share and
         // the line it crossed.
         input.thresholds.interface_error_ppm = 20;
         // Three hours before the end lies inside the 24 hour period, which is what makes the host
         // item report a restart.
         input.boot_time = kEnd - 3L * 3600;
       },
       {
           {"文件系统 /", Level::Critical, "最高使用率 96%"},
           {"文件系统 /", Level::Critical, "严重线 95%", "警告线"},
           {"文件系统 /boot", Level::Warning, "约 5 天后写满"},
           {"内存", Level::Warning, "最高使用率 92%（"},
           {"内存", Level::Warning, "警告线 90%", "严重线"},
           {"系统负载", Level::Critical, "每处理器 2.5，严重线 每处理器 2"},
           {"进程 nginx", Level::Warning, "未运行 1 次"},
           // Unknown rows are no running time: the gap is named.
           {"进程 php-fpm", Level::Critical,
            "有记录期间一直未运行；2026-12-22 18:26 至 20:25 无记录"},
           {"进程 sshd", Level::Normal,
            "有记录时一直在运行，最少 1 个实例；2026-12-22 18:26 至 20:25 无记录", "仅依据"},
           {"磁盘 sda", Level::Critical, "本期由 8 增至 24"},
           {"磁盘 sdb", Level::Critical, "属性 available-reserved-space 当前值 10 已到阈值 10"},
           {"磁盘 nvme0n1", Level::Normal, "无严重警告"},
           {"网口 eth0", Level::Warning, "的 27 ppm，警告线 20 ppm"},
           {"连接跟踪", Level::Warning, "的 90%"},
           {"文件句柄", Level::Normal, "内核不设上限", "9,223"},
           {"主机", Level::Warning, "本期内主机曾重启"},
           {"数据采集", Level::Warning, "有 1 段时间没有记录"},
       },
       false,
       {"结论：需处理 5 项严重、8 项警告：数据采集 本期 24 小时中有记录的时间约 ",
        "；系统负载 每处理器峰值 2.5（",
        "；磁盘 sda 扇区计数 reallocated-sector-count 本期由 8 增至 24",
        "\n- **正常** 其余 3 个受监控进程在有记录时一直在运行，2026-12-22 18:26 至 20:25 "
        "无记录。\n"},
       {"进程 sshd", "进程 worker"}},
      {"collectd stopped two hours before the end, its socket gone",
       [](testhost::TestHostOptions& host) {
         small(host);
         // The records stop two hours before the period does, so 22 of 24 hours are covered: 22 /
         // 24 = 0.917, written as 92% in the verdict.
         host.end_time = kEnd - 2L * 3600;
       },
       [](CheckInput& input) {
         // Assigns a whole new flush value, so the complete flag that input_for had set is
         // replaced as well. The missing socket then shows up in the text of the data-collection
         // item by its path.
         input.flush = {.collectd = {SocketAnswer::Missing, "/run/collectd-unixsock"}};
         input.live.interfaces = {"lo"};
       },
       {
           {"数据采集", Level::Critical, "本期最后 2小时 没有记录"},
           {"数据采集", Level::Critical, "collectd 的套接字 /run/collectd-unixsock 不存在"},
           {"进程 sshd", Level::Normal, "一直在运行", "本期一直在运行"},
           {"CPU", Level::Normal, "仅依据 "},
       },
       false,
       {"结论：需处理 1 项严重、1 项警告：数据采集 本期 24 小时中有记录的时间约 22小时（92%），"
        "本期最后 2小时 没有记录",
        "- **正常** 进程 sshd：仅依据 "},
       {"其余 1 个"}},
      {"records only in the first six minutes of the day",
       [](testhost::TestHostOptions& host) {
         small(host);
         host.days = 1;
         // The period starts at kEnd - 86400, so the records reach 360 seconds into it and stop.
         // The items that have figures must then say on what stretch they rest (仅依据), and the
         // processes must not claim to have run the whole period (本期).
         host.end_time = kEnd - 86400 + 360;
       },
       [](CheckInput& input) { input.live.interfaces = {"lo"}; },
       {
           {"数据采集", Level::Critical, "collectd 可能已停止运行"},
           {"内存", Level::Normal, "仅依据 "},
           {"进程 sshd", Level::Normal, "一直在运行", "本期一直在运行"},
       }},
      {"a period with no record",
       [](testhost::TestHostOptions& host) {
         small(host);
         host.days = 1;
         // One day of records that ends three days before kEnd lies wholly before the period. With
         // nothing recorded in it, the data-collection item has to be the only one, hence
         // only_these.
         host.end_time = kEnd - 3L * 86400;
       },
       [](CheckInput& input) { input.live.interfaces = {"lo"}; },
       {{"数据采集", Level::Critical, "本期没有任何记录（最后一次记录于 "}},
       true,
       {"结论：本期没有任何记录（最后一次记录于 "}},
      {"a period with no record, collectd seen stopped",
       [](testhost::TestHostOptions& host) {
         small(host);
         host.days = 1;
         host.end_time = kEnd - 3L * 86400;
       },
       [](CheckInput& input) {
         // The files are the same as in the case before; what differs is that collectd is known to
         // be stopped. The text must then state this as a fact, and the guess 可能已停止 must be gone.
         input.live.interfaces = {"lo"};
         input.collectd_now.state = CollectdState::NotRunning;
         input.collectd_now.pid_file = "/run/collectd.pid";
       },
       {{"数据采集", Level::Critical,
         "前），collectd 当前未运行（/run/collectd.pid 不存在，也没有名为 collectd 的进程）"}},
       true,
       {"，collectd 当前未运行（/run/collectd.pid 不存在，也没有名为 collectd 的进程）。"},
       {"可能已停止"}},
      {"fifteen minutes of steep growth make no trend",
       [](testhost::TestHostOptions& host) {
         small(host);
         // A quarter of an hour of records. With filling_days at 0.2 the file system would be full
         // in under five hours, yet so short a stretch must not be extended into a forecast: the
         // item stays normal and 写满 is absent.
         host.days = 0.25 / 24;
         host.planted.filling_days = 0.2;
       },
       [](CheckInput& input) { input.live.interfaces = {"lo"}; },
       {{"文件系统 /boot", Level::Normal, "最高使用率", "写满"}}},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root{"findings"};
    testhost::TestHostOptions host = small_host(root / "data");
    // Has to run before write_test_host, which turns the options into files; the input callback
    // below has to run after input_for, whose defaults it overrides.
    c.host(host);
    CheckInput input = input_for(testhost::write_test_host(host).host_dir);
    c.input(input);
    LibrrdSeriesSource source;
    const CheckOutcome outcome = run_checks(input, source);
    // Holds for each case, the ones without records in the period included: missing data must show
    // as items, not as warnings of the run.
    EXPECT_EQ(outcome.warnings, std::vector<std::string>{});
    for (const Expected& row : c.items) {
      SCOPED_TRACE(row.subject);
      const Finding* found = find(outcome.findings, row.subject);
      // The lines below dereference the pointer, so this is an ASSERT. It leaves the whole test
      // function, which means that the cases after a missing item are not run; the list of what
      // was found is printed to help.
      ASSERT_NE(found, nullptr) << listed(outcome.findings);
      // Comparing the words instead of the enum values lets a failure print levels a reader can
      // recognise.
      EXPECT_EQ(level_word(found->level), std::string(level_word(row.level))) << found->text;
      EXPECT_NE(found->text.find(row.phrase), std::string::npos) << found->text;
      if (row.absent != nullptr) {
        EXPECT_EQ(found->text.find(row.absent), std::string::npos) << found->text;
      }
    }
    if (c.only_these) {
      EXPECT_EQ(outcome.findings.size(), c.items.size()) << listed(outcome.findings);
    }
    std::vector<std::string> headings;
    // ordered_findings needs the headings in the order of the report, because items of equal level
    // are sorted by the position of their section in this list.
    for (const SectionRow& row : graph_sections()) headings.emplace_back(row.section.heading);
    const std::string text =
        findings_text(ordered_findings(outcome.findings, headings), "UTC+00:00").markdown;
    for (const std::string& phrase : c.text) {
      EXPECT_NE(text.find(phrase), std::string::npos) << phrase << "\n" << text;
    }
    for (const std::string& phrase : c.not_in_text) {
      EXPECT_EQ(text.find(phrase), std::string::npos) << phrase << "\n" << text;
    }
    // Each item out of line, and only those, has one advice line under it.
    std::istringstream lines(text);
    // Holds the line above the current one; the loop header updates it after the body has run. It
    // starts empty, so the first line of the section may not be an advice line.
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line) {
      // Tests both directions at once: an item that is critical, a warning or without data must be
      // followed by advice, and an advice line below anything else, such as a normal item, fails
      // too.
      const bool out_of_line = previous.starts_with("- **严重**") ||
                               previous.starts_with("- **警告**") ||
                               previous.starts_with("- **无数据**");
      EXPECT_EQ(line.starts_with("  - 建议："), out_of_line) << previous << "\n" << line;
    }
  }
}

// Writes `relative` under `dir` with one gauge data source per (name, value)
// of `values`, each constant, updated at `times`.
void plant_file(const std::string& dir, const std::string& relative,
                const std::vector<std::pair<const char*, double>>& values,
                const std::vector<time_t>& times) {
  // `relative` has the form folder/file, as in memory/memory-used.rrd; the part before the slash
  // becomes the folder. Creating it here, parents included, lets a test start from an empty
  // directory without write_test_host.
  fs::create_directories(dir + "/" + relative.substr(0, relative.find('/')));
  testhost::PlannedFile planned{
      relative.substr(0, relative.find('/')), relative.substr(relative.find('/') + 1), {}};
  for (const auto& [name, value] : values) {
    // The lambda is stored in `planned` and called later by write_rrd_file, so it captures a plain
    // copy by value. Structured bindings could not be captured by lambdas before C++20.
    const double v = value;
    // "U" for minimum and maximum means no bounds in an RRD file. With bounds, librrd would turn a
    // value outside them into an unknown one, and cases such as a temperature of 1e300 would not
    // reach the checks as a value.
    planned.sources.push_back(
        {name, testhost::SourceKind::Gauge, "U", "U", [v](time_t) { return v; }});
  }
  testhost::write_rrd_file(dir + "/" + relative, planned, times);
}

// The zone of the process for one scope: TZ set, the old one back after.
class ZoneScope {
 public:
  // TZ belongs to the whole process, so this affects everything that formats local time while the
  // object lives. A null `zone` leaves the zone as it is; tzset makes the C library take up the
  // change.
  explicit ZoneScope(const char* zone) {
    // The old value is copied into a string, because the pointer from getenv may become invalid
    // once setenv changes the variable.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    // Needed beside saved_, which is empty both when TZ was unset and when it was set to an empty
    // string. The destructor must tell the two apart: an empty TZ is not the same as no TZ.
    had_ = std::getenv("TZ") != nullptr;
    if (zone != nullptr) ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Runs at the end of the scope even when an ASSERT returns early from the test, so a case's zone
  // does not leak into later tests.
  ~ZoneScope() {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // A copy would restore the old zone a second time, at whatever moment it happened to be
  // destroyed.
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

// Hosts planted for what the verdict must lead with, over a period of three
// hours: the first item of the section, its level and a phrase of it, a phrase
// of the verdict, and what else must hold of the outcome and the section.
TEST(FindingsTest, TheVerdictLeadsWithWhatMatters) {
  // A period of three hours instead of a day makes the shares easy to follow: six minutes of
  // records are 6 / 180 = 3.3%, which the verdict writes as 3%.
  constexpr time_t kPeriod = time_t{3} * 3600;
  constexpr time_t kStart = kEnd - kPeriod;
  struct Case {
    const char* name;
    std::function<void(testhost::TestHostOptions&)> host;
    std::function<void(const std::string& dir)> plant;  // files written over the host's
    // Runs last of the three callbacks, after start and the live interfaces have been set for the
    // small host, so a case can override those too.
    std::function<void(CheckInput&)> input;
    const char* zone;  // TZ; nullptr: as it is
    Expected first;    // the section's first item
    // Searched for as a substring of the verdict sentence, so a case may give just the beginning
    // or a middle part of it.
    std::string verdict;
    // Gets the raw outcome and the rendered section, for conditions that the first item and the
    // verdict cannot express. An ASSERT inside it leaves just the callback, not the loop over the
    // cases.
    std::function<void(const CheckOutcome&, const std::string& section)> more;
  };
  // This and the next two are fillers for the callbacks a case does not need. They have to be real
  // functions, as the loop calls the std::function members without testing them for null.
  auto none = [](const std::string&) {};
  auto same = [](CheckInput&) {};
  auto nothing_more = [](const CheckOutcome&, const std::string&) {};
  // Returns a callback for the `plant` member that replaces the processor files with a load of
  // known height and place. The bounds are captured by value, as the callback runs long after this
  // call has returned.
  auto cpu_spike = [](time_t from, time_t to) {
    // Each processor 98 % busy within (from, to], 10 % otherwise.
    return [from, to](const std::string& dir) {
      for (const char* cpu : {"cpu-0", "cpu-1"}) {
        // Clears out the state files the test host wrote for this processor. Left in place, they
        // would add to the total of all states, and user and idle would no longer make up exactly
        // 100.
        fs::remove_all(dir + "/" + cpu);
        fs::create_directories(dir + "/" + cpu);
        // One pass writes cpu-user.rrd and the other cpu-idle.rrd; `busy` just selects which of
        // the two.
        for (const double busy : {1.0, 0.0}) {
          const testhost::PlannedFile state{
              cpu,
              busy > 0 ? "cpu-user.rrd" : "cpu-idle.rrd",
              {{"value", testhost::SourceKind::Gauge, "U", "U", [from, to, busy](time_t t) {
                  // Inside the stretch user is 98 and idle 2, outside it 10 and 90, so the sum is
                  // 100 at each update. The start is excluded and the end included because a value
                  // recorded at t describes the interval that ends at t.
                  const double used = t > from && t <= to ? 98.0 : 10.0;
                  return busy > 0 ? used : 100 - used;
                }}}};
          testhost::write_rrd_file(dir + "/" + state.relative_path(), state,
                                   testhost::update_times(kEnd, 1));
        }
      }
    };
  };
  // The CPU item's peak lies in (from, to + one row] and its text says when, in local time.
  auto cpu_peak_within = [](time_t from, time_t to) {
    // Both bounds are copied into the lambda, since the table of cases keeps it after this call
    // has ended.
    return [from, to](const CheckOutcome& outcome, const std::string& section) {
      const Finding* cpu = find(outcome.findings, "CPU");
      ASSERT_NE(cpu, nullptr) << listed(outcome.findings);
      // peak_at is the end of the row that holds the peak, so it must lie after the start of the
      // spike. For the same reason the line below allows one row length past the end: the last row
      // touched by the spike may end later than the spike does.
      EXPECT_GT(cpu->figure.peak_at, from) << cpu->text;
      EXPECT_LE(cpu->figure.peak_at, to + cpu->figure.peak_row_seconds) << cpu->text;
      // Planted at 98 over a floor of 10. An average of 95 or more leaves room for at most (98 -
      // 95) / 88, about 3%, of the row outside the spike, so a long row that smears the peak fails
      // here.
      EXPECT_GE(cpu->figure.peak, 95) << cpu->text;
      // The expected wording is built from the item's own figure, so this checks that text and
      // figure agree. percent_text takes a share, hence the division by 100.
      EXPECT_NE(cpu->text.find("最忙时 " + percent_text(cpu->figure.peak / 100) + "（" +
                               time_text(cpu->figure.peak_at) + " 止的 "),
                std::string::npos)
          << cpu->text;
      // Explains why a peak of 98% leaves the item normal. The level follows the mean of the
      // period: 120 of 10800 seconds at 98 and the rest at 10 give about 11%, far under the 70%
      // line.
      EXPECT_NE(cpu->text.find("按本期平均使用率评判"), std::string::npos) << cpu->text;
      EXPECT_NE(section.find("CPU 峰值为 " + row_length_text(cpu->figure.peak_row_seconds) +
                             "内的平均使用率，其余为采样中的最高值"),
                std::string::npos)
          << section;
    };
  };
  const Case cases[] = {
      {"no record in the period, the machine restarted within it",
       [](testhost::TestHostOptions& host) {
         host.days = 1;
         // Sixteen days before kEnd, which is where the 16天前 of the expected text comes from.
         host.end_time = kEnd - time_t{16} * 86400;
       },
       none,
       [](CheckInput& input) { input.boot_time = kEnd - time_t{34} * 60; },
       nullptr,
       {"数据采集", Level::Critical,
        "16天前），collectd 可能已停止运行；已刷新 collectd 的缓存，仍没有本期的记录"},
       "，16天前），collectd 可能已停止运行。",
       [](const CheckOutcome& outcome, const std::string& section) {
         EXPECT_TRUE(outcome.nothing_recorded);
         // Only the host's own items: no per-check 无数据 line, no table.
         std::vector<std::string> subjects;
         subjects.reserve(outcome.findings.size());
         for (const Finding& f : outcome.findings) subjects.push_back(f.subject);
         // The order in which the checks deliver their items is not under test here. After
         // sorting, the expected pair stands in the byte order of its UTF-8 text.
         std::sort(subjects.begin(), subjects.end());
         EXPECT_EQ(subjects, (std::vector<std::string>{"主机", "数据采集"})) << section;
         // The word followed by two asterisks is the end of an item's bold level mark. Searching
         // for just the word could also hit the line that counts the items per level.
         EXPECT_EQ(section.find("无数据**"), std::string::npos) << section;
         // rfind with position 0 can match only at the very start, so this is a starts-with test:
         // the verdict has to follow the heading directly.
         EXPECT_EQ(section.rfind("## 关键发现\n\n结论：本期没有任何记录（最后一次记录于 ", 0), 0u)
             << section;
       }},
      {"records only in the last six minutes",
       [](testhost::TestHostOptions& host) { host.days = 6.0 / 1440; },
       none,
       same,
       nullptr,
       {"数据采集", Level::Warning, "本期前 2小时54分钟 没有记录：collectd 自 "},
       "结论：需处理 1 项警告：数据采集 本期 3 小时中有记录的时间约 6分钟（3%），本期前 "
       "2小时54分钟 没有记录",
       [](const CheckOutcome& outcome, const std::string& section) {
         EXPECT_TRUE(std::regex_search(
             section,
             std::regex("collectd 自 [0-9]{2}:[0-9]{2} 起才有记录，以下各项只反映这段时间")))
             << section;
         // The table says on what its rows rest: one mark for the one stretch.
         const std::string table =
             resource_table_text(resource_rows(outcome.findings), {}).markdown;
         // The raised 1 ties the row to the note under the table that says which stretch its
         // figures rest on.
         EXPECT_TRUE(std::regex_search(table, std::regex("\n\\| CPU¹ \\| [^\n]*\n"))) << table;
         EXPECT_TRUE(std::regex_search(table, std::regex("\n\\| 内存¹ \\| [^\n]*\n"))) << table;
         EXPECT_TRUE(std::regex_search(
             table,
             std::regex(
                 "\n\n¹ 仅依据 [0-9-]+ [0-9:]+ 至 [0-9:]+ 的记录\n\n(?:[^\n]*上期[^\n]*\n\n)?$")))
             << table;
         // CPU, memory and the other rows rest on the same six minutes, so they share a single
         // note. A second mark would mean that the same stretch had been listed twice.
         EXPECT_EQ(table.find("²"), std::string::npos) << table;
         // No peak stands before the first record (the update at kEnd - 360
         // fills the 10 s row ending then, which the planner now reads).
         for (const Finding& f : outcome.findings) {
           // Zero stands for a figure without a time of its peak; comparing it with the first
           // record would fail without reason. The same goes for `at` below.
           if (f.figure.peak_at != 0) {
             EXPECT_GE(f.figure.peak_at, kEnd - 360) << f.subject;
           }
           if (f.figure.at != 0) {
             EXPECT_GE(f.figure.at, kEnd - 360) << f.subject;
           }
         }
       }},
      {"records only in the first six minutes",
       [](testhost::TestHostOptions& host) { host.end_time = kStart + 360; },
       none,
       same,
       nullptr,
       {"数据采集", Level::Critical, "本期最后 2小时54分钟 没有记录"},
       "结论：需处理 1 项严重：数据采集 本期 3 小时中有记录的时间约 6分钟（3%）",
       nothing_more},
      {"a processor peak in the period's first minutes",
       [](testhost::TestHostOptions&) {},
       cpu_spike(kStart, kStart + 120),
       same,
       nullptr,
       {"CPU", Level::Normal, "平均使用率 "},
       "结论：本期各项均在阈值以内。",
       cpu_peak_within(kStart, kStart + 120)},
      {"a zone half an hour off the hour",
       [](testhost::TestHostOptions&) {},
       cpu_spike(kStart + 3600 + 600, kStart + 3600 + 720),
       same,
       "IST-5:30",
       {"CPU", Level::Normal, "平均使用率 "},
       "结论：本期各项均在阈值以内。",
       [&](const CheckOutcome& outcome, const std::string& section) {
         // In a POSIX zone string the sign counts westwards, so IST-5:30 is five and a half hours
         // ahead of UTC and has to be printed as UTC+05:30.
         EXPECT_NE(section.find("时间均为服务器本地时间（UTC+05:30）"), std::string::npos);
         // The first call builds the check, the second runs it. The spike lies 70 to 72 minutes
         // into the period, and with an offset of half an hour its time in the text is right only
         // when the minutes of the zone are applied too.
         cpu_peak_within(kStart + 3600 + 600, kStart + 3600 + 720)(outcome, section);
       }},
      {"a temperature of 1e300",
       [](testhost::TestHostOptions&) {},
       [](const std::string& dir) {
         // Replaces the sensor file of the test host. The value is finite and so gets through
         // librrd, but it lies far above the highest temperature the checks accept, so the item
         // has to turn into 无数据 and quote it.
         plant_file(dir, "sensors-coretemp-isa-0000/temperature-temp1.rrd", {{"value", 1e300}},
                    testhost::update_times(kEnd, 1));
       },
       same,
       nullptr,
       {"CPU温度 temp1", Level::NoData,
        "记录的数值无法判断：sensors-coretemp-isa-0000/temperature-temp1.rrd 中有 1e+300"},
       "结论：没有项目超过阈值，但 1 项无数据：CPU温度 temp1 记录的数值无法判断",
       [](const CheckOutcome&, const std::string& section) {
         // Written out in full, 1e300 would be a run of 301 digits. Eighteen in a row is more than
         // a sensible figure in the section needs, so the pattern catches such a number without
         // knowing where it would stand.
         EXPECT_FALSE(std::regex_search(section, std::regex("[0-9]{18}"))) << section;
       }},
      {"sectors grown on a cool drive",
       [](testhost::TestHostOptions& host) {
         // small() has emptied the list of disks, so sda must be put back before a condition can
         // be planted on it.
         host.disks = {"sda"};
         host.planted.reallocating_disk = "sda";
       },
       [](const std::string& dir) {
         // The growth within the period.
         const testhost::PlannedFile sectors{
             "smart-sda",
             "smart_attribute-reallocated-sector-count.rrd",
             {{"current", testhost::SourceKind::Gauge, "U", "U", [](time_t) { return 100.0; }},
              {"worst", testhost::SourceKind::Gauge, "U", "U", [](time_t) { return 100.0; }},
              {"threshold", testhost::SourceKind::Gauge, "U", "U", [](time_t) { return 10.0; }},
              {"pretty", testhost::SourceKind::Gauge, "U", "U",
               [](time_t t) { return t < kEnd - 3600 ? 0.0 : 8.0; }}}};
         // Written over the host's own file of this attribute. Its raw count is 0 until an hour
         // before the end and 8 after that, so the growth falls inside the three hour period and
         // the text reads from 0 to 8.
         testhost::write_rrd_file(dir + "/" + sectors.relative_path(), sectors,
                                  testhost::update_times(kEnd, 1));
         // A constant 30 degrees keeps the temperature out of the decision, so the critical level
         // can come from nothing but the sector count.
         plant_file(dir, "smart-sda/smart_temperature.rrd", {{"value", 30}},
                    testhost::update_times(kEnd, 1));
       },
       same,
       nullptr,
       {"磁盘 sda", Level::Critical, "本期由 0 增至 8"},
       "结论：需处理 1 项严重：磁盘 sda 扇区计数 reallocated-sector-count 本期由 0 增至 8",
       [](const CheckOutcome& outcome, const std::string&) {
         const std::string table =
             resource_table_text(resource_rows(outcome.findings), {}).markdown;
         // When the sector count decides, the row has no mean and no limits: the peak cell carries
         // the change 0 → 8 instead of a temperature.
         EXPECT_NE(
             table.find(
                 "| 磁盘 sda | — | — | — | 扇区计数 reallocated-sector-count 0 → 8 | — | 严重 |"),
             std::string::npos)
             << table;
       }},
      {"an interface without packets",
       [](testhost::TestHostOptions&) {},
       [](const std::string& dir) {
         // All three counters are replaced with zeros. The share of errors would then be 0 / 0,
         // and the item must come out as normal with its own wording instead of as a number or as
         // 无数据.
         for (const char* file : {"if_packets.rrd", "if_errors.rrd", "if_dropped.rrd"}) {
           plant_file(dir, std::string("interface-lo/") + file, {{"rx", 0}, {"tx", 0}},
                      testhost::update_times(kEnd, 1));
         }
       },
       same,
       nullptr,
       {"CPU", Level::Normal, "平均使用率"},
       "结论：本期各项均在阈值以内。",
       [](const CheckOutcome& outcome, const std::string&) {
         const Finding* lo = find(outcome.findings, "网口 lo");
         ASSERT_NE(lo, nullptr) << listed(outcome.findings);
         EXPECT_EQ(lo->level, Level::Normal) << lo->text;
         const std::string table =
             resource_table_text(resource_rows(outcome.findings), {}).markdown;
         // With no packets the peak cell says so in words, while the limits cell still shows the
         // default warning line of 1000 ppm and a dash for the critical line the check does not
         // have.
         EXPECT_NE(
             table.find(
                 "| 网口 lo（错误与丢包） | — | — | — | 本期无收发包 | 1000 ppm / — | 正常 |"),
             std::string::npos)
             << table;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before anything in the loop formats a time, and destroyed at the end of each pass.
    // The later calls of time_text and zone_text, those in c.more included, thus all use the zone
    // of the case.
    const ZoneScope zone(c.zone);
    TempFolder root{"findings"};
    testhost::TestHostOptions host = small_host(root / "data");
    // The order goes from general to special: small host, one day of records, then the case's
    // callback, which may change either again. The first case does so with end_time.
    small(host);
    host.days = 1;
    c.host(host);
    const std::string dir = testhost::write_test_host(host).host_dir;
    // Must follow write_test_host, since the callbacks delete or overwrite files that it has just
    // created.
    c.plant(dir);
    CheckInput input = input_for(dir);
    input.start = kStart;
    input.live.interfaces = {"lo"};
    c.input(input);
    LibrrdSeriesSource source;
    const CheckOutcome outcome = run_checks(input, source);
    std::vector<std::string> headings;
    for (const SectionRow& row : graph_sections()) headings.emplace_back(row.section.heading);
    const std::vector<Finding> ordered = ordered_findings(outcome.findings, headings);
    // front() of an empty vector is undefined, so the test stops here when no item came back.
    ASSERT_FALSE(ordered.empty());
    // zone_text is called inside the ZoneScope and for kEnd, so the offset shown is the one that
    // holds at the end of the period.
    const std::string section = findings_text(ordered, zone_text(kEnd)).markdown;
    EXPECT_EQ(ordered.front().subject, c.first.subject) << section;
    EXPECT_EQ(level_word(ordered.front().level), std::string(level_word(c.first.level))) << section;
    EXPECT_NE(ordered.front().text.find(c.first.phrase), std::string::npos) << section;
    EXPECT_NE(verdict_sentence(ordered).find(c.verdict), std::string::npos) << section;
    c.more(outcome, section);
  }
}

// Each limit at its line and one step under it: reached counts, and only the
// states that do work count as busy.
TEST(FindingsTest, EachLimitCountsFromItsLine) {
  // Unlike the tests above, this one writes no full test host: the folder holds just the files a
  // case lists, so the judged value comes from nothing else.
  struct File {
    const char* relative;
    std::vector<std::pair<const char*, double>> values;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    const char* subject;
    Level level;
    time_t silent = 0;  // seconds at the period's start without records
  };
  // Used and free add up to 100, so the number passed in is the percentage itself: 90 lies on the
  // warning line and 89.9 just under it.
  auto memory = [](double used) {
    return std::vector<File>{{"memory/memory-used.rrd", {{"value", used}}},
                             {"memory/memory-free.rrd", {{"value", 100 - used}}}};
  };
  auto temperature = [](double celsius) {
    return std::vector<File>{
        {"sensors-coretemp-isa-0000/temperature-temp1.rrd", {{"value", celsius}}}};
  };
  // The idle file of cpu-0 is there to make the machine one of a single processor. The load is
  // judged per processor, and with one of them the value written is the value judged.
  auto load = [](double per_processor) {
    return std::vector<File>{
        {"load/load.rrd",
         {{"shortterm", per_processor}, {"midterm", per_processor}, {"longterm", per_processor}}},
        {"cpu-0/cpu-idle.rrd", {{"value", 100}}}};
  };
  // Waiting is part of the total but not of the busy share. cpu(69, 1) leaves 30 idle, so 69% are
  // busy and the item stays normal; counted as busy, the waiting would bring it to the 70% line.
  auto cpu = [](double user, double wait) {
    return std::vector<File>{{"cpu-0/cpu-user.rrd", {{"value", user}}},
                             {"cpu-0/cpu-wait.rrd", {{"value", wait}}},
                             {"cpu-0/cpu-idle.rrd", {{"value", 100 - user - wait}}}};
  };
  auto conntrack = [](double entries) {
    return std::vector<File>{{"conntrack/conntrack.rrd", {{"value", entries}}},
                             {"conntrack/conntrack-max.rrd", {{"value", 100}}}};
  };
  // Errors per 1000 packets, times 1000, are ppm: 1 gives 1000 ppm, exactly the default line, and
  // 0.999 gives 999 ppm, just under it.
  auto interface = [](double errors_per_thousand) {
    return std::vector<File>{
        {"interface-lo/if_packets.rrd", {{"rx", 1000}, {"tx", 0}}},
        {"interface-lo/if_errors.rrd", {{"rx", errors_per_thousand}, {"tx", 0}}}};
  };
  const Case cases[] = {
      {"memory on the warning line", memory(90), "内存", Level::Warning},
      {"memory under the warning line", memory(89.9), "内存", Level::Normal},
      {"memory on the critical line", memory(95), "内存", Level::Critical},
      {"memory under the critical line", memory(94.9), "内存", Level::Warning},
      {"temperature on the warning line", temperature(80), "CPU温度 temp1", Level::Warning},
      {"temperature under the warning line", temperature(79.9), "CPU温度 temp1", Level::Normal},
      {"temperature on the critical line", temperature(90), "CPU温度 temp1", Level::Critical},
      {"temperature under the critical line", temperature(89.9), "CPU温度 temp1", Level::Warning},
      {"temperature at the highest possible", temperature(200), "CPU温度 temp1", Level::Critical},
      {"temperature past the highest possible", temperature(200.5), "CPU温度 temp1", Level::NoData},
      {"load on the warning line", load(1), "系统负载", Level::Warning},
      {"load under the warning line", load(0.99), "系统负载", Level::Normal},
      {"load on the critical line", load(2), "系统负载", Level::Critical},
      {"load under the critical line", load(1.99), "系统负载", Level::Warning},
      {"processors on the warning line", cpu(70, 0), "CPU", Level::Warning},
      {"processors under it, waiting is not busy", cpu(69, 1), "CPU", Level::Normal},
      {"processors on the critical line", cpu(90, 0), "CPU", Level::Critical},
      {"processors under the critical line", cpu(89, 5), "CPU", Level::Warning},
      {"connections on the warning line", conntrack(80), "连接跟踪", Level::Warning},
      {"connections under the warning line", conntrack(79), "连接跟踪", Level::Normal},
      {"connections on the critical line", conntrack(95), "连接跟踪", Level::Critical},
      {"connections under the critical line", conntrack(94), "连接跟踪", Level::Warning},
      {"interface errors on the line", interface(1), "网口 lo", Level::Warning},
      {"interface errors under the line", interface(0.999), "网口 lo", Level::Normal},
      // Coverage: a tenth of the period missing is still enough, a row more is not.
      {"coverage on the line", load(0.5), "数据采集", Level::Normal, 1080},
      {"coverage under the line", load(0.5), "数据采集", Level::Warning, 1090},
  };
  // A quarter of a day, six hours, is more than the three hour period, so records exist on both
  // sides of its start unless a case removes them.
  const std::vector<time_t> times = testhost::update_times(kEnd, 0.25);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root{"findings"};
    const std::string dir = root / "host";
    CheckInput input = input_for(dir);
    // 10800 seconds. A silence of 1080 is exactly the tenth that may be missing, and 1090 is one
    // row of 10 seconds more.
    input.start = kEnd - time_t{3} * 3600;
    std::vector<time_t> recorded = times;
    if (c.silent > 0) {
      // Rows of 10 s, so that the share is exact.
      input.thresholds.gap_minutes = 1;
      // Drops the updates up to and including the end of the silence, those before the period as
      // well. The boundary itself has to go too: a value at t fills the row that ends at t, so
      // keeping it would shorten the silence by 10 seconds.
      std::erase_if(recorded, [&](time_t t) { return t <= input.start + c.silent; });
    }
    for (const File& file : c.files) plant_file(dir, file.relative, file.values, recorded);
    // Agrees with the files above: one processor, no disks, and lo as the only interface.
    input.live = {{"0"}, {}, {"lo"}};
    LibrrdSeriesSource source;
    const CheckOutcome outcome = run_checks(input, source);
    const Finding* found = find(outcome.findings, c.subject);
    ASSERT_NE(found, nullptr) << listed(outcome.findings);
    EXPECT_EQ(level_word(found->level), std::string(level_word(c.level))) << found->text;
  }
}

// The resource table of a host with planted conditions: one row per resource
// the checks judge, in the report's order, each with its figures, limits and
// level; a resource without records in the period reads "—" and 无数据.
// The AVERAGE rows of `sources` of `path` over [start, end) as librrd fetches them.
std::vector<std::vector<double>> librrd_rows(const std::string& path,
                                             const std::vector<std::string>& sources, time_t start,
                                             time_t end) {
  // An independent reading of the files: it asks librrd directly, so the expected means do not
  // depend on the code under test. start and end are by-value parameters because rrd_fetch_r moves
  // them to row boundaries and writes them back.
  unsigned long step = 1;
  unsigned long count = 0;
  char** names = nullptr;
  rrd_value_t* data = nullptr;
  rrd_clear_error();
  if (rrd_fetch_r(path.c_str(), "AVERAGE", &start, &end, &step, &count, &names, &data) != 0) {
    ADD_FAILURE() << path << ": " << rrd_get_error();
    return {};
  }
  // The wanted columns in the order of `sources`, which may differ from the order in the file. A
  // source that the file does not have is skipped, leaving the rows shorter, so callers must name
  // existing ones.
  std::vector<size_t> columns;
  for (const std::string& source : sources) {
    for (size_t c = 0; c < count; ++c) {
      if (source == names[c]) columns.push_back(c);
    }
  }
  // librrd allocates the names, the array around them and the data separately, and the caller has
  // to free each with rrd_freemem. This comes after the comparison above, which still reads the
  // names.
  for (size_t c = 0; c < count; ++c) rrd_freemem(names[c]);
  rrd_freemem(static_cast<void*>(names));
  std::vector<std::vector<double>> rows;
  // Uses start, end and step as rrd_fetch_r has adjusted them, not as the caller passed them; the
  // number of rows in `data` follows from the adjusted values.
  for (time_t r = 0; r < (end - start) / static_cast<time_t>(step); ++r) {
    std::vector<double> row;
    row.reserve(columns.size());
    // The data lie row by row with `count` values in each, so source c of row r stands at r *
    // count + c.
    for (size_t c : columns) row.push_back(data[static_cast<size_t>(r) * count + c]);
    rows.push_back(row);
  }
  rrd_freemem(data);
  return rows;
}

// The mean of `share` over the rows of `columns` where every value is known.
template <typename Share>
double librrd_mean(const std::vector<std::vector<double>>& columns, Share share) {
  // `columns` holds one series per file, not one per row, and must not be empty. With used and
  // free of (30, 70), (NaN, 70) and (50, 50), and a share of used in percent, the middle row is
  // skipped and the mean is (30 + 50) / 2 = 40.
  double sum = 0;
  size_t n = 0;
  for (size_t r = 0; r < columns.front().size(); ++r) {
    std::vector<double> values;
    values.reserve(columns.size());
    // A series shorter than the first counts as unknown at its missing rows, so files of different
    // length do not lead to a read past the end.
    for (const auto& c : columns) values.push_back(r < c.size() ? c[r] : NAN);
    if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) {
      continue;
    }
    sum += share(values);
    ++n;
  }
  // No fully known row gives NaN, not 0, so that the caller can tell a missing mean from a mean of
  // zero.
  return n == 0 ? NAN : sum / static_cast<double>(n);
}

// The table line of the resource `name` (its note mark, if any, after it).
std::string table_line(const std::string& table, const std::string& name) {
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    const std::string start = "| " + name;
    if (!line.starts_with(start) || line.size() <= start.size()) continue;
    const std::string after = line.substr(start.size());
    // The name must be followed by the end of its cell or by a note mark. Otherwise a search for
    // 文件系统 / would stop at the line of 文件系统 /boot. An empty result means there is no such row.
    if (after.starts_with(" |") || after.starts_with("¹") || after.starts_with("²")) return line;
  }
  return "";
}

TEST(FindingsTest, TheResourceTableComparesWithTheDayBefore) {
  TempFolder root{"findings"};
  const std::string dir = testhost::write_test_host(small_host(root / "data")).host_dir;
  const CheckOutcome outcome = check(dir);
  const std::vector<ResourceRow> rows = resource_rows(outcome.findings);
  const std::string table = resource_table_text(rows, {}).markdown;
  // The checks look at the last day before kEnd; the day before that is the previous period, and
  // these are its two ends.
  const time_t from = kEnd - 2L * 86400;
  const time_t to = kEnd - 86400;
  auto column = [&](const std::string& file, const std::string& source) {
    std::vector<double> values;
    for (const auto& row : librrd_rows(dir + "/" + file, {source}, from, to)) {
      values.push_back(row.front());
    }
    return values;
  };
  struct Row {
    const char* resource;
    double expected;  // the last day's mean, from librrd's own fetch of the files
    // The tolerance suits the size of the figure: 0.05 for degrees and percent, and 0.005 for the
    // load, which is a tenth finer because it has been divided by the eight processors.
    double within;
  };
  // Each mean is formed row by row in the same way as the figure in the table: the load over 8,
  // the number of processors of small_host, and the file system as used over used plus free.
  const Row expected[] = {
      {"CPU温度 temp1",
       librrd_mean({column("sensors-coretemp-isa-0000/temperature-temp1.rrd", "value")},
                   [](const std::vector<double>& v) { return v[0]; }),
       0.05},
      {"系统负载（每处理器）",
       librrd_mean({column("load/load.rrd", "midterm")},
                   [](const std::vector<double>& v) { return v[0] / 8; }),
       0.005},
      {"文件系统 /",
       librrd_mean({column("df-root/df_complex-used.rrd", "value"),
                    column("df-root/df_complex-free.rrd", "value")},
                   [](const std::vector<double>& v) { return v[0] / (v[0] + v[1]) * 100; }),
       0.05},
  };
  for (const Row& want : expected) {
    SCOPED_TRACE(want.resource);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const ResourceRow& r) {
      return r.resource == want.resource;
    });
    ASSERT_NE(row, rows.end()) << table;
    ASSERT_TRUE(row->previous.has_value());
    // A NaN here would mean that the reference reading itself found nothing, so the test stops
    // before comparing against it.
    ASSERT_FALSE(std::isnan(want.expected));
    EXPECT_NEAR(row->previous->average, want.expected, want.within);
    // The table's change cell is built from the two means of the row, so this proves that the cell
    // shows this period minus the previous one, with the sign and unit that change_text gives.
    const std::string change =
        change_text(row->figure.average - row->previous->average, row->figure.unit);
    EXPECT_NE(table_line(table, want.resource).find(" | " + change + " | "), std::string::npos)
        << table;
  }
  EXPECT_NE(table.find("| 资源 | 平均 | 上期平均 | 变化 |"), std::string::npos) << table;
  EXPECT_NE(table.find("上期平均按 "), std::string::npos) << table;
}

TEST(FindingsTest, TheVerdictNamesTheChangesThatMatter) {
  // Sets just what the comparison needs. Whether a change is worth naming is passed in through
  // `notable`; the verdict is to follow that flag and not weigh the numbers again.
  auto item = [](const char* subject, Level level, double average, PreviousPeriod previous) {
    Finding f;
    f.level = level;
    f.subject = subject;
    f.figure.unit = "%";
    f.figure.average = average;
    f.resource = "";
    f.previous = previous;
    return f;
  };
  const std::vector<Finding> ordered = {
      item("内存", Level::Warning, 70, {.average = 60, .level = Level::Normal, .notable = true}),
      item("文件系统 /", Level::Normal, 75,
           {.average = 50, .level = Level::Normal, .notable = true}),
      item("连接跟踪", Level::Normal, 10, {.average = 5, .level = Level::Normal}),
  };
  // 连接跟踪 has doubled from 5 to 10 but is not notable and so is left out. The levels in brackets
  // appear for 内存, which went from normal to warning, and not for the file system, whose level
  // stayed the same.
  EXPECT_TRUE(verdict_sentence(ordered).ends_with(
      "与上期相比：内存 平均升高 10.0 个百分点（上期正常，本期警告）；文件系统 / 平均升高 25.0 "
      "个百分点。"))
      << verdict_sentence(ordered);
}

TEST(FindingsTest, FilesStartingInsideThePeriodHaveNoLastPeriod) {
  TempFolder root{"findings"};
  testhost::TestHostOptions host = small_host(root / "data");
  // Records start twelve hours before the end, in the middle of the 24 hour period, so no part of
  // the previous day is covered.
  host.days = 0.5;
  const CheckOutcome outcome = check(testhost::write_test_host(host).host_dir);
  const std::vector<ResourceRow> rows = resource_rows(outcome.findings);
  const std::string table = resource_table_text(rows, {}).markdown;
  ASSERT_FALSE(rows.empty());
  for (const ResourceRow& row : rows) {
    SCOPED_TRACE(row.resource);
    // The previous period is present but its mean is NaN: the comparison was made and found
    // nothing. That is what keeps the two columns in the table, filled with dashes.
    ASSERT_TRUE(row.previous.has_value());
    EXPECT_TRUE(std::isnan(row.previous->average));
    // table_cell gives the name the form it has inside the table, so that a name with characters
    // escaped there is still found.
    const std::string line = table_line(table, table_cell(row.resource));
    // "| 资源 | 平均 | 上期平均 | 变化 | …": the third and fourth cells.
    const size_t mean = line.find(" | ", 2) + 3;
    // `mean` points at the second cell, so the next separator opens the third. The length is taken
    // with strlen because each dash is three bytes in UTF-8, and a count of characters would cut
    // the comparison short.
    EXPECT_EQ(line.substr(line.find(" | ", mean), std::strlen(" | — | — | ")), " | — | — | ")
        << table;
  }
  EXPECT_NE(table.find("数据文件中没有上期的记录"), std::string::npos) << table;
  EXPECT_EQ(verdict_sentence(outcome.findings).find("与上期相比"), std::string::npos);
}

TEST(FindingsTest, TheResourceTableHasOneRowPerResourceJudged) {
  TempFolder root{"findings"};
  testhost::TestHostOptions host = small_host(root / "data");
  host.planted.full_file_system = 0.96;
  host.planted.memory_peak = 0.92;
  host.planted.load_spike = 20;  // 2.5 per processor
  host.planted.conntrack_peak = 0.9;
  host.planted.reallocating_disk = "sda";
  host.planted.erring_interface = "eth0";
  // 100 errors per million packets, twice the limit of 50 ppm that the test passes to check()
  // below.
  host.planted.error_share = 100e-6;
  host.omit = {"interface-eth0/if_dropped.rrd"};
  const std::string dir = testhost::write_test_host(host).host_dir;
  // The temperature sensor stopped recording three days before the period's end.
  const testhost::PlannedFile sensor{
      "sensors-coretemp-isa-0000",
      "temperature-temp1.rrd",
      {{"value", testhost::SourceKind::Gauge, "U", "U", [](time_t) { return 40.0; }}}};
  testhost::write_rrd_file(dir + "/" + sensor.relative_path(), sensor,
                           testhost::update_times(kEnd - 3L * 86400, 1));
  Thresholds limits;
  limits.interface_error_ppm = 50;
  const CheckOutcome outcome = check(dir, limits);
  const std::vector<ResourceRow> rows = resource_rows(outcome.findings);
  const std::string table = resource_table_text(rows, {}).markdown;

  struct Row {
    const char* resource;
    Level level;
    // Given where the host was planted with a known peak, such as a load of 20 on 8 processors,
    // 2.5 each. NaN skips the comparison for the rest.
    double peak;           // as planted (NaN: not planted); within rounding
    const char* figures;   // a phrase of its mean and peak cells
    const char* the_rest;  // how its line ends: limits, level, graph
  };
  // The order counts as well, since the names are compared as a list. Disks show their temperature
  // except sda, where the sector count decided the level and the name carries no （温度）.
  const Row expected[] = {
      {"CPU", Level::Normal, NAN, "%（", " | 70% / 90% | 正常 | — |"},
      {"CPU温度 temp1", Level::NoData, NAN, " | — | — | ", " | — | 无数据 | — |"},
      {"系统负载（每处理器）", Level::Critical, 2.5, " | 2.5（", " | 1 / 2 | 严重 | — |"},
      {"磁盘 nvme0n1（温度）", Level::Normal, NAN, "°C（", "°C / — | 正常 | — |"},
      {"磁盘 sda", Level::Critical, NAN, " | — | 扇区计数 reallocated-sector-count 8 → 24",
       " | — | 严重 | — |"},
      {"磁盘 sdb（温度）", Level::Normal, NAN, "°C（", "°C / — | 正常 | — |"},
      {"内存", Level::Warning, 92, " | 92%（", " | 90% / 95% | 警告 | — |"},
      {"网口 eth0（错误与丢包）", Level::Warning, NAN, " | 100 ppm | ",
       " | 50 ppm / — | 警告 | — |"},
      {"网口 lo（错误与丢包）", Level::Normal, NAN, " ppm | — | ", " | 50 ppm / — | 正常 | — |"},
      {"连接跟踪", Level::Warning, 90, " | 90%（", " | 80% / 95% | 警告 | — |"},
      {"文件系统 /", Level::Critical, 96, " | 96%（", " | 90% / 95% | 严重 | — |"},
      {"文件系统 /boot", Level::Normal, NAN, "%（", " | 90% / 95% | 正常 | — |"},
      // collectd records it, the section does not draw it.
      {"文件系统 /dev/shm", Level::Normal, NAN, "%（", " | 90% / 95% | 正常 | 未绘图 |"},
      {"文件句柄", Level::Normal, NAN, " 个（", " | — / 不设上限 | 正常 | — |"},
  };
  std::vector<std::string> names;
  names.reserve(rows.size());
  for (const ResourceRow& row : rows) names.push_back(row.resource);
  std::vector<std::string> wanted;
  for (const Row& row : expected) wanted.emplace_back(row.resource);
  // Compares the whole list, so a missing, an extra or a repeated row fails here, as does a
  // changed order.
  EXPECT_EQ(names, wanted) << table;
  for (const Row& want : expected) {
    SCOPED_TRACE(want.resource);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const ResourceRow& r) {
      return r.resource == want.resource;
    });
    ASSERT_NE(row, rows.end()) << table;
    EXPECT_EQ(level_word(row->level), std::string(level_word(want.level)));
    const Figure& f = row->figure;
    if (!std::isnan(want.peak)) {
      EXPECT_NEAR(f.peak, want.peak, 0.5);
    }
    // The mean is known wherever the item has figures, and never above the peak.
    if (want.level != Level::NoData && f.peak_text.empty()) {
      EXPECT_FALSE(std::isnan(f.average));
      if (!std::isnan(f.peak)) {
        // The small allowance covers rounding when the mean and the peak are computed from the
        // same constant values.
        EXPECT_LE(f.average, f.peak + 1e-9);
      }
    }
    // The separator after the name keeps 文件系统 / from matching the row of 文件系统 /boot.
    const size_t line = table.find("| " + std::string(want.resource) + " | ");
    ASSERT_NE(line, std::string::npos) << table;
    const std::string text = table.substr(line, table.find('\n', line) - line);
    EXPECT_NE(text.find(want.figures), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(want.the_rest)) << text;
  }
  // The period's own rows are left out when nothing was recorded at all.
  EXPECT_EQ(findings_tables(outcome.findings, outcome.processes, true, {}).markdown, "");
}

// A "|" in a name stays in its cell, whether the name came escaped or not, and
// the table keeps its six columns in the parse the HTML and the PDF share.
TEST(FindingsTest, ABarInANameStaysInItsCell) {
  struct Case {
    const char* name;
    std::string resource;  // as the row holds it
  };
  // Both forms must end up as the same name, /a|b\. The first has its bar and backslash escaped by
  // shown_name; in the second the backslash is escaped by hand and the bar is bare, so the table
  // has to escape it without doubling an escape that is already there.
  const Case cases[] = {
      {"escaped by shown_name", "文件系统 " + shown_name("/a|b\\")},
      {"not escaped", "文件系统 /a|b\\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceRow row;
    row.resource = c.resource;
    row.level = Level::NoData;
    const std::string markdown = resource_table_text({row}, {}).markdown;
    const std::vector<pdf::Block> blocks = pdf::read_document(markdown, {}, true);
    ASSERT_EQ(blocks.size(), 1u) << markdown;
    // The header and one row of data.
    ASSERT_EQ(blocks[0].table.rows.size(), 2u) << markdown;
    const auto& cells = blocks[0].table.rows[1];
    // The row has no previous period, so the two columns for it are absent and six remain. A bar
    // that was taken as a separator would disturb this count or cut the name compared below.
    ASSERT_EQ(cells.size(), 6u) << markdown;
    std::string first;
    // A cell is a list of text runs, so the pieces are joined before the comparison; where the
    // parser splits the name does not matter.
    for (const pdf::TextRun& run : cells[0]) first += run.text;
    EXPECT_EQ(first, "文件系统 /a|b\\") << markdown;
  }
}

// The rankings: the largest figure first, equal figures in natural order of the
// names, a process without the figure left out, at most ten rows.
TEST(FindingsTest, ProcessRankingsOrderTiesNaturally) {
  std::vector<ProcessUse> uses = {
      {"worker-10", 50, 300, 1}, {"worker-2", 50, NAN, 0}, {"nginx", 90, 100, 1},
      {"cron", NAN, 300, 1},     {"worker-1", 50, 300, 1},
  };
  // With these eight, twelve processes have a processor time, two more than the ranking may show,
  // so the limit of ten is put to the test.
  for (int i = 0; i < 8; ++i) uses.push_back({"idle-" + std::to_string(i), 1, 1, 1});
  auto names = [](const std::vector<ProcessUse>& ranked) {
    std::vector<std::string> out;
    out.reserve(ranked.size());
    for (const ProcessUse& use : ranked) out.push_back(use.name);
    return out;
  };
  const std::vector<std::string> by_cpu = names(top_processes(uses, ProcessFigure::CpuTime));
  ASSERT_EQ(by_cpu.size(), 10u);
  // nginx leads with 90. The three workers tie at 50 and come as 1, 2, 10; plain text order would
  // put worker-10 before worker-2. cron has no processor time and is missing.
  EXPECT_EQ(std::vector<std::string>(by_cpu.begin(), by_cpu.begin() + 5),
            (std::vector<std::string>{"nginx", "worker-1", "worker-2", "worker-10", "idle-0"}));
  const std::vector<std::string> by_rss =
      names(top_processes(uses, ProcessFigure::ResidentPeak, 4));
  // cron, worker-1 and worker-10 tie at 300 and stand in the order of their names, then comes
  // nginx with 100. worker-2 has no memory figure and is left out, so the limit of four is just
  // reached.
  EXPECT_EQ(by_rss, (std::vector<std::string>{"cron", "worker-1", "worker-10", "nginx"}));
}

// A ranking row links to its own process's graph, whatever the name: one
// without a graph (an empty folder name included) has none.
TEST(FindingsTest, ARankingRowLinksOnlyToItsOwnGraph) {
  const std::string section = graph_section(SectionId::Processes).heading;
  const std::vector<GraphLink> links = {{section, "nginx", "CPU 时间", "[图 7](images/nginx.png)"},
                                        {section, "", "CPU 时间", "[图 8](images/empty.png)"}};
  struct Case {
    const char* name;
    std::vector<GraphLink> links;
    const char* row;
  };
  // The empty name is the critical one: it is contained in any other, so a loose match of names
  // would give it the graph of nginx. In the first case just nginx has a graph, and the row of the
  // empty name must show a dash.
  const Case cases[] = {
      {"an empty name without a graph of its own", {links[0]}, "|  | 1 秒 | — |"},
      {"an empty name with its graph", links, "|  | 1 秒 | [图 8](images/empty.png) |"},
      {"a named one", links, "| nginx | 2 秒 | [图 7](images/nginx.png) |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The memory figures are NaN, so these two processes have nothing to rank but their processor
    // time.
    const std::string text = process_ranking_text({{"nginx", 2, NAN, 0}, {"", 1, NAN, 0}}, c.links);
    EXPECT_NE(text.find(c.row), std::string::npos) << text;
  }
}

// Rows without records are no running time, and collectd's own process is not
// 正常 past its last record once collectd is known to be stopped or its
// records end longer ago than collectd may hold values back.
TEST(FindingsTest, AProcessRunsOnlyWhereItsRowsSaySo) {
  struct Row {
    const char* name;
    // Both count backwards from kEnd, so gap_from is the larger: 10800 and 9600 make a gap of 20
    // minutes that starts three hours before the end. Two zeros mean no gap.
    time_t gap_from, gap_to;  // nothing recorded from gap_from to gap_to before kEnd
    time_t ends;              // the last update, before kEnd
    CollectdState collectd_now;
    // How many seconds collectd may hold values back. Records that end 780 seconds early are no
    // sign of a stop while this is 1640; an end 3600 seconds early with an allowance of 20 is one.
    long long write_back;
    Expected collectd, sshd;
  };
  // The second and third rows have the same records and allowance and differ in what is known of
  // collectd: known to be stopped makes its process critical, unknown leaves it normal. sshd stays
  // normal throughout, because its missing rows tell nothing about sshd.
  const Row rows[] = {
      {"a gap inside the records",
       10800,
       9600,
       0,
       CollectdState::Running,
       20,
       {"进程 collectd", Level::Warning, "无记录，collectd 在这期间可能未运行"},
       {"进程 sshd", Level::Normal, "有记录时一直在运行，最少 1 个实例；", "本期"}},
      {"records end 13 minutes early, collectd stopped",
       0,
       0,
       780,
       CollectdState::NotRunning,
       1640,
       {"进程 collectd", Level::Critical, "没有记录，collectd 当前未运行"},
       {"进程 sshd", Level::Normal, "一直在运行", "本期"}},
      {"records end 13 minutes early within collectd's cache",
       0,
       0,
       780,
       CollectdState::Unknown,
       1640,
       {"进程 collectd", Level::Normal, "一直在运行", "本期"},
       {"进程 sshd", Level::Normal, "一直在运行", "本期"}},
      {"records end an hour early",
       0,
       0,
       3600,
       CollectdState::NotLooked,
       20,
       {"进程 collectd", Level::Warning, "没有记录，collectd 可能已停止运行"},
       {"进程 sshd", Level::Normal, "一直在运行", "本期"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder root{"findings"};
    testhost::TestHostOptions host = small_host(root / "data");
    small(host);
    host.days = 1;
    host.processes = {"collectd", "sshd"};
    const std::string dir = testhost::write_test_host(host).host_dir;
    const std::vector<time_t> times = testhost::update_times(kEnd - row.ends, 1);
    // Nothing recorded in the gap: unknown values, as collectd's rows show a stop.
    const auto one = [&row](time_t t) {
      // The start of the gap is included and its end is not. With both at 0 the condition asks for
      // t at or after kEnd and before kEnd, which no time meets, so the value is 1 throughout.
      return t >= kEnd - row.gap_from && t < kEnd - row.gap_to ? NAN : 1.0;
    };
    // Replaces the ps_count files of both processes with the same series, so the difference in
    // their levels can come only from what the checks know about collectd.
    for (const char* process : {"collectd", "sshd"}) {
      const testhost::PlannedFile count{
          std::string("processes-") + process,
          "ps_count.rrd",
          {{"processes", testhost::SourceKind::Gauge, "0", "1000000", one},
           {"threads", testhost::SourceKind::Gauge, "0", "1000000", one}}};
      testhost::write_rrd_file(dir + "/" + count.relative_path(), count, times);
    }
    CheckInput input = input_for(dir);
    input.live.interfaces = {"lo"};
    input.collectd_now.state = row.collectd_now;
    input.write_back.seconds = row.write_back;
    LibrrdSeriesSource source;
    const CheckOutcome outcome = run_checks(input, source);
    for (const Expected& item : {row.collectd, row.sshd}) {
      SCOPED_TRACE(item.subject);
      const Finding* found = find(outcome.findings, item.subject);
      ASSERT_NE(found, nullptr) << listed(outcome.findings);
      EXPECT_EQ(level_word(found->level), std::string(level_word(item.level))) << found->text;
      EXPECT_NE(found->text.find(item.phrase), std::string::npos) << found->text;
      if (item.absent != nullptr) {
        EXPECT_EQ(found->text.find(item.absent), std::string::npos) << found->text;
      }
    }
  }
}

// The data-collection item names the culprit by what answered the flush and
// what the process list shows, and says when no flush could be made.
TEST(FindingsTest, TheCulpritIsNamedByWhatAnswered) {
  // Sockets that answered, for the rows in which one daemon is cleared so that the suspicion must
  // fall on the other one.
  const DaemonFlush answered{SocketAnswer::Answered, "/run/collectd-unixsock"};
  const DaemonFlush cached{SocketAnswer::Answered, "/run/rrdcached.sock"};
  CollectdRunning stopped;
  stopped.state = CollectdState::NotRunning;
  stopped.pid_file = "/run/collectd.pid";
  CollectdRunning running;
  running.state = CollectdState::Running;
  // Unknown is different from a default CollectdRunning: here the process list was looked at but
  // could not be read in full, and the text has to say so.
  CollectdRunning hidden;
  hidden.state = CollectdState::Unknown;
  struct Row {
    const char* name;
    time_t ends;  // the records' end, before kEnd
    DaemonFlush collectd, rrdcached;
    CollectdRunning now;
    // The expected texts agree with ten minutes added to this: 20 seconds give 620, about 10
    // minutes, and 1040 give 1640, about 27 minutes.
    long long write_back;
    Level level;
    const char* phrase;
    const char* absent;
  };
  // The rows pair what the sockets answered with what the process list shows. A missing or
  // refusing rrdcached takes the blame from collectd, and a collectd seen stopped or running
  // replaces the guess 可能已停止 with a statement.
  const Row rows[] = {
      {"rrdcached's socket missing",
       7200,
       answered,
       {SocketAnswer::Missing, "/run/rrdcached.sock"},
       {},
       320,
       Level::Critical,
       "），rrdcached 可能已停止运行（/run/rrdcached.sock）",
       "collectd 可能已停止运行"},
      {"rrdcached refuses",
       7200,
       answered,
       {SocketAnswer::Refused, "/run/rrdcached.sock"},
       {},
       320,
       Level::Critical,
       "rrdcached 可能已停止运行（/run/rrdcached.sock）",
       "collectd 可能已停止运行"},
      {"collectd's socket missing",
       7200,
       {SocketAnswer::Missing, "/run/collectd-unixsock"},
       cached,
       {},
       20,
       Level::Critical,
       "collectd 可能已停止运行；collectd 的套接字 /run/collectd-unixsock 不存在",
       "rrdcached 可能"},
      {"collectd seen stopped",
       7200,
       {SocketAnswer::Missing, "/run/collectd-unixsock"},
       {},
       stopped,
       20,
       Level::Critical,
       "collectd 当前未运行（/run/collectd.pid 不存在，也没有名为 collectd 的进程）",
       "可能已停止"},
      {"collectd runs but writes nothing, no unixsock",
       7200,
       {SocketAnswer::NoSocket},
       {},
       running,
       20,
       Level::Critical,
       "collectd 当前在运行，但没有写入新的记录；未能刷新 collectd 的缓存：最后约 10分钟 "
       "的记录可能尚未写入文件",
       "可能已停止"},
      {"stopped 13 minutes ago, within a long allowance",
       780,
       {SocketAnswer::NoSocket},
       {},
       stopped,
       1040,
       Level::Critical,
       "collectd 当前未运行（/run/collectd.pid 不存在，也没有名为 collectd 的进程）；未能刷新 "
       "collectd 的缓存：最后约 27分钟 的记录可能尚未写入文件",
       "没有记录（"},
      {"processes hidden from this user",
       7200,
       {SocketAnswer::NoSocket},
       {},
       hidden,
       20,
       Level::Critical,
       "无法判断 collectd 当前是否在运行：进程列表无法完整读出",
       "当前未运行"},
      {"13 minutes without a record, nothing known",
       780,
       {SocketAnswer::NoSocket},
       {},
       {},
       1040,
       Level::Normal,
       "未能刷新 collectd 的缓存：最后约 27分钟 的记录可能尚未写入文件",
       "collectd 当前"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder root{"findings"};
    testhost::TestHostOptions host = small_host(root / "data");
    small(host);
    host.end_time = kEnd - row.ends;
    CheckInput input = input_for(testhost::write_test_host(host).host_dir);
    input.live.interfaces = {"lo"};
    // Replaces the complete flush of input_for with the answers of the row; where a socket did not
    // answer, the text may then say that the cache could not be flushed.
    input.flush = {.collectd = row.collectd, .rrdcached = row.rrdcached};
    input.collectd_now = row.now;
    input.write_back.seconds = row.write_back;
    LibrrdSeriesSource source;
    const CheckOutcome outcome = run_checks(input, source);
    const Finding* item = find(outcome.findings, "数据采集");
    ASSERT_NE(item, nullptr) << listed(outcome.findings);
    EXPECT_EQ(level_word(item->level), std::string(level_word(row.level))) << item->text;
    EXPECT_NE(item->text.find(row.phrase), std::string::npos) << item->text;
    // Must be given in each row: unlike in Expected, there is no null check before it is used.
    EXPECT_EQ(item->text.find(row.absent), std::string::npos) << item->text;
  }
}

// After collectd's Hostname changed, the new folder covers a few minutes: the
// data-collection item names the folder written before, not one older than the
// period, and only for this machine's data.
TEST(FindingsTest, OtherFoldersOfTheDataRootAreNamedBesideThinCoverage) {
  TempFolder root{"findings"};
  testhost::TestHostOptions host = small_host(root / "data");
  small(host);
  host.host = "db-01";
  // 2 / 1440 of a day is two minutes: the new folder starts just before the end of the period.
  host.days = 2.0 / 1440;
  const std::string dir = testhost::write_test_host(host).host_dir;
  host.host = "bookworm-host.example.lan";
  host.days = 1.0 / 24;
  // Ends where the new folder's two minutes begin, as if collectd had gone on under the new name.
  // The hour of records before it is what the new folder lacks.
  host.end_time = kEnd - 120;
  testhost::write_test_host(host);
  host.host = "old-name";
  // Two days before kEnd is a full day before the period starts, so this folder cannot explain the
  // thin coverage and must not be named.
  host.end_time = kEnd - 2L * 86400;
  testhost::write_test_host(host);
  for (const bool this_machine : {true, false}) {
    SCOPED_TRACE(this_machine ? "this machine's data" : "another host's data");
    CheckInput input = input_for(dir);
    input.live.interfaces = {"lo"};
    // An empty data root stands for data that is not this machine's, where a look at the
    // neighbouring folders would name unrelated hosts.
    input.data_root = this_machine ? root / "data" : "";
    LibrrdSeriesSource source;
    const CheckOutcome outcome = run_checks(input, source);
    const Finding* item = find(outcome.findings, "数据采集");
    ASSERT_NE(item, nullptr) << listed(outcome.findings);
    // time_text begins with the date and a blank, 11 bytes as in "2026-12-23 ", so substr(11)
    // leaves the time of day, which is what the note shows.
    const std::string note = "数据根目录中另有 bookworm-host.example.lan，最后记录于 " +
                             time_text(kEnd - 120).substr(11) + "：collectd 的 Hostname 可能改过";
    // One comparison covers both passes: the note must be there for this machine's data and must
    // be absent for another host's.
    EXPECT_EQ(item->text.find(note) != std::string::npos, this_machine) << item->text;
    EXPECT_EQ(item->text.find("old-name"), std::string::npos) << item->text;
  }
}

// A file system the section does not draw is judged like /: its item, its
// row saying it has no graph, and the verdict naming it.
TEST(FindingsTest, EveryFileSystemCollectdRecordsIsJudged) {
  TempFolder root{"findings"};
  testhost::TestHostOptions host = small_host(root / "data");
  small(host);
  host.days = 1;
  const std::string dir = testhost::write_test_host(host).host_dir;
  const std::vector<time_t> times = testhost::update_times(kEnd, 1);
  // The test host has no such file system, so its folder is created before the files are written
  // into it. The folder name df-srv-data is to be read as the mount point /srv/data.
  fs::create_directory(dir + "/df-srv-data");
  // The two sizes add up to 100e9 bytes, so 97.55% are used. That is over the critical line of 95%
  // and is rounded to 98% in the text and the table.
  for (const auto& [file, bytes] :
       {std::pair{"df_complex-used.rrd", 97.55e9}, std::pair{"df_complex-free.rrd", 2.45e9}}) {
    const testhost::PlannedFile planned{
        "df-srv-data",
        file,
        {{"value", testhost::SourceKind::Gauge, "0", "U", [b = bytes](time_t) { return b; }}}};
    testhost::write_rrd_file(dir + "/" + planned.relative_path(), planned, times);
  }
  const CheckOutcome outcome = check(dir);
  const Finding* full = find(outcome.findings, "文件系统 /srv/data");
  ASSERT_NE(full, nullptr) << listed(outcome.findings);
  EXPECT_EQ(full->level, Level::Critical) << full->text;
  EXPECT_NE(full->text.find("最高使用率 98%"), std::string::npos) << full->text;
  const std::string table = resource_table_text(resource_rows(outcome.findings), {}).markdown;
  EXPECT_NE(table.find("| 文件系统 /srv/data | 98% | — | — | 98%（"), std::string::npos) << table;
  EXPECT_NE(table.find(" | 严重 | 未绘图 |"), std::string::npos) << table;
  const std::string text = findings_text(outcome.findings, "UTC+00:00").markdown;
  const size_t verdict = text.find("结论：");
  ASSERT_NE(verdict, std::string::npos) << text;
  // Cut down to the verdict's own line, because the name also stands in the list further down,
  // where finding it would prove nothing about the verdict.
  EXPECT_NE(text.substr(verdict, text.find('\n', verdict) - verdict).find("文件系统 /srv/data"),
            std::string::npos)
      << text;
}

// A process with no running row stands in the list as not running and in
// neither ranking, though collectd records its processor time and memory as 0.
TEST(FindingsTest, RankingsRankOnlyWhatRan) {
  TempFolder root{"findings"};
  testhost::TestHostOptions host = small_host(root / "data");
  small(host);
  host.days = 1;
  host.processes = {"cron", "sshd"};
  host.planted.process_never = "cron";
  const CheckOutcome outcome = check(testhost::write_test_host(host).host_dir);
  std::vector<std::string> measured;
  measured.reserve(outcome.processes.size());
  for (const ProcessUse& use : outcome.processes) measured.push_back(use.name);
  // The files of cron exist and hold zeros, so leaving it out is a decision of the checks and not
  // a lack of data. The item below shows that it is still reported, as critical.
  EXPECT_EQ(measured, std::vector<std::string>{"sshd"});
  const Finding* cron = find(outcome.findings, "进程 cron");
  ASSERT_NE(cron, nullptr) << listed(outcome.findings);
  EXPECT_EQ(cron->level, Level::Critical) << cron->text;
}

TEST(FindingsTest, AHealthyHostHasNothingToWarnAbout) {
  TempFolder root{"findings"};
  const std::string dir = testhost::write_test_host(small_host(root / "data")).host_dir;
  const CheckOutcome outcome = check(dir);
  EXPECT_EQ(outcome.warnings, std::vector<std::string>{});
  for (const Finding& f : outcome.findings) {
    EXPECT_TRUE(f.level == Level::Normal) << listed({f});
  }
  // Every check of a full host speaks, each section it belongs to is the report's.
  EXPECT_GE(outcome.findings.size(), 14u) << listed(outcome.findings);
  for (const Finding& f : outcome.findings) {
    // Items about the host as a whole, such as 数据采集, belong to no graph section and carry an empty
    // heading.
    if (f.section.empty()) continue;
    const auto sections = graph_sections();
    // A heading that differs from the report's in a single character would lose the item its place
    // in the order, as ordered_findings goes by the headings.
    EXPECT_TRUE(std::any_of(sections.begin(), sections.end(), [&](const SectionRow& s) {
      return f.section == s.section.heading;
    })) << f.section;
  }
}

// Values no machine gives make an item 无数据 with the reason, never a level,
// and every figure is written whole.
TEST(FindingsTest, ImpossibleValuesAreNoVerdict) {
  TempFolder root{"findings"};
  testhost::TestHostOptions host = small_host(root / "data");
  small(host);
  host.days = 1;
  const std::string dir = testhost::write_test_host(host).host_dir;
  const std::vector<time_t> times = testhost::update_times(kEnd, 1);
  auto plant = [&](const char* folder, const char* file, double value) {
    const testhost::PlannedFile planned{
        folder,
        file,
        {{"value", testhost::SourceKind::Gauge, "U", "U", [value](time_t) { return value; }}}};
    testhost::write_rrd_file(dir + "/" + planned.relative_path(), planned, times);
  };
  // Used and free are both 0, so the share would be 0 / 0.
  plant("df-root", "df_complex-used.rrd", 0);  // a file system of no size
  plant("df-root", "df_complex-free.rrd", 0);
  // A negative free space makes the total smaller than the used part, and the share would exceed
  // 100%.
  plant("df-boot", "df_complex-free.rrd", -1e9);  // a negative free
  // Entries divided by a maximum of 0 would be infinite.
  plant("conntrack", "conntrack-max.rrd", 0);     // a maximum of 0
  // Far above the highest temperature the checks accept; 200 is still judged and 200.5 is not, as
  // the limits test shows.
  plant("sensors-coretemp-isa-0000", "temperature-temp1.rrd", 1e62);
  // A sector count no disk holds.
  const testhost::PlannedFile sectors{
      "smart-sda",
      "smart_attribute-reallocated-sector-count.rrd",
      {{"current", testhost::SourceKind::Gauge, "U", "U", [](time_t) { return 100.0; }},
       {"threshold", testhost::SourceKind::Gauge, "U", "U", [](time_t) { return 10.0; }},
       {"pretty", testhost::SourceKind::Gauge, "U", "U", [](time_t) { return 1e300; }}}};
  // small() has cleared the disks, so this folder has to be created before the file goes into it.
  fs::create_directories(dir + "/smart-sda");
  testhost::write_rrd_file(dir + "/" + sectors.relative_path(), sectors, times);
  const CheckOutcome outcome = check(dir);
  for (const char* subject :
       {"文件系统 /", "文件系统 /boot", "连接跟踪", "CPU温度 temp1", "磁盘 sda"}) {
    SCOPED_TRACE(subject);
    const Finding* found = find(outcome.findings, subject);
    ASSERT_NE(found, nullptr) << listed(outcome.findings);
    EXPECT_EQ(found->level, Level::NoData) << found->text;
    EXPECT_NE(found->text.find("记录的数值无法判断"), std::string::npos) << found->text;
  }
  EXPECT_NE(find(outcome.findings, "CPU温度 temp1")->text.find("temperature-temp1.rrd 中有 1e+62"),
            std::string::npos);
  // The underscore is escaped here because the item's text is Markdown; the name of the
  // temperature file above has no such character.
  EXPECT_NE(find(outcome.findings, "磁盘 sda")
                ->text.find("smart\\_attribute-reallocated-sector-count.rrd 中有 1e+300"),
            std::string::npos)
      << find(outcome.findings, "磁盘 sda")->text;
  const std::string text = findings_text(outcome.findings, "UTC+00:00").markdown;
  EXPECT_FALSE(std::regex_search(text, std::regex("[0-9]{18}"))) << text;
  // The question mark is in the list beside the spellings of NaN and infinity, so a placeholder
  // printed for an unknown value would be noticed too. The whole section is searched, advice lines
  // included.
  for (const char* bad : {"nan", "NaN", "inf", "?"}) {
    EXPECT_EQ(text.find(bad), std::string::npos) << bad << "\n" << text;
  }
}

TEST(FindingsTest, AnEmptySectionSaysWhy) {
  TempFolder root{"findings"};
  const std::string host = root / "host";
  fs::create_directories(host + "/cpu-0");
  // collectd's summary of processes, not the section's per-process folders.
  fs::create_directories(host + "/processes");
  // The files in this test are empty: the reasons rest on the names of folders and files, so no
  // records are needed.
  testing_support::write_bytes(host + "/processes/ps_state-running.rrd", "");
  // Disks the live machine does not have, and a disk the SMART rule skips.
  fs::create_directories(host + "/disk-sda");
  testing_support::write_bytes(host + "/disk-sda/disk_octets.rrd", "");
  fs::create_directories(host + "/smart-vda");
  testing_support::write_bytes(host + "/smart-vda/smart_temperature.rrd", "");
  // The number is how many graphs the section drew. CPU drew eight and needs no explanation; the
  // four sections with 0 must each get one.
  const std::vector<SectionResult> sections = {{&graph_section(SectionId::Cpu), 8},
                                               {&graph_section(SectionId::Disk), 0},
                                               {&graph_section(SectionId::Smart), 0},
                                               {&graph_section(SectionId::Conntrack), 0},
                                               {&graph_section(SectionId::Processes), 0}};
  struct Case {
    const char* name;
    bool read;
    bool by_settings;
    const char* section;
    const char* reason;
  };
  // The first five cases read collectd's configuration and may say what is not loaded. When it
  // could not be read, or the folder was chosen by settings, the text falls back to what the data
  // folder shows. Names in the reasons are escaped for Markdown.
  const Case cases[] = {
      {"not loaded", true, false, "系统上的连接跟踪信息", "collectd 未加载 conntrack 插件"},
      {"the live disk has no folder", true, false, "系统磁盘监控",
       "本机磁盘 vda 没有记录；数据中有 sda"},
      {"the SMART rule skips the folder", true, false, "磁盘Smart监控",
       "数据中的 smart-vda 不在其列"},
      {"recorded, not these files", true, false, "用户进程监控",
       "但没有本节所用的 processes-\\*/ps\\_\\*.rrd（数据中有 processes/ps\\_state-running.rrd "
       "等）"},
      {"how to watch processes", true, false, "用户进程监控", "添加 Process 行"},
      {"no collectd configuration", false, false, "系统上的连接跟踪信息",
       "数据中未找到 conntrack 插件的任何文件夹（未能读取 collectd 的配置"},
      {"folders from our settings", true, true, "系统上的连接跟踪信息",
       "数据中未找到 conntrack 插件的任何文件夹（数据文件夹由本程序的设置指定）"},
      {"the rule is checked whatever the configuration", false, false, "系统磁盘监控",
       "本机磁盘 vda 没有记录；数据中有 sda"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EmptySections empty =
        explain_empty_sections(sections, {.collectd_config_read = c.read,
                                          .loaded_plugins = {"cpu", "disk", "smart", "processes"},
                                          .chosen_by_settings = c.by_settings,
                                          .data_folder = host,
                                          .live = {{"0"}, {"vda"}, {"lo"}}});
    ASSERT_EQ(empty.findings.size(), 4u);  // the drawn section has no reason
    const Finding* found = find(empty.findings, c.section);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->level, Level::NoData);
    EXPECT_NE(found->text.find(c.reason), std::string::npos) << found->text;
    // conntrack is missing from the loaded plugins in each case, so the flag depends just on
    // whether that list may be relied on: the configuration was read and the settings did not
    // choose the folder.
    EXPECT_EQ(empty.plugin_missing, c.read && !c.by_settings);
  }
}

// When this machine has what the data holds but the section's rule refuses
// it, the reason names it and the rule, and so the fix.
TEST(FindingsTest, AnEmptySectionNamesTheRuleThatRefusedWhatTheMachineHas) {
  TempFolder root{"findings"};
  const std::string host = root / "host";
  const std::string devices = root / "dev";
  for (const char* file :
       {"disk-vda/disk_octets.rrd", "interface-lo/if_octets.rrd", "cpu-5/cpu-idle.rrd"}) {
    fs::create_directories(fs::path(host + "/" + file).parent_path());
    testing_support::write_bytes(host + "/" + file, "");
  }
  // A folder of the test stands in for /dev, with a plain file named vda in it, so the result does
  // not depend on the disks of the machine that runs the test.
  fs::create_directories(devices);
  testing_support::write_bytes(devices + "/vda", "");
  // The pattern accepts names that begin with hd or sd, so vda is refused although it exists, and
  // the list of live disks is empty. One processor, 0, is online while the data hold cpu-5, and no
  // interface has an address.
  const EmptySectionInput input{.collectd_config_read = true,
                                .loaded_plugins = {"disk", "interface", "cpu"},
                                .data_folder = host,
                                .live = {{"0"}, {}, {}},
                                .device_folder = devices,
                                .disk_name_pattern = "[hs]d[a-f][0-9]?"};
  const EmptySections empty = explain_empty_sections({{&graph_section(SectionId::Disk), 0},
                                                      {&graph_section(SectionId::Interface), 0},
                                                      {&graph_section(SectionId::Cpu), 0}},
                                                     input);
  struct Case {
    const char* section;
    const char* reason;
  };
  const Case cases[] = {
      {"系统磁盘监控",
       "本机有磁盘 vda，但 disk\\_name\\_pattern（\\[hs\\]d\\[a-f\\]\\[0-9\\]?）不认可；数据中有 "
       "vda"},
      {"系统网口监控", "本机有网口 lo，但没有地址，本节只绘制有地址的网口；数据中有 lo"},
      {"CPU利用率", "本机处理器 0 没有记录（本节只绘制本机在线的处理器）；数据中有 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    const Finding* found = find(empty.findings, c.section);
    ASSERT_NE(found, nullptr) << listed(empty.findings);
    // The whole text is compared here, not a phrase of it, so nothing may be added before or after
    // the reason.
    EXPECT_EQ(found->text, c.reason);
  }
}

TEST(FindingsTest, SectionOrdersByLevelThenSectionThenNaturalName) {
  auto item = [](Level level, const char* subject, const char* text, const char* section) {
    return Finding{level, subject, text, section, {}, {}};
  };
  // Passed in out of order on purpose: the normal item first and worker-10 before worker-2.
  const std::vector<Finding> findings =
      ordered_findings({item(Level::Normal, "数据采集", "a", ""),
                        item(Level::Warning, "进程 worker-10", "b", "用户进程监控"),
                        item(Level::Warning, "进程 worker-2", "e", "用户进程监控"),
                        item(Level::Warning, "内存", "c", "系统内存监控"),
                        item(Level::Critical, "CPU", "d", "CPU利用率")},
                       {"CPU利用率", "系统内存监控", "用户进程监控"});
  const FindingsText text = findings_text(findings, "UTC+08:00");
  // Advice lines are removed first, as another test covers their wording. What remains shows the
  // order: level, then the section's place among the headings, then the name with numbers compared
  // as numbers. The verdict names the first three items and ends in 等 because there are more.
  EXPECT_EQ(
      std::regex_replace(text.markdown, std::regex("  - 建议：[^\n]*\n"), ""),
      "## 关键发现\n\n结论：需处理 1 项严重、3 项警告：CPU d；内存 c；进程 worker-2 e 等。\n\n"
      "时间均为服务器本地时间（UTC+08:00）。"
      "峰值为采样中的最高值（MAX），可能高于图中按平均值绘制的曲线。"
      "共检查 5 项：严重 1 项，警告 3 项，无数据 0 项，正常 1 项。\n\n"
      "- **严重** CPU：d\n- **警告** 内存：c\n- **警告** 进程 worker-2：e\n"
      "- **警告** 进程 worker-10：b\n- **正常** 数据采集：a\n\n");
  ASSERT_EQ(text.marks.size(), 5u);
  // Offsets and lengths count bytes, as substr does. The mark covers the level word without the
  // asterisks around it, and the second mark belongs to the second item in the sorted order.
  EXPECT_EQ(text.markdown.substr(text.marks[1].offset, text.marks[1].length), "警告");
}

// The verdict names the first items that call for action by the figure that
// decided, and never says "within limits" while an item has no data.
TEST(FindingsTest, TheVerdictSaysWhatToDoAndWhy) {
  const time_t at = kEnd - 3600;
  const std::string when = "（" + short_time_text(at) + "）";
  auto item = [](Level level, const char* subject, const char* text, Figure figure = {}) {
    return Finding{level, subject, text, "", std::move(figure), {}};
  };
  // The figure holds the value, the warning and critical lines, the unit, the time and the word
  // that introduces the value. 96.2 is over the critical line of 95, so the verdict uses the
  // figure and writes 峰值 96% with its time.
  const Finding full =
      item(Level::Critical, "文件系统 /", "最高使用率 96%", {96.2, 90, 95, "%", at, "峰值"});
  // The value is in seconds: 3600 is written as 约 1小时. Both lines are NaN, as a stop has no limit
  // to cross.
  const Finding stopped =
      item(Level::Warning, "进程 nginx", "未运行 1 次", {3600, NAN, NAN, "s", at, "未运行共约"});
  // 2700 ppm are 2700 / 1000000 = 0.27%. A time of 0 means there is none, and the verdict then
  // leaves out the bracket with the time.
  const Finding errors =
      item(Level::Warning, "网口 eth0", "错误 …", {2700, 20, NAN, "ppm", 0, "错误和丢包占比"});
  const Finding hot =
      item(Level::Warning, "CPU温度 temp1", "最高 81°C", {81.04, 80, 90, "°C", at, "峰值"});
  // A warning its figure does not explain (the trend decided): named by its
  // text, whose parts do not read as the verdict's items.
  const Finding filling = item(Level::Warning, "文件系统 /boot", "最高使用率 40%；约 5 天后写满",
                               {40, 90, 95, "%", at, "峰值"});
  const Finding no_data = item(Level::NoData, "系统磁盘监控", "本机磁盘 vda 没有记录");
  const Finding normal =
      item(Level::Normal, "内存", "最高使用率 20%", {20, 90, 95, "%", at, "峰值"});
  struct Case {
    const char* name;
    std::vector<Finding> ordered;
    std::string verdict;
  };
  // The items are given in their final order, as verdict_sentence does not sort. In the second
  // case the text of /boot has its ； turned into ，, because ； separates the items of the verdict.
  // One item without data is enough to rule out the sentence that all is within limits.
  const Case cases[] = {
      {"both levels, three named",
       {full, stopped, errors, no_data, normal},
       "结论：需处理 1 项严重、2 项警告：文件系统 / 峰值 96%" + when +
           "；进程 nginx 未运行共约 1小时" + when + "；网口 eth0 错误和丢包占比 0.27%。"},
      {"no critical, more than three",
       {hot, filling, stopped, errors, normal},
       "结论：需处理 4 项警告：CPU温度 temp1 峰值 81°C" + when +
           "；文件系统 /boot 最高使用率 40%，约 5 天后写满；进程 nginx 未运行共约 1小时" + when +
           " 等。"},
      {"nothing above a limit, but no data",
       {no_data, normal},
       "结论：没有项目超过阈值，但 1 项无数据：系统磁盘监控 本机磁盘 vda 没有记录。"},
      {"every item normal", {normal}, "结论：本期各项均在阈值以内。"},
      {"nothing checked", {}, "结论：本期没有可检查的项目。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verdict_sentence(c.ordered), c.verdict);
    // It opens the section, before the count.
    const std::string text = findings_text(c.ordered, "UTC+08:00").markdown;
    // Starts-with test through rfind at position 0: heading, verdict and the line on local time
    // must follow each other with nothing in between.
    EXPECT_EQ(text.rfind("## 关键发现\n\n" + c.verdict + "\n\n时间均为", 0), 0u) << text;
  }
}

// Processes that ran while recorded are counted in one line per stretch of
// records: always for the whole period, for a shorter stretch only when two or
// more share it (a lone one keeps its own item, with its span in its text).
TEST(FindingsTest, RunningProcessesAreCountedPerStretch) {
  // `kind` marks the item as one that may be merged, and `shared` is both the key by which items
  // are grouped and the wording of the merged line, so two processes fall together when these
  // texts are equal.
  auto running = [](const char* subject, const std::string& shared) {
    Finding f{Level::Normal, subject, "一直在运行", "用户进程监控", {}, {}};
    f.kind = ItemKind::ProcessRunning;
    f.shared = shared;
    return f;
  };
  const std::string until = "在有记录的 2026-12-17 00:00 至 10:26 一直在运行";
  const Finding warned{Level::Warning, "进程 cron", "未运行 1 次", "用户进程监控", {}, {}};
  struct Case {
    const char* name;
    std::vector<Finding> ordered;
    std::vector<std::string> lines;  // the list's lines, in order
  };
  // The merged lines follow the order of their first members: in the second case process a comes
  // before b, so the shorter stretch is listed first. An item that is not a running process, such
  // as cron's warning, keeps its own line.
  const Case cases[] = {
      {"throughout, even alone",
       {warned, running("进程 a", kRunningThroughout)},
       {"- **警告** 进程 cron：未运行 1 次", "- **正常** 其余 1 个受监控进程本期一直在运行。"}},
      {"two stretches",
       {running("进程 a", until), running("进程 b", kRunningThroughout), running("进程 c", until),
        running("进程 d", kRunningThroughout)},
       {"- **正常** 其余 2 个受监控进程" + until + "。",
        "- **正常** 其余 2 个受监控进程本期一直在运行。"}},
      {"a lone shorter stretch keeps its item",
       {running("进程 a", until), running("进程 b", kRunningThroughout)},
       {"- **正常** 进程 a：一直在运行", "- **正常** 其余 1 个受监控进程本期一直在运行。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = findings_text(c.ordered, "UTC+08:00").markdown;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // Picks the lines that begin a list item. Advice lines are indented by two blanks and so are
      // passed over.
      if (line.rfind("- ", 0) == 0) lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines) << text;
  }
}

// A name from the data root reads as written in all three formats, and only
// what CommonMark would take as markup is escaped in REPORT.md.
TEST(FindingsTest, NamesReadAsWrittenInEveryFormat) {
  struct Case {
    const char* name;
    const char* markdown;  // as REPORT.md writes it
  };
  // The first name shows what must stay as it is: a dot, a hash sign, brackets and a plus sign in
  // the middle of a line are not markup. The second has characters that are, and just those get a
  // backslash; the closing angle bracket and the exclamation mark do not.
  const Case cases[] = {
      {"php-fpm/x.y#1 (a+b)", "php-fpm/x.y#1 (a+b)"},
      {"*a*_b_`c`[d](e)<i>x</i>&amp;|y\\z!",
       "\\*a\\*\\_b\\_\\`c\\`\\[d\\](e)\\<i>x\\</i>\\&amp;\\|y\\\\z!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_name(c.name), c.markdown);
    const std::string markdown =
        findings_text({{Level::Normal, "进程 " + shown_name(c.name), "本期一直在运行", "", {}, {}}},
                      "UTC+00:00")
            .markdown;
    // HTML: the name as text, its special characters as entities.
    std::string html_name;
    // The entities are written by hand here so that the expected text does not come from the
    // renderer under test. No backslash may remain from the escaping in the Markdown.
    for (const char ch : std::string(c.name)) {
      if (ch == '&') {
        html_name += "&amp;";
      } else if (ch == '<') {
        html_name += "&lt;";
      } else if (ch == '>') {
        html_name += "&gt;";
      } else {
        html_name += ch;
      }
    }
    const std::string html = render_html(markdown);
    EXPECT_NE(html.find("进程 " + html_name + "：本期"), std::string::npos) << html;
    // PDF: the text the renderer lays out.
    std::string text;
    for (const pdf::Block& block : pdf::read_document(markdown)) {
      // The runs of a block are joined, since the parser may split a name at an escape. The name
      // must then read exactly as it was given.
      for (const pdf::TextRun& run : block.runs) text += run.text;
    }
    EXPECT_NE(text.find("进程 " + std::string(c.name) + "：本期"), std::string::npos) << text;
  }
}

// One advice line per check and level, naming the item's own subject: escaped
// as the findings escape names in the text, as written (in a longer fence when
// it holds a backtick) in the code; the tools and rankings it points at only
// where they are.
TEST(FindingsTest, EachItemOutOfLineGetsItsAdvice) {
  const AdviceFacts none{};
  // One flag for each ranking or tool that advice may point at. Cases with the same item under
  // `none` and `all` show that a ranking, ethtool or last is mentioned just where the flag says it
  // is there.
  const AdviceFacts all{true, true, true, true};
  struct Case {
    const char* name;
    Finding item;
    AdviceFacts facts;
    std::string advice;  // "" for none
  };
  // The text is a mere placeholder here, as most advice depends on the subject, section, level and
  // kind. Cases whose advice also depends on the wording build their Finding in full.
  auto item = [](Level level, const std::string& subject, const char* section,
                 ItemKind kind = ItemKind::Other) {
    return Finding{level, subject, "…", section, {}, {}, kind};
  };
  // Holds a backtick, so code that contains it needs a fence of two backticks with a blank inside
  // each end. In running text the same name is escaped with backslashes instead.
  const std::string odd = "a*b_`c|d";  // a process named with Markdown's characters
  // Critical items get the wording 尽快 in several pairs, such as the file system's. Among the
  // collection cases subject and level are equal, and the text decides: a collectd seen stopped
  // gets a start command, a stopped rrdcached gets advice about rrdcached.
  const Case cases[] = {
      {"file system full", item(Level::Critical, "文件系统 /", "文件系统的使用信息"), none,
       "建议：尽快清理或扩容 /：用 `du -xh --max-depth=1 / | sort -h | tail` 找出占用最多的目录。"},
      {"file system filling", item(Level::Warning, "文件系统 /var\\_log", "文件系统的使用信息"),
       none,
       "建议：清理或扩容 /var\\_log：用 `du -xh --max-depth=1 /var_log | sort -h | tail` "
       "找出占用最多的目录。"},
      {"memory, with the ranking", item(Level::Warning, "内存", "系统内存监控"), all,
       "建议：找出占用内存最多的进程（见进程内存排行），用 `ps aux --sort=-rss | head` "
       "确认；查看服务的 `MemoryMax=` 上限，观察是否持续增长。"},
      {"memory, no ranking", item(Level::Critical, "内存", "系统内存监控"), none,
       "建议：尽快用 `ps aux --sort=-rss | head` 找出占用内存最多的进程；查看是否有进程被 OOM "
       "终止（`journalctl -k -g oom`）和服务的 `MemoryMax=` 上限，必要时增加内存。"},
      {"processors", item(Level::Critical, "CPU", "CPU利用率"), all,
       "建议：尽快找出占用处理器最多的进程（见进程处理器时间排行），用 `top -o %CPU` "
       "确认，再限流、迁移或扩容。"},
      {"load", item(Level::Warning, "系统负载", "系统平均负载"), none,
       "建议：用 `vmstat 1 5` 查看运行队列（r）和 I/O 等待（wa），确认负载来自处理器还是磁盘。"},
      {"temperature", item(Level::Critical, "CPU温度 temp1", "CPU温度"), none,
       "建议：尽快检查散热（风扇、散热片、机房温度），用 `sensors` 查看当前温度。"},
      {"a process never ran, its name with markup",
       item(Level::Critical, "进程 " + shown_name(odd), "用户进程监控"), none,
       "建议：用 `` systemctl status a*b_`c|d `` 和 `` journalctl -u a*b_`c|d `` 查看 "
       "a\\*b\\_\\`c\\|d 未运行的原因（服务名可能与进程名不同），处理后启动它。"},
      {"a process stopped", item(Level::Warning, "进程 nginx", "用户进程监控"), none,
       "建议：用 `journalctl -u nginx` 查看 nginx 停止的原因（崩溃、被 OOM "
       "终止或被人重启），服务名可能与进程名不同。"},
      {"a process without records", item(Level::NoData, "进程 nginx", "用户进程监控"), none,
       "建议：用 `systemctl status nginx` 查看 nginx 是否在运行，并确认 collectd 在运行并记录 "
       "processes 插件的数据：`systemctl status collectd`。"},
      {"SMART growth", item(Level::Critical, "磁盘 sda", "磁盘Smart监控"), none,
       "建议：尽快备份 sda 上的数据并安排更换磁盘；用 `smartctl -a /dev/sda` 查看各项属性。"},
      {"interface errors, ethtool installed", item(Level::Warning, "网口 eth0", "系统网口监控"),
       all,
       "建议：检查 eth0 的网线、网卡驱动和对端端口；用 `ip -s link show eth0` 和 `ethtool -S "
       "eth0` 查看错误计数是否仍在增长。"},
      {"interface errors, no ethtool", item(Level::Warning, "网口 eth0", "系统网口监控"), none,
       "建议：检查 eth0 的网线、网卡驱动和对端端口；用 `ip -s link show eth0` "
       "查看错误计数是否仍在增长。"},
      {"conntrack", item(Level::Critical, "连接跟踪", "系统上的连接跟踪信息"), none,
       "建议：尽快调大连接跟踪表上限 `net.netfilter.nf_conntrack_max`，并用 `conntrack -L` 或 "
       "`ss -s` 查看连接来自哪里。"},
      {"file handles", item(Level::Warning, "文件句柄", "文件句柄使用信息"), none,
       "建议：找出打开文件最多的进程（`lsof -n | awk '{print $2}' | sort | uniq -c | sort -n | "
       "tail`），排除句柄泄漏。"},
      {"a restart, Debian 12's last", item(Level::Warning, "主机", ""), all,
       "建议：用 `journalctl --list-boots` 或 `last -x reboot` "
       "查看重启的时间，确认重启是否在计划内。"},
      {"a restart, wtmpdb's last", item(Level::Warning, "主机", ""), none,
       "建议：用 `journalctl --list-boots` 查看重启的时间，确认重启是否在计划内。"},
      {"collection stopped", item(Level::Critical, "数据采集", "", ItemKind::Coverage), none,
       "建议：用 `systemctl status collectd` 查看 collectd 是否在运行，并检查 collectd 配置中 "
       "`unixsock` 和 `rrdtool` 插件的设置。"},
      {"nothing recorded", item(Level::Critical, "数据采集", "", ItemKind::NothingRecorded), none,
       "建议：用 `systemctl status collectd` 查看 collectd 是否在运行，并检查 collectd 配置中 "
       "`unixsock` 和 `rrdtool` 插件的设置。"},
      {"collectd seen stopped",
       Finding{Level::Critical,
               "数据采集",
               "…，collectd 当前未运行（…）",
               "",
               {},
               {},
               ItemKind::Coverage},
       none,
       "建议：用 `journalctl -u collectd` 查看 collectd 停止的原因，再启动它：`systemctl start "
       "collectd`。"},
      {"rrdcached gone, nothing recorded",
       Finding{Level::Critical,
               "数据采集",
               "…，rrdcached 可能已停止运行（/run/rrdcached.sock）",
               "",
               {},
               {},
               ItemKind::NothingRecorded},
       none,
       "建议：用 `systemctl status rrdcached` 查看 rrdcached 是否在运行和它停止的原因，再启动它："
       "`systemctl start rrdcached`。"},
      {"collection with gaps", item(Level::Warning, "数据采集", "", ItemKind::Coverage), none,
       "建议：用 `journalctl -u collectd` 查看 collectd 中断的原因，用 `journalctl --list-boots` "
       "查看主机是否曾停机。"},
      {"no sudo to read the audit log",
       Finding{Level::NoData, "操作记录", "sudo 未安装，无法读取审计日志", "", {}, {}}, none,
       "建议：安装 sudo 和 auditd 并启动 auditd：`apt install sudo auditd`，`systemctl enable "
       "--now auditd`。"},
      {"no audit records", item(Level::NoData, "操作记录", ""), none,
       "建议：安装并启动 auditd：`apt install auditd`，`systemctl enable --now auditd`。"},
      {"an empty section, its plugin not loaded",
       Finding{Level::NoData,
               "IPC 使用信息",
               "collectd 未加载 ipc 插件",
               "IPC 使用信息",
               {},
               {},
               ItemKind::EmptySection},
       none,
       "建议：在 collectd 配置中加入 `LoadPlugin ipc` 并按本节所需设置（示例见 "
       "`/usr/share/doc/kelmotra/examples/collectd-kelmotra.conf`），再 `systemctl restart "
       "collectd`。"},
      {"an empty section, no disk admitted",
       Finding{Level::NoData,
               "系统磁盘监控",
               "本节只绘制本机 /dev 中 disk\\_name\\_pattern 认可的磁盘，本机没有这样的磁盘",
               "系统磁盘监控",
               {},
               {},
               ItemKind::EmptySection},
       none, "建议：在本程序的设置中调整 `disk_name_pattern`，使它认可本机 /dev 中的磁盘名。"},
      {"an empty section, no interface with an address",
       Finding{Level::NoData,
               "系统网口监控",
               "本节只绘制本机有地址的网口，本机没有这样的网口",
               "系统网口监控",
               {},
               {},
               ItemKind::EmptySection},
       none, "建议：用 `ip addr` 查看本机网口的地址，给要监控的网口配置地址。"},
      {"an empty section",
       item(Level::NoData, "IPC 使用信息", "IPC 使用信息", ItemKind::EmptySection), none,
       "建议：在 collectd 配置中加载并设置 `ipc` 插件（示例见 "
       "`/usr/share/doc/kelmotra/examples/collectd-kelmotra.conf`），再 `systemctl restart "
       "collectd`。"},
      {"no processes monitored",
       item(Level::NoData, "用户进程监控", "用户进程监控", ItemKind::EmptySection), none,
       "建议：在 collectd 配置的 `<Plugin processes>` 中为每个要监控的进程添加 `Process` "
       "行（示例见 "
       "`/usr/share/doc/kelmotra/examples/collectd-kelmotra.conf`），再 `systemctl restart "
       "collectd`。"},
      {"a normal item has none", item(Level::Normal, "文件系统 /", "文件系统的使用信息"), all, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared in full, so an item that needs no advice must give an empty string, as the last
    // case expects.
    EXPECT_EQ(advice_line(c.item, c.facts), c.advice);
  }
  // The odd name reads as written in the HTML's code and text.
  const Finding never_ran{Level::Critical, "进程 " + shown_name(odd), "整个期间未运行", "", {}, {}};
  // Rendered to HTML to prove that the double fence works: the blanks next to it vanish, and the
  // name appears once inside the code and once in the sentence without a backslash.
  const std::string html = render_html(findings_text({never_ran}, "UTC+00:00", {}, none).markdown);
  EXPECT_NE(html.find("<code>systemctl status a*b_`c|d</code>"), std::string::npos) << html;
  EXPECT_NE(html.find("查看 a*b_`c|d 未运行"), std::string::npos) << html;
}

// The cover holds the verdict, names cut so that it stays one page: three
// processes of 255-byte names that never ran.
TEST(FindingsTest, TheCoverHoldsTheVerdictForAnyThreeItems) {
  std::string wide;
  // Three bytes per character: 85 of them make 255 bytes, the usual limit for a file name on
  // Linux.
  for (int i = 0; i < 85; ++i) wide += "進";
  // Three kinds of width: full-width characters, the broad Latin W, and characters that would be
  // markup or entities if they were not escaped.
  const std::string names[] = {wide, std::string(255, 'W'), [] {
                                 std::string markup;
                                 while (markup.size() < 255) markup += "*_`<&";
                                 // The five characters repeated 51 times are 255 bytes already;
                                 // the cut keeps the length right should the pattern change.
                                 return markup.substr(0, 255);
                               }()};
  std::vector<Finding> items;
  items.reserve(std::size(names));
  for (const std::string& name : names) {
    items.push_back({Level::Critical,
                     "进程 " + shown_name(name),
                     "整个期间未运行",
                     "用户进程监控",
                     Figure{0, NAN, NAN, "", 0},
                     {}});
  }
  const std::string verdict = cover_verdict(items);
  // The cut counts characters, not bytes, so the first name keeps kCoverNameCharacters times 3
  // bytes. The other two are cut at 32 single-byte characters, which has to agree with that
  // constant. The third name appears without escapes, as the cover shows plain text.
  EXPECT_EQ(verdict, "结论：需处理 3 项严重：进程 " + wide.substr(0, kCoverNameCharacters * 3) +
                         "… 整个期间未运行；进程 " + std::string(32, 'W') +
                         "… 整个期间未运行；进程 " + names[2].substr(0, 32) + "… 整个期间未运行。");
  TempFolder root{"cover"};
  MarkdownWriter writer;
  writer.write_header("系统信息报告");
  writer.write("**公司名称：** Acme\n");
  writer.write_header("报告摘要", 2);
  writer.write(findings_text(items, "UTC+00:00").markdown);
  pdf::PdfInfo info;
  info.host = "web01";
  info.period_start = "2026-01-01 03:04:05";
  info.period_end = "2026-01-02 03:04:05";
  info.generated = "2026-01-02 03:04:06";
  info.level_counts = {{"严重", 3, 0xC62828}, {"警告", 0, 0xA86000}};
  info.verdict = verdict;
  const std::string pdf = root / "REPORT.md.pdf";
  pdf::render_pdf(writer.content(), root.path(), pdf, info);
  using testing_support::pdf_text;
  using testing_support::without_blanks;
  // Blanks are removed on both sides, since the wrapping of lines on the cover adds some. Finding
  // 生成时间 directly after the verdict proves that the verdict is complete and that the cover's next
  // field still fits on the first page.
  EXPECT_NE(without_blanks(pdf_text(pdf, 1, 1)).find(without_blanks(verdict) + "生成时间"),
            std::string::npos)
      << pdf_text(pdf, 1, 1);
  // Page 2: the running header, then the contents.
  EXPECT_TRUE(std::regex_search(pdf_text(pdf, 2, 2), std::regex("^[^\n]*\n+目录")))
      << pdf_text(pdf, 2, 2);
}

// The program's own run: without the key the report and the log are as they
// were; with it, the section sits after the summary and one log line counts it.
TEST(FindingsTest, TheSettingAddsTheSectionAndChangesNothingElse) {
  TempFolder root{"findings"};
  testhost::TestHostOptions host = small_host(root / "data");
  // The program is run without being told a host name here, so the folder has to carry the name of
  // the machine that runs the test.
  host.host = testhost::local_host_name();
  // The program works with the current time and the argument 1d, so the fixed end kEnd of the
  // other tests would not do for this run.
  host.end_time = 0;
  host.days = 1;
  host.hugepage_folders = {};  // one section that draws nothing on any machine
  testhost::write_test_host(host);
  const std::string settings = root / "settings.toml";
  struct Run {
    std::string report;
    std::string log;
    std::string cover;
    // Kept beside the masked report because the figure numbers and image paths are needed later,
    // and masking replaces digits.
    std::string raw;     // the report as written
    std::string folder;  // where it was unpacked
  };
  // One complete run: write the settings, run the program, unpack its archive and read the report
  // back. The three runs use the same folders one after another, so they cannot overlap.
  auto run = [&](const std::string& extra) {
    write_settings(settings, valid_settings(root.path(), extra + "graph_jobs = 2\n"));
    // Without this a run that produced no archive would be judged by the one left over from the
    // run before.
    fs::remove_all(root / "work");
    const auto result = run_kelmotra({"1d"}, {{"KELMOTRA_CONFIG", settings}}, root.path());
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string unpacked = root / "unpacked";
    fs::remove_all(unpacked);
    const auto unzip = testing_support::run_program_file(
        "/usr/bin/unzip",
        {"-q", "-o", "-P", "987654321", root / "work/kelmotra.zip", "-d", unpacked}, {},
        root.path());
    EXPECT_EQ(unzip.status, 0) << unzip.err;
    std::string report, cover, folder;
    // The search is recursive so that the test need not know the name of the folder inside the
    // archive.
    for (const auto& e : fs::recursive_directory_iterator(unpacked)) {
      if (e.path().filename() == "REPORT.md") {
        report = read_bytes(e.path().string());
        folder = e.path().parent_path().string();
      }
      if (e.path().filename() == "REPORT.md.pdf") {
        cover = testing_support::without_blanks(testing_support::pdf_text(e.path().string(), 1, 1));
      }
    }
    // Figures and clock readings vary from run to run; the text around them may not.
    static const std::regex numbers("[0-9]+");
    // The masked texts can be compared between runs. `folder` points into the unpacked directory,
    // which the next run deletes, so it can be used only for the latest run.
    return Run{std::regex_replace(report, numbers, "N"),
               std::regex_replace(result.err, numbers, "N"),
               std::regex_replace(cover, numbers, "N"), report, folder};
  };
  const Run without = run("");
  const Run off = run("findings = false\n");
  // Has to be the last of the three runs: the check for image files at the end reads its unpacked
  // folder.
  const Run on = run("findings = true\n");
  EXPECT_EQ(without.report.find("关键发现"), std::string::npos);
  EXPECT_EQ(without.log.find("findings:"), std::string::npos);
  // Setting the key to false must give the same report as leaving it out, apart from the digits
  // that were masked.
  EXPECT_EQ(off.report, without.report);
  const size_t from = on.report.find("## 关键发现");
  const size_t to = on.report.find("## CPU利用率");
  ASSERT_NE(from, std::string::npos);
  // The findings stand before the first graph section. This must hold before the text between the
  // two headings is cut out below.
  ASSERT_LT(from, to);
  EXPECT_NE(on.report.substr(0, from).find("用户操作记录文件"), std::string::npos);
  // Under each empty section's heading, the reason its findings item gives.
  static const std::regex reason_line("\n## ([^\n]+)\n\n本节无图：([^\n]+)\n\n");
  const std::string findings = on.report.substr(from, to - from);
  // The report without the findings section. The steps below check each remaining addition and
  // then take it out, until the rest can be compared with the report of the run without the
  // setting.
  std::string rest = on.report.substr(0, from) + on.report.substr(to);
  // Makes sure that the loop below has at least one empty section to work on, since the host was
  // written without hugepage folders.
  EXPECT_NE(rest.find("## 大页内存使用信息\n\n本节无图："), std::string::npos) << rest;
  for (std::sregex_iterator at(rest.begin(), rest.end(), reason_line), end; at != end; ++at) {
    // The reason under the heading and the one in the findings must be the same text, so the item
    // line is rebuilt from the two captured parts.
    const std::string item = "- **无数据** " + (*at)[1].str() + "：" + (*at)[2].str() + "\n";
    EXPECT_NE(findings.find(item), std::string::npos) << item << "\n" << findings;
  }
  rest = std::regex_replace(rest, std::regex("本节无图：[^\n]+\n\n"), "");
  // Right under the summary's heading, what the summary is; the report without
  // the findings leaves that to its PDF.
  const std::string snapshot =
      "### 主要指标摘要\n\n以下为生成本报告的主机 [^\n]+ 在 N-N-N N:N:N "
      "的实时状态，期间内的情况见“关键发现”。\n\n";
  EXPECT_TRUE(std::regex_search(rest, std::regex(snapshot))) << rest.substr(0, 1500);
  rest = std::regex_replace(rest, std::regex(snapshot), "### 主要指标摘要\n\n");
  // Each image line's alternative text is its caption, numbered in writing order.
  static const std::regex alt_line("\n!\\[((?:[^\\]\\\\\n]|\\\\.)*)\\]\\(");
  // Counts on the raw report, because the masked one has N in place of the numbers.
  int figure = 0;
  for (std::sregex_iterator at(on.raw.begin(), on.raw.end(), alt_line), end; at != end; ++at) {
    const std::string alt = (*at)[1].str();
    EXPECT_EQ(alt.rfind("图 " + std::to_string(++figure), 0), 0u) << alt;
    // The first four bytes are 图, three bytes in UTF-8, and a blank. After the number there has to
    // be an ideographic space, which separates it from the caption.
    EXPECT_TRUE(alt.size() > 4 && alt.find("　", 4) != std::string::npos) << alt;
  }
  // Without an image the loop above would not run at all, and its checks would pass unseen.
  EXPECT_GT(figure, 0);
  // Empties the alternative texts, then the next step removes the caption lines, as the report
  // without the setting has neither.
  rest = std::regex_replace(rest, alt_line, "\n![](");
  // and the caption line under it, after a hard line break.
  rest = std::regex_replace(rest, std::regex(R"(\)\\\n图 N　[^\n]*\n)"), ")\n");
  // The heart of the test: once the known additions are gone, nothing else may differ. A new
  // addition to the report that depends on the setting needs its own check and removal above.
  EXPECT_EQ(rest, without.report);
  // The cover counts the items of each level.
  EXPECT_EQ(without.cover.find("检查结果"), std::string::npos) << without.cover;
  for (const char* count : {"检查结果：严重N项", "警告N项", "无数据N项", "正常N项"}) {
    EXPECT_NE(on.cover.find(count), std::string::npos) << count << "\n" << on.cover;
  }
  // Under the counts, the verdict the section opens with, as plain text.
  std::smatch verdict;
  ASSERT_TRUE(std::regex_search(on.raw, verdict, std::regex("结论：[^\n]+")));
  // Brings the verdict into the form of the cover text: escapes removed, then blanks, then digits
  // masked, as `run` did with the cover.
  const std::string shown = std::regex_replace(
      testing_support::without_blanks(without_escapes(verdict.str())), std::regex("[0-9]+"), "N");
  EXPECT_NE(on.cover.find(shown + "生成时间"), std::string::npos) << shown << "\n" << on.cover;
  const size_t line = on.log.find("generate_report.findings - INFO - findings: N checked");
  EXPECT_NE(line, std::string::npos) << on.log;
  // A resource row and a ranking row link to their graph as its own image line
  // names it, by the number of its caption; the image is in the archive.
  std::vector<std::string> images;
  static const std::regex image_line("\n!\\[[^\\]\n]*\\]\\(([^)\n]+)\\)\\\\?\n");
  // Collects the image paths in the order of the report, so that the figure with number n is entry
  // n - 1.
  for (std::sregex_iterator it(on.raw.begin(), on.raw.end(), image_line), end; it != end; ++it) {
    images.push_back((*it)[1]);
  }
  for (const char* row : {"\\| 内存 \\|", "\\| nginx \\|"}) {
    SCOPED_TRACE(row);
    std::smatch link;
    // The groups are the start of the row, the figure number in the link and the path of the
    // image.
    ASSERT_TRUE(std::regex_search(
        on.raw, link,
        std::regex(std::string("(") + row + ")[^\n]*\\[图 ([0-9]+)\\]\\(([^)\n]+)\\) \\|\n")))
        << on.raw;
    const size_t number = std::stoul(link[2]);
    // Both bounds are asserted before the list is indexed with number - 1; a 0 would wrap around,
    // as the type is unsigned.
    ASSERT_GE(number, 1u);
    ASSERT_LE(number, images.size());
    // The number in the link and the path beside it must mean the same image, so a shift in the
    // numbering is noticed even if the path itself is right.
    EXPECT_EQ(images[number - 1], link[3]);
    EXPECT_TRUE(fs::is_regular_file(on.folder + "/" + std::string(link[3]))) << link[3];
  }
  // A file system collectd records but the section does not draw has its row, no image.
  EXPECT_TRUE(
      std::regex_search(on.raw, std::regex(R"(\| 文件系统 /dev/shm \|[^\n]* \| 未绘图 \|\n)")))
      << findings;
  // The other half of the row's 未绘图: no image in the report may belong to /dev/shm.
  for (const std::string& image : images) EXPECT_EQ(image.find("shm"), std::string::npos) << image;
}

}  // namespace
}  // namespace kelmotra
