/*
 * Checks the generated collectd host directories from planning to drawing with GoogleTest. The
 * fixture gives a test a temporary data root, small_host supplies the options most tests start
 * from, and tests either inspect the plan alone or write the files and read them back through
 * librrd with read_info and fetch. files_the_report_reads is the shared reference list, so it has
 * to change together with small_host and the generator. The last two tests go further out: one
 * feeds a generated host to the report's graph generators, the other runs the command line
 * program.
 */
#include <gtest/gtest.h>
#include <rrd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "collectd/host_name.h"
#include "graphs/generate_cpus_graphs.h"
#include "graphs/generate_load_graphs.h"
#include "graphs/graph_call.h"
#include "graphs/graph_context.h"
#include "graphs/section_run.h"
#include "program_run.h"
#include "tests/testhost/test_host.h"

namespace kelmotra::testhost {
namespace {

namespace fs = std::filesystem;

// A fixed end of history, so that the files do not depend on the clock.
constexpr time_t kEnd = 1767225605;  // 2026-01-01T00:00:05Z; rounds down to ...00

// A small host: two processors, one SATA and one NVMe disk, two interfaces, two
// processes (one with a blank in its name) and one huge-page folder.
TestHostOptions small_host(const std::string& root) {
  TestHostOptions o;
  o.root = root;
  o.host = "web01";
  // This is 4320 s, all within the stretch of 10 s updates, so a file gets 433 of them. It also
  // covers the one-hour window that the drawing test asks for.
  o.days = 0.05;
  o.end_time = kEnd;
  o.cpus = 2;
  o.disks = {"sda"};
  o.nvme_disks = {"nvme0n1"};
  o.interfaces = {"lo", "eth0"};
  o.processes = {"nginx", "my app"};
  o.hugepage_folders = {"mm-2048Kb"};
  return o;
}

// The files that the report reads on the small host.
std::vector<std::string> files_the_report_reads() {
  // Several of these names follow from the devices and processes in small_host; an entry added
  // there needs its files added here. The order is free, because the tests either look up each
  // path or sort both sides.
  std::vector<std::string> files;
  for (const char* cpu : {"cpu-0", "cpu-1"}) {
    for (const char* s : {"idle", "interrupt", "nice", "softirq", "system", "user", "wait"}) {
      files.push_back(std::string(cpu) + "/cpu-" + s + ".rrd");
    }
  }
  files.push_back("sensors-coretemp-isa-0000/temperature-temp1.rrd");
  files.push_back("load/load.rrd");
  for (const char* f : {"disk_merged", "disk_io_time", "disk_octets", "disk_ops", "disk_time"}) {
    files.push_back(std::string("disk-sda/") + f + ".rrd");
  }
  for (const char* a : {"available-reserved-space", "power-on-hours", "reallocated-sector-count",
                        "temperature-celsius-2", "total-lbas-read", "total-lbas-written"}) {
    files.push_back(std::string("smart-sda/smart_attribute-") + a + ".rrd");
  }
  for (const char* f :
       {"smart_badsectors", "smart_powercycles", "smart_poweron", "smart_temperature"}) {
    files.push_back(std::string("smart-sda/") + f + ".rrd");
  }
  for (const char* f :
       {"nvme_badsectors", "nvme_power_cycles", "nvme_power_on_hours", "nvme_temperature"}) {
    files.push_back(std::string("smart-nvme0n1/") + f + ".rrd");
  }
  for (const char* s : {"used", "buffered", "cached", "free"})
    files.push_back(std::string("memory/memory-") + s + ".rrd");
  for (const char* i : {"interface-lo", "interface-eth0"}) {
    for (const char* s : {"if_dropped", "if_errors", "if_octets", "if_packets"}) {
      files.push_back(std::string(i) + "/" + s + ".rrd");
    }
  }
  for (const char* size : {"4KB", "8KB", "16KB", "32KB", "64KB", "128KB", "256KB", "512KB",
                           "1024KB", "2048KB", "4096KB"}) {
    files.push_back(std::string("buddyinfo-Node0_Normal/freepages-") + size + ".rrd");
  }
  for (const char* f : {"conntrack-max", "conntrack", "percent-used"})
    files.push_back(std::string("conntrack/") + f + ".rrd");
  for (const char* d : {"df-root", "df-boot"}) {
    files.push_back(std::string(d) + "/df_complex-free.rrd");
    files.push_back(std::string(d) + "/df_complex-used.rrd");
  }
  files.push_back("hugepages-mm-2048Kb/vmpage_number-free.rrd");
  files.push_back("hugepages-mm-2048Kb/vmpage_number-used.rrd");
  for (const char* f : {"ipc-shm/bytes-rss", "ipc-shm/bytes-swapped", "ipc-shm/bytes-total",
                        "ipc-shm/segments", "ipc-msg/count-headers", "ipc-msg/count-queues",
                        "ipc-msg/count-space", "ipc-sem/count-arrays", "ipc-sem/count-total"}) {
    files.push_back(std::string(f) + ".rrd");
  }
  files.push_back("fhcount/file_handles-unused.rrd");
  files.push_back("fhcount/file_handles-used.rrd");
  for (const char* p : {"processes-nginx", "processes-my app"}) {
    for (const char* s : {"ps_count", "ps_cputime", "ps_pagefaults", "ps_rss"}) {
      files.push_back(std::string(p) + "/" + s + ".rrd");
    }
  }
  return files;
}

// The data-source names and types of an RRD file, from the library's own reading.
struct FileInfo {
  std::map<std::string, std::string> types;  // data source -> "GAUGE" / "DERIVE"
  std::map<std::string, double> heartbeats;
  unsigned long step = 0;
  time_t last_update = 0;
  // Kept in archive order. The product counts steps, so it must be multiplied by step to give
  // seconds: 7 * 1235 = 8645 steps are 86450 s.
  std::vector<std::pair<std::string, unsigned long>> archives;  // cf, pdp_per_row * rows
};

// Walks the linked list of key and value pairs that librrd returns, with keys such as
// ds[value].type and rra[0].rows. The key decides which member of the value union may be read. A
// file that cannot be read adds a test failure and yields an empty FileInfo.
FileInfo read_info(const std::string& path) {
  FileInfo info;
  rrd_clear_error();
  rrd_info_t* list = rrd_info_r(path.c_str());
  if (list == nullptr) {
    ADD_FAILURE() << "rrd_info_r " << path << ": " << rrd_get_error();
    return info;
  }
  std::map<int, std::string> cfs;
  std::map<int, unsigned long> rows, per_row;
  for (rrd_info_t* i = list; i != nullptr; i = i->next) {
    const std::string key = i->key;
    int index = -1;
    char field[64] = {};
    if (key.rfind("ds[", 0) == 0) {
      // For ds[value].type the bracket closes at position 8, so 8 - 3 = 5 characters give the name
      // "value".
      const std::string name = key.substr(3, key.find(']') - 3);
      if (key.ends_with("].type")) info.types[name] = i->value.u_str;
      if (key.ends_with("].minimal_heartbeat"))
        info.heartbeats[name] = static_cast<double>(i->value.u_cnt);
    } else if (std::sscanf(key.c_str(), "rra[%d].%63s", &index, field) == 2) {
      // Nested keys such as rra[0].cdp_prep[0].value also get here; their remainder equals none of
      // the three names and is dropped.
      const std::string f = field;
      if (f == "cf") cfs[index] = i->value.u_str;
      if (f == "rows") rows[index] = i->value.u_cnt;
      if (f == "pdp_per_row") per_row[index] = i->value.u_cnt;
    } else if (key == "step") {
      info.step = i->value.u_cnt;
    } else if (key == "last_update") {
      info.last_update = static_cast<time_t>(i->value.u_cnt);
    }
  }
  rrd_info_free(list);
  for (const auto& [index, cf] : cfs) info.archives.emplace_back(cf, rows[index] * per_row[index]);
  return info;
}

// The AVERAGE values of data source `ds` between `start` and `end`, as the library reads them.
std::vector<double> fetch(const std::string& path, const std::string& ds, time_t start, time_t end,
                          unsigned long* step_out = nullptr) {
  // A step of 1 asks for the finest resolution. librrd writes the step it chose into step and
  // moves start and end to that archive's row boundaries, which is why they are taken by value and
  // the row count is worked out only after the call.
  unsigned long step = 1, count = 0;
  char** names = nullptr;
  rrd_value_t* data = nullptr;
  rrd_clear_error();
  if (rrd_fetch_r(path.c_str(), "AVERAGE", &start, &end, &step, &count, &names, &data) != 0) {
    ADD_FAILURE() << "rrd_fetch_r " << path << ": " << rrd_get_error();
    return {};
  }
  // count doubles as the mark for "not found": the copy loop then takes no rows and the
  // expectation at the end reports the missing source.
  size_t column = count;
  for (size_t c = 0; c < count; ++c) {
    if (ds == names[c]) column = c;
    rrd_freemem(names[c]);
  }
  rrd_freemem(static_cast<void*>(names));
  std::vector<double> values;
  const size_t rows = static_cast<size_t>((end - start) / static_cast<time_t>(step));
  // Rows lie one after another with one value per data source, so with two sources the second
  // one's value in row 3 is data[3 * 2 + 1] = data[7].
  for (size_t r = 0; column < count && r < rows; ++r) values.push_back(data[r * count + column]);
  rrd_freemem(data);
  if (step_out != nullptr) *step_out = step;
  EXPECT_LT(column, count) << path << " has no data source " << ds;
  return values;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// GoogleTest builds a new fixture object for each test, so tests share no data root and do not
// depend on their order. TearDown also runs after a failed ASSERT, so the directory is removed
// then too.
class TestHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/kelmotra-testhost-XXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string root_;
};

TEST_F(TestHostTest, WritesEveryFileTheReportReadsAndSomeItIgnores) {
  const TestHostResult result = write_test_host(small_host(root_));
  EXPECT_EQ(result.host_dir, root_ + "/web01");
  for (const std::string& f : files_the_report_reads()) {
    EXPECT_TRUE(is_regular_file(result.host_dir + "/" + f)) << f;
  }
  // What real collectd hosts hold beside them.
  for (const char* f :
       {"cpu-0/cpu-steal.rrd", "df-root/df_complex-reserved.rrd", "processes-nginx/ps_vm.rrd",
        "processes/ps_state-running.rrd", "processes/fork_rate.rrd",
        "buddyinfo-Node0_DMA32/freepages-4KB.rrd", "disk-nvme0n1/disk_octets.rrd"}) {
    EXPECT_TRUE(is_regular_file(result.host_dir + "/" + f)) << f;
  }
  // Counts are honoured: no third processor, no second huge-page folder.
  EXPECT_FALSE(fs::exists(result.host_dir + "/cpu-2"));
  // The default options name sda and sdb; only sda is in small_host, so the given list must
  // replace the default one instead of adding to it.
  EXPECT_FALSE(fs::exists(result.host_dir + "/smart-sdb"));
  // Comparing totals catches a file on disk that the result does not list, as well as a path
  // listed twice; folders add nothing to the sum.
  size_t on_disk = 0;
  for (const auto& e : fs::recursive_directory_iterator(result.host_dir))
    on_disk += e.is_regular_file();
  EXPECT_EQ(on_disk, result.files.size()) << "every written file is listed in the result";
}

// Looks only at the plan, so nothing is written. Comparing the sorted lists as a whole finds
// missing, surplus and repeated paths alike, where the previous test needs separate checks for
// presence and number.
TEST_F(TestHostTest, WithoutExtrasOnlyTheReportsFilesAreWritten) {
  TestHostOptions o = small_host(root_);
  o.extras = false;
  std::vector<std::string> planned;
  for (const PlannedFile& f : plan_test_host(o)) planned.push_back(f.relative_path());
  std::vector<std::string> expected = files_the_report_reads();
  std::sort(planned.begin(), planned.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(planned, expected);
}

TEST_F(TestHostTest, FilesHaveCollectdsDataSourcesTypesAndArchives) {
  const TestHostResult result = write_test_host(small_host(root_));
  struct Row {
    const char* file;
    std::map<std::string, std::string> types;
  };
  const std::string G = "GAUGE", D = "DERIVE";
  const Row rows[] = {
      {"cpu-1/cpu-idle.rrd", {{"value", D}}},
      {"sensors-coretemp-isa-0000/temperature-temp1.rrd", {{"value", G}}},
      {"load/load.rrd", {{"shortterm", G}, {"midterm", G}, {"longterm", G}}},
      {"disk-sda/disk_octets.rrd", {{"read", D}, {"write", D}}},
      {"disk-sda/disk_merged.rrd", {{"read", D}, {"write", D}}},
      {"disk-sda/disk_time.rrd", {{"read", D}, {"write", D}}},
      {"disk-sda/disk_io_time.rrd", {{"io_time", D}, {"weighted_io_time", D}}},
      {"smart-sda/smart_attribute-total-lbas-read.rrd",
       {{"current", G}, {"worst", G}, {"threshold", G}, {"pretty", G}}},
      {"smart-sda/smart_temperature.rrd", {{"value", G}}},
      {"smart-nvme0n1/nvme_power_on_hours.rrd", {{"value", G}}},
      {"memory/memory-cached.rrd", {{"value", G}}},
      {"interface-eth0/if_packets.rrd", {{"rx", D}, {"tx", D}}},
      {"buddyinfo-Node0_Normal/freepages-4096KB.rrd", {{"value", G}}},
      {"conntrack/percent-used.rrd", {{"value", G}}},
      {"df-boot/df_complex-used.rrd", {{"value", G}}},
      {"hugepages-mm-2048Kb/vmpage_number-free.rrd", {{"value", G}}},
      {"ipc-msg/count-space.rrd", {{"value", G}}},
      {"fhcount/file_handles-used.rrd", {{"value", G}}},
      {"processes-my app/ps_count.rrd", {{"processes", G}, {"threads", G}}},
      {"processes-my app/ps_cputime.rrd", {{"user", D}, {"syst", D}}},
      {"processes-nginx/ps_pagefaults.rrd", {{"minflt", D}, {"majflt", D}}},
      {"processes-nginx/ps_rss.rrd", {{"value", G}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const FileInfo info = read_info(result.host_dir + "/" + row.file);
    EXPECT_EQ(info.types, row.types);
    for (const auto& [name, heartbeat] : info.heartbeats) EXPECT_EQ(heartbeat, 20) << name;
    EXPECT_EQ(info.step, 10u);
    EXPECT_EQ(info.last_update, kEnd - kEnd % 10);
    // Five time spans times three consolidation functions. It has to be an ASSERT because the
    // lines below index up to 14.
    ASSERT_EQ(info.archives.size(), 15u);
    static const char* const kinds[] = {"AVERAGE", "MIN", "MAX"};
    for (size_t a = 0; a < 15; ++a)
      EXPECT_EQ(info.archives[a].first, kinds[a % 3]) << "archive " << a;
    // Index 14 is the MAX archive of the longest span: 2635 steps per row * 1201 rows * 10 s =
    // 31646350 s, just above the 31536000 s of 365 days.
    EXPECT_GE(info.archives[14].second * info.step, 365u * 86400u)
        << "the last archive reaches back a year";
  }
}

// Three days of history reach past the 10 s and 70 s archives into the 500 s one. The options
// leave only processor, load and interface files to write.
TEST_F(TestHostTest, HistoryIsFilledWithPlausibleVaryingValuesAtEveryResolution) {
  TestHostOptions o = small_host(root_);
  o.days = 3;
  o.cpus = 1;
  o.disks = {};
  o.nvme_disks = {};
  o.interfaces = {"eth0"};
  o.processes = {};
  o.hugepage_folders = {};
  o.extras = false;
  o.omit = {"sensors-*", "memory", "buddyinfo-*", "conntrack", "df-*", "ipc-*", "fhcount"};
  const TestHostResult result = write_test_host(o);
  const time_t end = kEnd - kEnd % 10;
  struct Window {
    const char* name;
    time_t from, to;
    unsigned long step;  // of the archive the library reads for that window
  };
  // librrd picks the finest archive that still reaches back to the window's start. The 10 s rows
  // reach 12000 s back and the 70 s rows 86450 s, so one hour, one day and 255600 s land on 10, 70
  // and 500. The last window starts an hour inside the history, clear of its oldest edge.
  const Window windows[] = {{"last hour", end - 3600, end, 10},
                            {"last day", end - 86400, end, 70},
                            {"three days", end - 3L * 86400 + 3600, end, 500}};
  struct Series {
    const char* file;
    const char* ds;
    double low, high;
  };
  const Series series[] = {{"cpu-0/cpu-user.rrd", "value", 0, 100},
                           {"cpu-0/cpu-idle.rrd", "value", 0, 100},
                           {"load/load.rrd", "shortterm", 0, 10},
                           {"interface-eth0/if_octets.rrd", "rx", 0, 5e6}};
  for (const Window& w : windows) {
    for (const Series& s : series) {
      SCOPED_TRACE(std::string(w.name) + " " + s.file + " " + s.ds);
      unsigned long step = 0;
      const std::vector<double> values =
          fetch(result.host_dir + "/" + s.file, s.ds, w.from, w.to, &step);
      EXPECT_EQ(step, w.step);
      size_t known = 0;
      // With no known value at all these stay infinite: both bound checks below would pass, but
      // high - low is then minus infinity and the variation check fails.
      double low = INFINITY, high = -INFINITY;
      for (double v : values) {
        if (std::isnan(v)) continue;
        ++known;
        low = std::min(low, v);
        high = std::max(high, v);
      }
      // At most the newest row may still be open.
      EXPECT_GE(known + 2, values.size());
      EXPECT_GE(low, s.low);
      EXPECT_LE(high, s.high);
      // A thousandth of the allowed range is enough: 0.1 for the processor states, 0.01 for the
      // load and 5000 for the octets.
      EXPECT_GT(high - low, (s.high - s.low) / 1000) << "values vary";
    }
  }
  // The processor states share 100 jiffies per second.
  const auto user = fetch(result.host_dir + "/cpu-0/cpu-user.rrd", "value", end - 600, end - 100);
  const auto idle = fetch(result.host_dir + "/cpu-0/cpu-idle.rrd", "value", end - 600, end - 100);
  ASSERT_FALSE(user.empty());
  // Counters are stored as whole numbers, so a rate over 10 s can be off by up to 0.1 each; the
  // half above 100 leaves room for that. Other states take the rest, so the sum of these two has
  // only a loose lower limit.
  EXPECT_LT(user[0] + idle[0], 100.5);
  EXPECT_GT(user[0] + idle[0], 60);
}

TEST_F(TestHostTest, OmittedFoldersAndFilesAreLeftOut) {
  struct Row {
    const char* name;
    std::vector<std::string> omit;
    std::vector<std::string> gone;
    std::vector<std::string> kept;
  };
  const Row rows[] = {
      {"a whole folder",
       {"conntrack"},
       {"conntrack/conntrack.rrd", "conntrack/percent-used.rrd"},
       {"load/load.rrd"}},
      {"one file",
       {"cpu-1/cpu-wait.rrd"},
       {"cpu-1/cpu-wait.rrd"},
       {"cpu-1/cpu-idle.rrd", "cpu-0/cpu-wait.rrd"}},
      {"a folder glob",
       {"processes-*"},
       {"processes-nginx/ps_rss.rrd", "processes-my app/ps_count.rrd"},
       {"processes/fork_rate.rrd"}},
      {"a file glob",
       {"*/df_complex-free.rrd"},
       {"df-root/df_complex-free.rrd", "df-boot/df_complex-free.rrd"},
       {"df-root/df_complex-used.rrd"}},
      {"a folder with a closing slash",
       {"interface-eth0/"},
       {"interface-eth0/if_octets.rrd"},
       {"interface-lo/if_octets.rrd"}},
      {"a name with a blank",
       {"processes-my app"},
       {"processes-my app/ps_rss.rrd"},
       {"processes-nginx/ps_rss.rrd"}},
      {"a pattern matching nothing", {"no-such-folder"}, {}, {"memory/memory-free.rrd"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestHostOptions o = small_host(root_);
    o.omit = row.omit;
    std::vector<std::string> planned;
    for (const PlannedFile& f : plan_test_host(o)) planned.push_back(f.relative_path());
    for (const std::string& g : row.gone)
      EXPECT_EQ(std::count(planned.begin(), planned.end(), g), 0) << g;
    for (const std::string& k : row.kept)
      EXPECT_EQ(std::count(planned.begin(), planned.end(), k), 1) << k;
  }

  // On disk, an omitted folder is not created at all.
  TestHostOptions o = small_host(root_);
  // Folders are made from the files left in the plan, so nothing causes conntrack to be created,
  // while cpu-1 is still made for its other files.
  o.omit = {"conntrack", "cpu-1/cpu-wait.rrd"};
  const TestHostResult result = write_test_host(o);
  EXPECT_FALSE(fs::exists(result.host_dir + "/conntrack"));
  EXPECT_FALSE(fs::exists(result.host_dir + "/cpu-1/cpu-wait.rrd"));
  EXPECT_TRUE(is_regular_file(result.host_dir + "/cpu-1/cpu-user.rrd"));
}

TEST_F(TestHostTest, NamesForACount) {
  EXPECT_EQ(default_disk_names(3), (std::vector<std::string>{"sda", "sdb", "sdc"}));
  const auto many = default_disk_names(28);
  EXPECT_EQ(many[25], "sdz");
  EXPECT_EQ(many[26], "sdaa");
  EXPECT_EQ(many[27], "sdab");
  EXPECT_EQ(default_nvme_names(2), (std::vector<std::string>{"nvme0n1", "nvme1n1"}));
  EXPECT_EQ(default_interface_names(3), (std::vector<std::string>{"lo", "eth0", "eth1"}));
  EXPECT_EQ(default_hugepage_folders(5),
            (std::vector<std::string>{"mm-2048Kb", "node0-2048Kb", "mm-1048576Kb",
                                      "node0-1048576Kb", "node1-2048Kb"}));
  const auto processes = default_process_names(200);
  EXPECT_EQ(processes.size(), 200u);
  EXPECT_EQ(std::set<std::string>(processes.begin(), processes.end()).size(), 200u)
      << "names are unique";
}

TEST_F(TestHostTest, UpdateTimesAreDenseRecentlyAndAlignedFurtherBack) {
  const std::vector<time_t> times = update_times(kEnd, 40);
  const time_t end = kEnd - kEnd % 10;
  EXPECT_EQ(times.back(), end);
  EXPECT_EQ(times.front(), end - 40L * 86400);
  for (size_t i = 1; i < times.size(); ++i) {
    const time_t t = times[i], gap = t - times[i - 1], age = end - t;
    ASSERT_GT(gap, 0) << "at " << t;
    ASSERT_EQ(t % 10, 0) << "at " << t;
    // The limit is exclusive: the point at an age of 12000 s is the first whose distance to the
    // next older one may exceed 10 s.
    if (age < 12000) {
      ASSERT_EQ(gap, 10) << "at " << t << ": the finest archive gets every row";
    }
    // 86450 s is where 1235 rows of 70 s end. The rounded end, 1767225600, is a multiple of 70, so
    // the last point of the 70 s stretch has exactly this age and older ones start on the 500 s
    // grid. An end that is no multiple of 70 can leave one 70 s point beyond the limit, so a new
    // kEnd has to keep this property.
    if (age > 86450 && age <= 7L * 86400) {
      ASSERT_EQ(t % 500, 0) << "at " << t << ": one point per row of the week archive";
      ASSERT_LE(gap, 500) << "at " << t;
    }
  }
  // Roughly 1200 + 1064 + 1037 + 931 + 30 points, about 4260, where a point every 10 s would need
  // 345601.
  EXPECT_LT(times.size(), 5000u) << "older history is written in coarse steps, not every 10 s";
}

TEST_F(TestHostTest, BadOptionsAndUnwritableRootsFailWithTheirReason) {
  struct Row {
    const char* name;
    std::function<void(TestHostOptions&)> change;
    const char* reason;
  };
  const Row rows[] = {
      {"no days", [](TestHostOptions& o) { o.days = 0; }, "days"},
      {"too many days", [](TestHostOptions& o) { o.days = 4000; }, "days"},
      {"negative processors", [](TestHostOptions& o) { o.cpus = -1; }, "cpus"},
      {"a slash in a process name", [](TestHostOptions& o) { o.processes = {"a/b"}; }, "a/b"},
      {"a slash in an interface name", [](TestHostOptions& o) { o.interfaces = {"../x"}; }, "../x"},
      {"an empty root", [](TestHostOptions& o) { o.root.clear(); }, "root"},
      {"a host named ..", [](TestHostOptions& o) { o.host = ".."; }, ".."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestHostOptions o = small_host(root_);
    row.change(o);
    // write_test_host checks root, host name and plan before it makes a folder, so a rejected row
    // leaves nothing under root_ and the plain file created further down finds its name free. An
    // exception of another type leaves the try block and fails the test.
    try {
      write_test_host(o);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << e.what();
    }
  }

  // A plain file where the host folder belongs.
  std::ofstream(root_ + "/web01") << "x";
  // mkdir reports that the name exists and stat shows it is no folder, which becomes a
  // runtime_error with the path in it.
  try {
    write_test_host(small_host(root_));
    ADD_FAILURE() << "wrote over a file";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(root_ + "/web01"), std::string::npos) << e.what();
  }
}

// The report's own generators draw from a generated host through the real library.
TEST_F(TestHostTest, TheReportsGeneratorsDrawFromAGeneratedHost) {
  TestHostOptions o = small_host(root_);
  o.host.clear();  // named after this machine, as the report looks for it
  o.end_time = 0;  // up to now, as the report draws
  // The count has to match the machine, because the assertion below expects one graph per online
  // processor and one for the load.
  o.cpus = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
  o.extras = false;
  const TestHostResult result = write_test_host(o);
  EXPECT_EQ(result.host_dir, root_ + "/" + local_host_name());

  // The host folder the report reads when the settings name none.
  LibrrdRenderer librrd;
  // The files were written under local_host_name but are looked up under system_host_name; both
  // must give the same name or the graphs find no data.
  const GraphContext context{.data_folder = root_ + "/" + system_host_name(),
                             .image_folder = root_ + "/images",
                             .window = {.start = "-1h"},
                             .renderer = librrd};
  std::vector<GraphEntry> entries = run_protocol(CpusGraphGenerator(context));
  for (const GraphEntry& e : run_protocol(LoadStateGraphGenerator(context))) {
    entries.push_back(e);
  }

  ASSERT_EQ(entries.size(), static_cast<size_t>(o.cpus) + 1);
  for (const GraphEntry& e : entries) {
    ASSERT_TRUE(e.has_value()) << "a graph found its files missing";
    std::ifstream png(*e, std::ios::binary);
    // A PNG begins with an 8-byte signature whose bytes 1 to 3 spell PNG, then the length and type
    // of the first chunk, then the width in bytes 16 to 19, highest byte first: 00 00 03 E8 is 3 *
    // 256 + 232 = 1000. The zeroed buffer makes a missing or empty file fail the check.
    unsigned char header[24] = {};
    png.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 1, 3), "PNG") << *e;
    const unsigned width = (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
    EXPECT_GT(width, 897u) << *e << ": the image is the graph area plus its frame";
  }
}

using testing_support::ProgramOutput;

// Runs make_test_host with `args`; returns its exit status, stdout and stderr.
ProgramOutput run_program(const std::vector<std::string>& args, const std::string& scratch) {
  return testing_support::run_program_file(MAKE_TEST_HOST_PATH, args, {}, scratch);
}

TEST_F(TestHostTest, ProgramWritesAHostAndReportsUsageErrors) {
  const std::string data = root_ + "/data";
  // Counts and names are mixed: --disks 0 and --nvme 0 give no disks, while --interface and
  // --process each pass one name. The blank in "my app" shows that an argument arrives in one
  // piece.
  ProgramOutput ok = run_program(
      {"--root",    data,      "--host",      "demo",   "--days", "0.02",        "--cpus",
       "1",         "--disks", "0",           "--nvme", "0",      "--interface", "eth0",
       "--process", "my app",  "--hugepages", "1",      "--omit", "conntrack",   "--no-extras"},
      root_);
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.err, "");
  EXPECT_EQ(std::count(ok.out.begin(), ok.out.end(), '\n'), 1) << ok.out;
  EXPECT_TRUE(is_regular_file(data + "/demo/processes-my app/ps_rss.rrd"));
  EXPECT_TRUE(is_regular_file(data + "/demo/hugepages-mm-2048Kb/vmpage_number-used.rrd"));
  EXPECT_TRUE(is_regular_file(data + "/demo/interface-eth0/if_octets.rrd"));
  EXPECT_FALSE(fs::exists(data + "/demo/conntrack"));
  EXPECT_FALSE(fs::exists(data + "/demo/disk-sda"));
  EXPECT_FALSE(fs::exists(data + "/demo/cpu-0/cpu-steal.rrd"));

  ProgramOutput help = run_program({"--help"}, root_);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--root DIR"), std::string::npos);

  // The says text must turn up in stderr, so a message has to name the option or value at fault.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const Row rows[] = {
      {"no root", {"--days", "1"}, "--root"},
      {"an unknown option", {"--root", data, "--colour"}, "--colour"},
      {"a count that is no number", {"--root", data, "--cpus", "many"}, "--cpus"},
      {"a missing value", {"--root", data, "--days"}, "--days"},
      {"days out of range", {"--root", data, "--days", "0"}, "days"},
      {"a process name with a slash", {"--root", data, "--process", "a/b"}, "a/b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProgramOutput bad = run_program(row.args, root_);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find(row.says), std::string::npos) << bad.err;
  }
}

}  // namespace
}  // namespace kelmotra::testhost
