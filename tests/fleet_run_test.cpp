#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/fleet_hosts.h"
#include "archive_helpers.h"
#include "pdf_tools.h"
#include "program_run.h"
#include "report/read_once_statistics.h"
#include "tests/testhost/test_host.h"

namespace kelmotra {
namespace {

using testing_support::read_bytes;
using testing_support::run_kelmotra;
using testing_support::TempFolder;
using testing_support::unzip_all;
using testing_support::valid_settings;
using testing_support::write_bytes;
using testing_support::write_settings;
using testing_support::zip_names;

// Writes a small host `name` under `data_root` whose records end `hours_ago`.
void write_host(const std::string& data_root, const std::string& name, int hours_ago = 0) {
  testhost::TestHostOptions host;
  host.root = data_root;
  host.host = name;
  host.days = 1;
  host.cpus = 1;
  host.processes = {"sshd"};
  host.interfaces = {"eth0"};
  if (hours_ago > 0)
    host.end_time = std::time(nullptr) - static_cast<std::time_t>(hours_ago) * 3600;
  testhost::write_test_host(host);
}

// The live summary of a report: from its heading to the next section's.
std::string summary_of(const std::string& report) {
  const size_t from = report.find("### 主要指标摘要");
  const size_t to = report.find("\n## ", from);
  if (from == std::string::npos || to == std::string::npos) return "";
  return report.substr(from, to - from);
}

// The report of one host's archive, unpacked below `dest`.
std::string host_report(const std::string& archive, const std::string& dest) {
  EXPECT_EQ(unzip_all(archive, "987654321", dest), 0) << archive;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dest)) {
    if (entry.path().filename() == "REPORT.md") return read_bytes(entry.path());
  }
  return "";
}

// Three hosts (one with a damaged load file, one whose records stopped six
// hours ago) and two names that cannot be hosts of a fleet: two host archives,
// one failed row first, then the rows by urgency, exit 1; the overview's
// archive holds its outputs and the server's records and nothing of a host;
// every host's summary shows the same live readings. Then a run for one host
// pointed at the fleet root or inside it is refused with one line.
TEST(FleetRunTest, ThreeHostsOneFailedGiveTwoArchivesAndTheOverview) {
  TempFolder root{"fleet"};
  const std::string data = root / "data";
  write_host(data, "alpha");
  write_host(data, "images", 6);  // a legal folder name: hosts/images/ collides with nothing
  write_host(data, "web2");
  write_bytes(data + "/web2/load/load.rrd", std::string(8192, 'x'));  // not an RRD file
  const std::string long_name(300, 'n');
  const std::string settings = root / "settings.toml";
  write_settings(settings, valid_settings(root.path(),
                                          "findings = true\ngraph_jobs = 2\nhosts = [\"web2\", "
                                          "\"alpha\", \"images\", \".x\", \"" +
                                              long_name + "\"]\n"));
  const auto run = run_kelmotra({"1d"}, {{"KELMOTRA_CONFIG", settings}}, root.path());
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string work = root / "work";
  EXPECT_TRUE(std::filesystem::exists(work + "/.kelmotra-fleet"));
  EXPECT_EQ(std::filesystem::status(work).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_TRUE(std::filesystem::exists(work + "/hosts/alpha/kelmotra.zip"));
  EXPECT_TRUE(std::filesystem::exists(work + "/hosts/images/kelmotra.zip"));
  EXPECT_FALSE(std::filesystem::exists(work + "/hosts/web2/kelmotra.zip"));
  EXPECT_FALSE(std::filesystem::exists(work + "/kelmotra.zip"));  // nothing packed at the root
  // The refused names in one line, each by name.
  const size_t refused = run.err.find("refusing 2 of the hosts: ");
  ASSERT_NE(refused, std::string::npos) << run.err;
  const std::string refused_line = run.err.substr(refused, run.err.find('\n', refused) - refused);
  EXPECT_NE(refused_line.find(".x（"), std::string::npos) << refused_line;
  EXPECT_NE(refused_line.find(long_name + "（is 300 bytes long"), std::string::npos);
  EXPECT_NE(run.out.find("Made 2 of 3 host reports in " + work +
                         "/hosts (1 failed); the overview "
                         "is " +
                         work + "/overview/kelmotra.zip\n"),
            std::string::npos)
      << run.out;

  const std::string unpacked = root / "unpacked";
  std::filesystem::create_directories(unpacked);
  const std::string overview_zip = work + "/overview/kelmotra.zip";
  std::vector<std::string> members;
  for (const std::string& name : zip_names(overview_zip)) {
    if (name.back() != '/') members.push_back(std::filesystem::path(name).filename());
  }
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members,
            (std::vector<std::string>{"FLEET.html", "FLEET.md", "FLEET.pdf", "useCmdSummary.txt",
                                      "usercmd.csv", "usercount.txt"}));
  ASSERT_EQ(unzip_all(overview_zip, "987654321", unpacked + "/overview"), 0);
  const std::string overview_folder = unpacked + "/overview" + work + "/overview";
  const std::string fleet = read_bytes(overview_folder + "/FLEET.md");
  const size_t failed_row = fleet.find("| web2 | — | — | — | — | 失败：cannot draw graph ");
  const size_t stale_row = fleet.find("| images | ");
  const size_t fresh_row = fleet.find("| alpha | ");
  ASSERT_NE(failed_row, std::string::npos) << fleet;
  EXPECT_LT(failed_row, stale_row) << fleet;
  EXPECT_LT(stale_row, fresh_row) << fleet;
  EXPECT_NE(fleet.find("hosts/alpha/kelmotra.zip"), std::string::npos) << fleet;
  EXPECT_EQ(fleet.find("!["), std::string::npos) << fleet;  // no image line
  testing_support::pdf_tool("qpdf", {"--check", overview_folder + "/FLEET.pdf"});

  // Each host's archive: its own report, none of the server's records, which
  // it says are in the overview's archive; one summary for all.
  std::vector<std::string> summaries;
  for (const char* host : {"alpha", "images"}) {
    SCOPED_TRACE(host);
    const std::string archive = work + "/hosts/" + host + "/kelmotra.zip";
    for (const std::string& name : zip_names(archive)) {
      EXPECT_EQ(name.find("usercount.txt"), std::string::npos) << name;
    }
    // The same readings, read at the same time; only the host they are not of differs.
    const std::string report = host_report(archive, unpacked + "/" + host);
    EXPECT_NE(report.find("总览归档 overview/kelmotra.zip 中的 usercmd.csv"), std::string::npos);
    std::string summary = summary_of(report);
    const std::string not_of = "（不是 " + std::string(host) + " 的）";
    if (const size_t at = summary.find(not_of); at != std::string::npos) {
      summary.erase(at, not_of.size());
    }
    summaries.push_back(summary);
  }
  EXPECT_FALSE(summaries[0].empty());
  EXPECT_EQ(summaries[0], summaries[1]);

  // A run for one host may not use the fleet's folders.
  struct Row {
    const char* name;
    std::string work_path;
    std::string message;
  } rows[] = {
      {"the fleet root", work, "refusing work folder " + work + ": it is a fleet run's root"},
      {"a host's folder", work + "/hosts/alpha",
       "refusing work folder " + work + "/hosts/alpha: it lies inside the fleet run's root " +
           work + ";"},
      {"a new folder inside", work + "/other",
       "refusing work folder " + work + "/other: it lies inside the fleet run's root " + work},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string single = root / "single.toml";
    std::string text = valid_settings(root.path(), "host = \"alpha\"\n");
    const std::string configured = "work_path = \"" + work + "\"";
    text.replace(text.find(configured), configured.size(), "work_path = \"" + row.work_path + "\"");
    write_settings(single, text);
    const auto refused_run = run_kelmotra({"1d"}, {{"KELMOTRA_CONFIG", single}}, root.path());
    EXPECT_EQ(refused_run.status, 1) << refused_run.err;
    EXPECT_EQ(testing_support::fatal_lines(refused_run.err), 1) << refused_run.err;
    EXPECT_NE(refused_run.err.find(row.message), std::string::npos) << refused_run.err;
  }
}

// "*" finds the folders holding an RRD file, directly or one folder down,
// refusing the names a fleet cannot use; a listed name is kept as listed.
TEST(FleetRunTest, EveryHostFolderWithDataIsFound) {
  TempFolder root{"fleet-hosts"};
  const std::string& data = root.path();
  for (const char* file :
       {"a/load/load.rrd", "c/direct.rrd", ".hidden/x/y.rrd", "b/notes/x.txt", "d/a/b/deep.rrd"}) {
    std::filesystem::create_directories(std::filesystem::path(data + "/" + file).parent_path());
    write_bytes(data + "/" + file, "rrd");
  }
  std::filesystem::create_directories(data + "/e/empty.rrd");  // a folder, not a file
  const FleetHosts every = fleet_hosts({"*"}, data);
  EXPECT_EQ(every.names, (std::vector<std::string>{"a", "c"}));
  ASSERT_EQ(every.refused.size(), 1u);
  EXPECT_EQ(every.refused[0].rfind(".hidden（", 0), 0u) << every.refused[0];
  const FleetHosts listed = fleet_hosts({"web10", "b", "web2", "b"}, data);
  EXPECT_EQ(listed.names, (std::vector<std::string>{"b", "web2", "web10"}));
}

// The readings taken once, the processor sample begun once: later calls
// replay each value, or its failure.
TEST(FleetRunTest, LiveReadingsAreTakenOnce) {
  struct Counting : SystemStatistics {
    int samples = 0;
    int uptimes = 0;
    int starts = 0;
    HostIdentity identity() override { return {}; }
    void start_cpu_sample() override { ++starts; }
    double cpu_percent() override { return ++samples * 10.0; }
    CoreCounts cores() override { return {}; }
    LoadAverages load() override { return {}; }
    MemoryReading memory() override { return {}; }
    DiskReading disk() override { return {}; }
    NetworkReading network() override { return {}; }
    std::int64_t uptime_microseconds() override {
      ++uptimes;
      throw std::runtime_error("no uptime");
    }
    std::time_t boot_time() override { return 0; }
    std::uint64_t process_count() override { return 0; }
  } source;
  ReadOnceStatistics once(source);
  once.read_all();
  once.start_cpu_sample();  // as each host's report begins it
  EXPECT_EQ(once.cpu_percent(), 10.0);
  EXPECT_EQ(once.cpu_percent(), 10.0);
  EXPECT_EQ(source.samples, 1);
  EXPECT_EQ(source.starts, 1);
  EXPECT_THROW(once.uptime_microseconds(), std::runtime_error);
  EXPECT_THROW(once.uptime_microseconds(), std::runtime_error);
  EXPECT_EQ(source.uptimes, 1);
}

}  // namespace
}  // namespace kelmotra
