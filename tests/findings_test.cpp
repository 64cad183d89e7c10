#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "findings/check_table.h"
#include "findings/empty_sections.h"
#include "findings/findings_text.h"
#include "program_run.h"
#include "sections/section_table.h"
#include "tests/testhost/test_host.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::run_kelmotra;
using testing_support::TempFolder;
using testing_support::valid_settings;
using testing_support::write_settings;

constexpr time_t kEnd = 1798000000;  // a fixed last update: the same files every run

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

CheckOutcome check(const std::string& host_dir, Thresholds limits = {}) {
  LibrrdSeriesSource source;
  return run_checks({host_dir, kEnd - 86400, kEnd, limits, true}, source);
}

std::string listed(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) {
    out += std::string(level_word(f.level)) + " " + f.subject + "：" + f.text + "\n";
  }
  return out;
}

const Finding* find(const std::vector<Finding>& findings, const std::string& subject) {
  for (const Finding& f : findings) {
    if (f.subject == subject) return &f;
  }
  return nullptr;
}

TEST(FindingsTest, EachPlantedConditionYieldsItsItem) {
  TempFolder root{"findings"};
  testhost::TestHostOptions host = small_host(root / "data");
  host.planted.full_file_system = 0.96;
  host.planted.filling_days = 5;
  host.planted.memory_peak = 0.92;
  host.planted.load_spike = 20;  // 2.5 per processor
  host.planted.process_down = "nginx";
  host.planted.process_never = "php-fpm";
  host.planted.reallocating_disk = "sda";
  host.planted.failing_disk = "sdb";
  host.planted.erring_interface = "eth0";
  host.planted.conntrack_peak = 0.9;
  host.planted.gap_hours = 2;
  const std::string dir = testhost::write_test_host(host).host_dir;
  const CheckOutcome outcome = check(dir);
  EXPECT_EQ(outcome.warnings, std::vector<std::string>{});

  struct Row {
    const char* subject;
    Level level;
    const char* figure;  // a part of the text
  };
  const Row rows[] = {
      {"文件系统 \\/", Level::Critical, "最高使用率 96%"},
      {"文件系统 \\/boot", Level::Warning, "约 5 天后写满"},
      {"内存", Level::Warning, "最高使用率 92%"},
      {"系统负载", Level::Critical, "每处理器 2.5"},
      {"进程 nginx", Level::Warning, "未运行 1 次"},
      {"进程 php\\-fpm", Level::Critical, "整个期间未运行"},
      {"进程 sshd", Level::Normal, "本期一直在运行"},
      {"磁盘 sda", Level::Critical, "本期由 8 增至 24"},
      {"磁盘 sdb", Level::Critical, "属性 available\\-reserved\\-space 当前值 10 已到阈值 10"},
      {"磁盘 nvme0n1", Level::Normal, "无严重警告"},
      {"网口 eth0", Level::Warning, "的 1%"},
      {"网口 lo", Level::Normal, "阈值 0.1%"},
      {"连接跟踪", Level::Warning, "的 90%"},
      {"数据采集", Level::Warning, "有 1 段时间没有记录"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.subject);
    const Finding* found = find(outcome.findings, row.subject);
    ASSERT_NE(found, nullptr) << listed(outcome.findings);
    EXPECT_EQ(level_word(found->level), std::string(level_word(row.level))) << found->text;
    EXPECT_NE(found->text.find(row.figure), std::string::npos) << found->text;
  }
  const Finding* gap = find(outcome.findings, "数据采集");
  ASSERT_NE(gap, nullptr);
  // Two hours at the fetched 500 s resolution: within one row of it.
  EXPECT_TRUE(gap->text.find("共约 2小时") != std::string::npos ||
              gap->text.find("共约 1小时5") != std::string::npos)
      << gap->text;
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
    if (f.section.empty()) continue;
    const auto sections = graph_sections();
    EXPECT_TRUE(std::any_of(sections.begin(), sections.end(), [&](const GraphSection& s) {
      return f.section == s.heading;
    })) << f.section;
  }
}

TEST(FindingsTest, BadDataIsLeftOutWithOneWarningAndNeverReachesTheText) {
  TempFolder root{"findings"};
  testhost::TestHostOptions host = small_host(root / "data");
  const std::string dir = testhost::write_test_host(host).host_dir;
  testing_support::write_bytes(dir + "/conntrack/conntrack.rrd", "not an RRD file");
  CheckOutcome outcome = check(dir);
  ASSERT_EQ(outcome.warnings.size(), 1u);
  EXPECT_NE(outcome.warnings[0].find("conntrack/conntrack.rrd"), std::string::npos);
  EXPECT_EQ(find(outcome.findings, "连接跟踪"), nullptr);

  // A period before the first record: every series unknown, each check 无数据 or left out.
  LibrrdSeriesSource source;
  outcome = run_checks({dir, kEnd - 5 * 86400, kEnd - 4 * 86400, {}, true}, source);
  const std::string text = findings_text(outcome.findings).markdown;
  for (const char* bad : {"nan", "NaN", "inf", "?"}) {
    EXPECT_EQ(text.find(bad), std::string::npos) << bad << "\n" << text;
  }
  for (const Finding& f : outcome.findings) EXPECT_TRUE(f.level == Level::NoData) << listed({f});
  EXPECT_NE(find(outcome.findings, "内存"), nullptr) << text;
}

TEST(FindingsTest, AnEmptySectionSaysWhy) {
  TempFolder root{"findings"};
  fs::create_directories(root / "host/processes");  // collectd's summary, not the section's files
  fs::create_directories(root / "host/cpu-0");
  const std::vector<SectionResult> sections = {{SectionId::Cpu, 8},
                                               {SectionId::Conntrack, 0},
                                               {SectionId::Smart, 0},
                                               {SectionId::Processes, 0}};
  struct Case {
    const char* name;
    bool read;
    bool by_settings;
    const char* section;
    const char* reason;
  };
  const Case cases[] = {
      {"not loaded", true, false, "系统上的连接跟踪信息", "collectd 未加载 conntrack 插件"},
      {"loaded, nothing recorded", true, false, "磁盘Smart监控", "没有为本机记录任何数据"},
      {"recorded, not these files", true, false, "用户进程监控",
       "但没有本节所用的 processes\\-\\*\\/ps\\_\\*\\.rrd"},
      {"no collectd configuration", false, false, "系统上的连接跟踪信息",
       "未找到 conntrack\\/conntrack\\*\\.rrd"},
      {"folders from our settings", true, true, "磁盘Smart监控",
       "未找到 smart\\-\\*\\/smart\\_\\*\\.rrd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EmptySections empty = explain_empty_sections(
        sections, {c.read, {"cpu", "smart", "processes"}, c.by_settings, root / "host"});
    ASSERT_EQ(empty.findings.size(), 3u);  // the drawn section has no reason
    const Finding* found = find(empty.findings, c.section);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->level, Level::NoData);
    EXPECT_NE(found->text.find(c.reason), std::string::npos) << found->text;
    EXPECT_EQ(empty.plugin_missing, c.read && !c.by_settings);
  }
}

TEST(FindingsTest, SectionOrdersByLevelThenSectionAndEscapesNames) {
  const std::vector<Finding> findings =
      ordered_findings({{Level::Normal, "数据采集", "a", ""},
                        {Level::Warning, "进程 \\*x\\*", "b", "用户进程监控"},
                        {Level::Warning, "内存", "c", "系统内存监控"},
                        {Level::Critical, "CPU", "d", "CPU利用率"}},
                       {"CPU利用率", "系统内存监控", "用户进程监控"});
  const FindingsText text = findings_text(findings);
  EXPECT_EQ(text.markdown,
            "## 关键发现\n\n共检查 4 项：严重 1 项，警告 2 项，无数据 0 项，正常 1 项。\n\n"
            "- **严重** CPU：d\n- **警告** 内存：c\n- **警告** 进程 \\*x\\*：b\n"
            "- **正常** 数据采集：a\n\n");
  ASSERT_EQ(text.marks.size(), 4u);
  EXPECT_EQ(text.markdown.substr(text.marks[1].offset, text.marks[1].length), "警告");
}

// The program's own run: without the key the report and the log are as they
// were; with it, the section sits after the summary and one log line counts it.
TEST(FindingsTest, TheSettingAddsTheSectionAndChangesNothingElse) {
  TempFolder root{"findings"};
  testhost::TestHostOptions host = small_host(root / "data");
  host.host = testhost::local_host_name();
  host.end_time = 0;
  host.days = 1;
  testhost::write_test_host(host);
  const std::string settings = root / "settings.toml";
  struct Run {
    std::string report;
    std::string log;
  };
  auto run = [&](const std::string& extra) {
    write_settings(settings, valid_settings(root.path(), extra + "graph_jobs = 2\n"));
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
    std::string report;
    for (const auto& e : fs::recursive_directory_iterator(unpacked)) {
      if (e.path().filename() == "REPORT.md") report = read_bytes(e.path().string());
    }
    // Figures and clock readings vary from run to run; the text around them may not.
    static const std::regex numbers("[0-9]+");
    return Run{std::regex_replace(report, numbers, "N"),
               std::regex_replace(result.err, numbers, "N")};
  };
  const Run without = run("");
  const Run off = run("findings = false\n");
  const Run on = run("findings = true\n");
  EXPECT_EQ(without.report.find("关键发现"), std::string::npos);
  EXPECT_EQ(without.log.find("findings:"), std::string::npos);
  EXPECT_EQ(off.report, without.report);
  const size_t from = on.report.find("## 关键发现");
  const size_t to = on.report.find("## CPU利用率");
  ASSERT_NE(from, std::string::npos);
  ASSERT_LT(from, to);
  EXPECT_NE(on.report.substr(0, from).find("用户操作记录文件"), std::string::npos);
  EXPECT_EQ(on.report.substr(0, from) + on.report.substr(to), without.report);
  const size_t line = on.log.find("generate_report.findings - INFO - findings: N checked");
  EXPECT_NE(line, std::string::npos) << on.log;
}

}  // namespace
}  // namespace kelmotra
