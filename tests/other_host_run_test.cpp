// A collectd server holds its own host folder and those its peers send it: the
// report of another host draws that host's own processors, disks and
// interfaces, names the machine holding its data, and keeps this machine's
// login and audit records apart from the host's verdict.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/extended_regex.h"
#include "findings/check_table.h"
#include "findings/empty_sections.h"
#include "findings/figure_text.h"
#include "graphs/graph_sections.h"
#include "pdf_tools.h"
#include "program_run.h"
#include "tests/testhost/test_host.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::run_kelmotra;
using testing_support::run_program_file;
using testing_support::TempFolder;
using testing_support::valid_settings;
using testing_support::without_blanks;
using testing_support::write_bytes;

// The image lines of a report, each "![…](images/…)".
std::vector<std::string> image_lines(const std::string& markdown) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = markdown.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = markdown.substr(start, end - start);
    if (line.rfind("![", 0) == 0) lines.push_back(line);
  }
  return lines;
}

bool has_image(const std::vector<std::string>& lines, const std::string& file) {
  for (const std::string& line : lines) {
    if (line.find("(images/" + file + ")") != std::string::npos) return true;
  }
  return false;
}

// The line of `text` that starts with `start`, or "".
std::string line_starting(const std::string& text, const std::string& start) {
  const size_t at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

class OtherHostRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    machine_ = testhost::local_host_name();
    processors_ = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
  }

  // Writes a small host folder `name` under the data root.
  void write_host(const std::string& name, int cpus, const std::vector<std::string>& disks,
                  const std::vector<std::string>& interfaces) const {
    testhost::TestHostOptions host;
    host.root = root_ / "data";
    host.host = name;
    host.days = 1;
    host.cpus = cpus;
    host.disks = disks;
    host.nvme_disks = {};
    host.interfaces = interfaces;
    host.processes = {"nginx"};
    host.extras = false;
    testhost::write_test_host(host);
  }

  // Runs the report of host folder `host` with the findings on; the unpacked
  // report's folder.
  std::string report_of(const std::string& host) {
    const std::string work = root_ / ("work-" + host);
    std::string text = valid_settings(root_.path(), "findings = true\nhost = \"" + host + "\"\n");
    text.replace(text.find(root_ / "work"), (root_ / "work").size(), work);
    testing_support::write_settings(root_ / "settings.toml", text);
    const auto run =
        run_kelmotra({"1d"}, {{"KELMOTRA_CONFIG", root_ / "settings.toml"}}, root_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    std::string unpacked = root_ / ("unpacked-" + host);
    const auto unzip = run_program_file(
        "/usr/bin/unzip", {"-q", "-o", "-P", "987654321", work + "/kelmotra.zip", "-d", unpacked},
        {}, root_.path());
    EXPECT_EQ(unzip.status, 0) << unzip.err;
    for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
      if (entry.path().filename() == "REPORT.md") return entry.path().parent_path().string();
    }
    ADD_FAILURE() << "the archive of " << host << " holds no REPORT.md";
    return unpacked;
  }

  static inline std::string machine_;
  static inline int processors_ = 1;
  TempFolder root_{"other-host"};
};

TEST_F(OtherHostRunTest, AnotherHostsReportIsOfItsOwnDataAndNamesTheServer) {
  // Two processors more than this machine has; a disk the disk rule admits and
  // one it does not; interfaces this machine has none of.
  write_host(machine_, 1, {"sda"}, {"lo"});
  write_host("web1", processors_ + 2, {"sdf", "hdz"}, {"ens9web", "lo"});
  write_host("db2", 1, {"sde"}, {"bond7db"});
  const std::string folder = report_of("web1");
  const std::string md = read_bytes(folder + "/REPORT.md");
  const std::vector<std::string> images = image_lines(md);

  for (int cpu : {0, processors_ + 1}) {
    EXPECT_TRUE(has_image(images, "cpu-" + std::to_string(cpu) + "_utilization.png"))
        << "processor " << cpu << " of web1's data";
  }
  EXPECT_FALSE(has_image(images, "cpu-" + std::to_string(processors_ + 2) + "_utilization.png"));
  EXPECT_TRUE(has_image(images, "disk-sdf_octets.png"));
  EXPECT_FALSE(has_image(images, "disk-hdz_octets.png")) << "the disk rule does not admit hdz";
  EXPECT_TRUE(has_image(images, "ens9web_if_octets.png"));
  EXPECT_TRUE(has_image(images, "lo_if_octets.png"));
  EXPECT_EQ(md.find("bond7db"), std::string::npos) << "another folder's interface";
  EXPECT_EQ(md.find("disk-sde"), std::string::npos) << "another folder's disk";
  EXPECT_EQ(md.find("本机没有这些"), std::string::npos) << "judged by this machine's items";
  EXPECT_EQ(md.find("本期内主机曾重启"), std::string::npos) << "this machine's start";
  EXPECT_NE(md.find("- **无数据** 主机：无法判断 web1 是否重启：数据中没有 uptime/uptime.rrd"),
            std::string::npos);
  EXPECT_NE(md.find("以下为生成本报告的主机 " + machine_ + " 在 "), std::string::npos);
  EXPECT_NE(md.find("的实时状态（不是 web1 的）"), std::string::npos) << "the summary's line";

  // The findings open with the host and the machine holding its data; this
  // machine's records are said to be its own and stay out of the verdict.
  const std::string held = "数据来自 collectd 服务器 " + machine_;
  EXPECT_NE(md.find("## 关键发现\n\n本节评判主机 web1 的数据（" + held + "）。结论："),
            std::string::npos);
  const std::string verdict = line_starting(md, "本节评判主机");
  EXPECT_EQ(verdict.find("操作记录"), std::string::npos) << verdict;
  EXPECT_EQ(verdict.find("登录记录"), std::string::npos) << verdict;
  const size_t records =
      md.find("是本机（" + machine_ + "）的登录与操作记录，不是 web1 的，不计入以上结论");
  ASSERT_NE(records, std::string::npos);
  EXPECT_GT(records, md.find("## 关键发现"));
  EXPECT_LT(records, md.find("\n## ", md.find("## 关键发现") + 1));

  // The cover and the running header name the host and the server.
  const std::string pdf = folder + "/REPORT.md.pdf";
  const std::string title = without_blanks("web1（" + held + "）");
  EXPECT_NE(without_blanks(testing_support::pdf_text(pdf, 1, 1)).find("主机：" + title),
            std::string::npos);
  EXPECT_NE(without_blanks(testing_support::pdf_text(pdf, 2, 2)).find(title), std::string::npos)
      << "the running header";
}

TEST_F(OtherHostRunTest, TheHostSettingNamingThisMachineKeepsItsOwnReport) {
  write_host(machine_, 1, {"sda"}, {"lo"});
  write_host("web1", 2, {"sdf"}, {"ens9web"});
  const std::string folder = report_of(machine_);
  const std::string md = read_bytes(folder + "/REPORT.md");
  EXPECT_EQ(md.find("collectd 服务器"), std::string::npos);
  EXPECT_EQ(md.find("登录与操作记录"), std::string::npos);
  EXPECT_EQ(md.find("（不是 "), std::string::npos);
  EXPECT_NE(md.find("## 关键发现\n\n结论："), std::string::npos);
  EXPECT_EQ(md.find("ens9web"), std::string::npos);
  const std::string cover =
      without_blanks(testing_support::pdf_text(folder + "/REPORT.md.pdf", 1, 1));
  EXPECT_NE(cover.find("主机：" + without_blanks(machine_) + "统计期间："), std::string::npos)
      << cover;
}

// Another host's folder chooses the items itself: processors whose folder
// holds data, disks the disk rule admits, every interface, in natural order;
// and a disk section left empty by the rule says so without naming this machine.
TEST(OtherHostItemsTest, TheFolderChoosesItsOwnItems) {
  TempFolder root{"other-host-items"};
  const std::string host = root / "web1";
  for (const char* folder : {"cpu-10", "cpu-0", "cpu-x", "disk-sdb", "disk-hdz", "disk-sda",
                             "interface-b", "interface-a10", "interface-a2"}) {
    fs::create_directories(host + "/" + folder);
    write_bytes(host + "/" + folder + "/value.rrd", "");
  }
  fs::create_directories(host + "/cpu-1");  // a processor folder without data
  const ExtendedRegex disks("[hs]d[a-f][0-9]?");
  EXPECT_EQ(recorded_items(graph_section(SectionId::Cpu), host),
            (std::vector<std::string>{"0", "10"}));
  EXPECT_EQ(recorded_items(graph_section(SectionId::Disk), host, &disks),
            (std::vector<std::string>{"sda", "sdb"}));
  EXPECT_EQ(recorded_items(graph_section(SectionId::Interface), host),
            (std::vector<std::string>{"a2", "a10", "b"}));
  EXPECT_EQ(recorded_items(graph_section(SectionId::Memory), host), std::vector<std::string>{});

  const std::string refused = root / "db2";
  fs::create_directories(refused + "/disk-hdz");
  write_bytes(refused + "/disk-hdz/disk_octets.rrd", "");
  const std::vector<SectionResult> sections = {{&graph_section(SectionId::Disk), 0}};
  const EmptySections empty = explain_empty_sections(
      sections, {.collectd_config_read = true,
                 .loaded_plugins = {"disk"},
                 .chosen_by_settings = true,
                 .data_folder = refused,
                 .live = {.disks = recorded_items(graph_section(SectionId::Disk), refused, &disks)},
                 .owner = DataOwner::OtherHost});
  ASSERT_EQ(empty.findings.size(), 1u);
  EXPECT_EQ(empty.findings[0].text,
            "本节只绘制 disk\\_name\\_pattern 认可的磁盘，数据中的 hdz 不在其列");
}

// Another host's restart comes from its own uptime/uptime.rrd: a fall of the
// seconds since boot, a jump of the boot time across a stretch without records,
// a start before its first record; without the file it cannot be judged. This
// machine's start stays its own clock's.
TEST(OtherHostRestartTest, TheRestartComesFromTheHostsOwnUptime) {
  constexpr time_t kEnd = 1798000000;
  const std::string cannot_judge =
      "无法判断 web1 是否重启：数据中没有 uptime/uptime.rrd（collectd 的 uptime 插件），"
      "本机的运行时间不是它的";
  struct Case {
    const char* name;
    DataOwner owner;
    bool uptime;
    std::vector<double> restart_hours;
    double gap_hours;
    double days;
    time_t end;
    // The 主机 item: none when `phrase` is empty; else its level, a phrase of
    // its text and, for a restart, how many hours before the end the last was.
    Level level;
    std::string phrase;
    double last_restart_hours;
  };
  const Case cases[] = {
      {"a fall five hours before the end",
       DataOwner::OtherHost,
       true,
       {5},
       0,
       2,
       kEnd,
       Level::Warning,
       "本期内主机曾重启（",
       5},
      {"running throughout", DataOwner::OtherHost, true, {}, 0, 2, kEnd, Level::Normal, "", 0},
      {"a restart while nothing was recorded, after a longer run than before it",
       DataOwner::OtherHost,
       true,
       {20, 12},
       10,
       2,
       kEnd,
       Level::Warning,
       "本期内主机曾重启 2 次（",
       12},
      {"a start within the period before the first record",
       DataOwner::OtherHost,
       true,
       {13},
       0,
       0.5,
       kEnd,
       Level::Warning,
       "本期内主机曾重启（",
       13},
      {"no uptime file",
       DataOwner::OtherHost,
       false,
       {},
       0,
       2,
       kEnd,
       Level::NoData,
       cannot_judge,
       0},
      {"a damaged uptime file",
       DataOwner::OtherHost,
       true,
       {},
       0,
       2,
       kEnd,
       Level::NoData,
       "无法读取 uptime/uptime.rrd：",
       0},
      {"this machine: its own clock decides, not the file",
       DataOwner::ThisMachine,
       true,
       {5},
       0,
       2,
       kEnd,
       Level::Normal,
       "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root{"other-host-restart"};
    testhost::TestHostOptions host;
    host.root = root / "data";
    host.host = "web1";
    host.days = c.days;
    host.end_time = c.end;
    host.cpus = 1;
    host.disks = {};
    host.nvme_disks = {};
    host.interfaces = {"lo"};
    host.processes = {"sshd"};
    host.extras = false;
    host.uptime = c.uptime;
    host.planted.restart_hours = c.restart_hours;
    host.planted.gap_hours = c.gap_hours;
    const std::string dir = testhost::write_test_host(host).host_dir;
    if (c.phrase.rfind("无法读取", 0) == 0) write_bytes(dir + "/uptime/uptime.rrd", "not an RRD");
    const CheckInput input{.data_folder = dir,
                           .start = kEnd - 86400,
                           .end = kEnd,
                           .flush = {.complete = true},
                           .live = {.processors = {"0"}, .interfaces = {"lo"}},
                           .owner = c.owner,
                           .host = "web1"};
    LibrrdSeriesSource source;
    const CheckOutcome outcome = run_checks(input, source);
    EXPECT_EQ(outcome.warnings.size(), c.phrase.rfind("无法读取", 0) == 0 ? 1u : 0u);
    std::vector<const Finding*> items;
    for (const Finding& f : outcome.findings) {
      if (f.subject == "主机") items.push_back(&f);
    }
    if (c.phrase.empty()) {
      EXPECT_EQ(items.size(), 0u) << items.front()->text;
      continue;
    }
    ASSERT_EQ(items.size(), 1u);
    const Finding& item = *items.front();
    EXPECT_EQ(level_word(item.level), std::string(level_word(c.level))) << item.text;
    EXPECT_NE(item.text.find(c.phrase), std::string::npos) << item.text;
    if (c.level == Level::NoData) {
      if (c.phrase == cannot_judge) {
        EXPECT_EQ(item.text, c.phrase);
      }
      continue;
    }
    const time_t restart = kEnd - static_cast<time_t>(c.last_restart_hours * 3600);
    EXPECT_LE(std::abs(item.figure.at - restart), 600) << item.text;
    EXPECT_NE(item.text.find(time_text(item.figure.at) + "，按 uptime/uptime.rrd），至 "),
              std::string::npos)
        << item.text;
  }
}

// A period without any record is the one host item, another host's restart too.
TEST(OtherHostRestartTest, APeriodWithoutRecordsIsOneItem) {
  constexpr time_t kEnd = 1798000000;
  for (const bool uptime : {true, false}) {
    SCOPED_TRACE(uptime ? "with uptime.rrd" : "without uptime.rrd");
    TempFolder root{"other-host-silent"};
    testhost::TestHostOptions host;
    host.root = root / "data";
    host.host = "web1";
    host.days = 1;
    host.end_time = kEnd - 3L * 86400;
    host.cpus = 1;
    host.disks = {};
    host.nvme_disks = {};
    host.interfaces = {"lo"};
    host.processes = {"sshd"};
    host.extras = false;
    host.uptime = uptime;
    LibrrdSeriesSource source;
    const CheckOutcome outcome =
        run_checks({.data_folder = testhost::write_test_host(host).host_dir,
                    .start = kEnd - 86400,
                    .end = kEnd,
                    .flush = {.complete = true},
                    .live = {.processors = {"0"}, .interfaces = {"lo"}},
                    .owner = DataOwner::OtherHost,
                    .host = "web1"},
                   source);
    EXPECT_TRUE(outcome.nothing_recorded);
    ASSERT_EQ(outcome.findings.size(), 1u) << outcome.findings.back().text;
    EXPECT_EQ(outcome.findings[0].subject, "数据采集");
  }
}

}  // namespace
}  // namespace kelmotra
