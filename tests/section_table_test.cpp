// The section table and its selection rules: the report's steps follow the
// table, the rules pick the folders a reader would expect, and every file a
// generator draws from is one its section's rule selects, so the reasons given
// for an empty section speak of the files the graphs really read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/extended_regex.h"
#include "base/failure.h"
#include "graphs/graph_sections.h"
#include "recording_renderer.h"
#include "report/report_steps.h"
#include "sections/section_data.h"
#include "sections/section_selection.h"
#include "settings/config.h"
#include "temp_folder.h"
#include "tests/testhost/test_host.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::RecordingRenderer;
using testing_support::TempFolder;

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The one golden list of the headings: the report writes them byte for byte so,
// in this order; every other test reads them from the table.
TEST(SectionTableTest, HeadingsAreTheReportsOwnInOrder) {
  const std::vector<std::string> golden = {
      "CPU利用率",
      "CPU温度",
      "系统平均负载",
      "系统磁盘监控",
      "磁盘Smart监控",
      "系统内存监控",
      "系统网口监控",
      "系统内存分配情况的历史数据",
      "系统上的连接跟踪信息",
      "文件系统的使用信息",
      "大页内存使用信息",
      "IPC 使用信息",
      "文件句柄使用信息",
      "用户进程监控",
  };
  std::vector<std::string> headings;
  for (const SectionRow& row : graph_sections()) headings.emplace_back(row.section.heading);
  EXPECT_EQ(headings, golden);
}

TEST(SectionTableTest, ReportStepsAreTheTableRowsInOrderWithTheRecordsBeforeTheProcesses) {
  std::vector<std::string> steps;
  for (const ReportStep& step : report_steps(graph_sections())) {
    steps.emplace_back(step.graph != nullptr ? step.graph->section.heading : "(records)");
  }
  std::vector<std::string> rows;
  for (const SectionRow& row : graph_sections()) rows.emplace_back(row.section.heading);
  rows.insert(rows.end() - 1, "(records)");
  EXPECT_EQ(steps, rows);
  // Without a process section the records come last.
  const std::vector<ReportStep> first_two = report_steps(graph_sections().first(2));
  ASSERT_EQ(first_two.size(), 3u);
  EXPECT_EQ(first_two.back().graph, nullptr);
}

TEST(SectionTableTest, RulesSelectTheFoldersOfTheirSection) {
  TempFolder root{"sections"};
  const std::string host = root / "host";
  for (const char* folder :
       {"smart-sda", "smart-vda", "smart-nvme0n1", "smart-hdb", "hugepages-mm-2048Kb",
        "processes-nginx", "disk-sda", "diskstats-x", "disk", "cpu-0"}) {
    fs::create_directories(host + "/" + folder);
  }
  // Entries that are files: SMART and huge pages take folders only, the
  // processes section any entry.
  for (const char* file : {"smart-sdz", "hugepages-file", "processes-cron"}) {
    testing_support::write_bytes(host + "/" + file, "");
  }
  const LiveNames live{{"0", "1"}, {"vda"}, {"lo", "eth0"}};

  struct Case {
    SectionId section;
    std::vector<std::string> folders;  // in any order
  };
  const Case cases[] = {
      {SectionId::Cpu, {"cpu-0", "cpu-1"}},  // this machine's, not the data's
      {SectionId::Disk, {"disk-vda"}},       // this machine's, not the data's
      {SectionId::Interface, {"interface-eth0", "interface-lo"}},
      {SectionId::Smart, {"smart-hdb", "smart-nvme0n1", "smart-sda"}},  // vda skipped by name
      {SectionId::HugePages, {"hugepages-mm-2048Kb"}},
      {SectionId::Processes, {"processes-cron", "processes-nginx"}},
      {SectionId::FileSystem, {"df-boot", "df-root"}},
      {SectionId::Ipc, {"ipc-msg", "ipc-sem", "ipc-shm"}},
  };
  for (const Case& c : cases) {
    const GraphSection& row = graph_section(c.section);
    EXPECT_EQ(sorted(selected_folders(row, host, live)), c.folders) << row.heading;
  }

  // The SMART folders the name rule skipped are still listed for the reasons.
  std::vector<std::string> skipped;
  for (const std::string& f : smart_folders(host)) {
    if (!smart_disk_admitted(smart_disk_name(f))) skipped.push_back(f);
  }
  EXPECT_EQ(skipped, std::vector<std::string>{"smart-vda"});
  // A plugin's folders are "{plugin}" and "{plugin}-…", never another plugin's.
  EXPECT_EQ(sorted(plugin_folders({"disk", "disk-sda", "diskstats-x", "smart-sda"}, "disk")),
            (std::vector<std::string>{"disk", "disk-sda"}));
  EXPECT_THROW(selected_folders(graph_section(SectionId::Processes), root / "none", live), Failure);
}

// The DEF elements' files of an argument list ("DEF:v=/path/file.rrd:value:AVERAGE").
std::vector<std::string> drawn_files(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (const std::string& a : args) {
    if (a.rfind("DEF:", 0) != 0) continue;
    const size_t from = a.find('=') + 1;
    size_t to = from;
    while (to < a.size() && !(a[to] == ':' && a[to - 1] != '\\')) ++to;
    files.push_back(a.substr(from, to - from));
  }
  return files;
}

TEST(SectionTableTest, GeneratorsDrawOnlyFromTheFilesTheirRuleSelects) {
  TempFolder root{"sections"};
  testhost::TestHostOptions options;
  options.root = root / "data";
  options.host = "web01";
  options.days = 0.05;
  options.processes = {"nginx", "cron"};
  options.hugepage_folders = {"mm-2048Kb"};
  options.interfaces = {"lo"};  // every machine has it, with an address
  const std::string host = testhost::write_test_host(options).host_dir;
  // The disks of this "machine" are those of the host.
  fs::create_directories(root / "dev");
  for (const char* name : {"sda", "sdb"}) testing_support::write_bytes(root / "dev/" + name, "");

  RecordingRenderer recorder;
  const GraphContext context{
      .data_folder = host,
      .image_folder = root / "images",
      .renderer = recorder,
      .disk_names = std::make_shared<const ExtendedRegex>(kDefaultDiskNamePattern),
      .device_folder = root / "dev"};
  const LiveNames live = live_names(context.device_folder, context.disk_names.get());

  for (const SectionRow& step : graph_sections()) {
    const GraphSection& row = step.section;
    const size_t first = recorder.calls.size();
    step.run(context);
    EXPECT_GT(recorder.calls.size(), first) << row.heading << " drew nothing";
    std::set<std::string> selected;
    for (const std::string& f : section_files(row, selected_folders(row, host, live))) {
      selected.insert(host + "/" + f);
    }
    for (size_t i = first; i < recorder.calls.size(); ++i) {
      for (const std::string& file : drawn_files(recorder.calls[i])) {
        EXPECT_TRUE(selected.count(file)) << row.heading << " draws " << file;
      }
    }
  }
}

}  // namespace
}  // namespace kelmotra
