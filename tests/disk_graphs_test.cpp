#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "graph_data_fixture.h"
#include "graphs/generate_disk_graphs.h"
#include "graphs/section_run.h"
#include "recording_renderer.h"
#include "rrd_fixture.h"
#include "settings/config.h"
#include "temp_folder.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::RecordingRenderer;

class DiskGraphTest : public testing_support::GraphDataTest {
 protected:
  // A generator over `context` whose disk list is `disks` instead of the scan
  // of the device folder.
  static DiskGraphGenerator generator(const std::vector<std::string>& disks,
                                      const GraphContext& context) {
    DiskGraphGenerator g(context);
    g.partitions = disks;
    return g;
  }
};

TEST_F(DiskGraphTest, ScanKeepsNamesMatchingAtTheStartInListingOrder) {
  const std::string dev = root_ + "/dev";
  fs::create_directories(dev);
  // Entries of every kind are candidates: files, folders, links (even dangling).
  std::ofstream(dev + "/sda") << "";
  std::ofstream(dev + "/sg0") << "";
  fs::create_directory(dev + "/sda1");
  std::ofstream(dev + "/sdg") << "";
  std::ofstream(dev + "/nvme0n1") << "";
  fs::create_symlink(dev + "/gone", dev + "/hdc");
  std::ofstream(dev + "/sdaa") << "";
  std::ofstream(dev + "/vda") << "";
  std::ofstream(dev + "/xvda") << "";
  std::ofstream(dev + "/dm-0") << "";
  std::ofstream(dev + "/sr0") << "";

  DiskGraphGenerator g(context());
  const auto names = g.get_disk_names(dev, kDefaultDiskNamePattern);
  EXPECT_EQ(names, keep(listing(dev), {"sda", "sda1", "hdc", "sdaa"}));
  EXPECT_EQ(names.size(), 4u);

  // The listing's "." and ".." are no entries, even for a pattern that admits them.
  const auto dotted = g.get_disk_names(dev, "[.s]");
  EXPECT_EQ(dotted, keep(listing(dev), {"sda", "sg0", "sda1", "sdg", "sdaa", "sr0"}));
}

// The default rule finds only sd/hd disks a to f; the shipped settings' rule
// also finds later SCSI letters, virtio, Xen and NVMe disks and partitions, but
// no CD drive, loop device or NVMe controller.
TEST_F(DiskGraphTest, DefaultAndShippedRulesOnACloudMachinesListing) {
  const std::string dev = root_ + "/dev";
  fs::create_directories(dev);
  for (const char* name : {"sda", "sda1", "sdg", "vda", "vda2", "xvda", "nvme0", "nvme0n1",
                           "nvme0n1p1", "sr0", "loop0", "hdb"}) {
    std::ofstream(dev + "/" + name) << "";
  }
  testing_support::TempFolder scratch;
  std::string example = testing_support::read_bytes(KELMOTRA_SOURCE_DIR
                                                    "/packaging/kelmotra.toml.example");
  example.replace(example.find("CHANGE-ME"), 9, "1");
  testing_support::write_bytes(scratch / "k.toml", example);
  const std::string shipped = load_config(scratch / "k.toml").disk_name_pattern;

  struct Row {
    std::string rule, pattern;
    std::vector<std::string> names;
  };
  const std::vector<Row> rows = {
      {"default", kDefaultDiskNamePattern, {"sda", "sda1", "hdb"}},
      {"shipped", shipped,
       {"sda", "sda1", "sdg", "vda", "vda2", "xvda", "nvme0n1", "nvme0n1p1", "hdb"}},
  };
  DiskGraphGenerator g(context());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule + " rule " + row.pattern);
    EXPECT_EQ(g.get_disk_names(dev, row.pattern), keep(listing(dev), row.names));
  }
}

TEST_F(DiskGraphTest, ScanOfAMissingDirectoryLogsAndGivesNothing) {
  DiskGraphGenerator g(context());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(g.get_disk_names(root_ + "/nowhere", kDefaultDiskNamePattern).empty());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("generate_disk_graphs.DiskGraphGenerator - ERROR - Directory " + root_ +
                     "/nowhere not found.\n"),
            std::string::npos)
      << log;
}

TEST_F(DiskGraphTest, ScanOfAnUnreadableDirectoryLogsAndGivesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  DiskGraphGenerator g(context());
  const std::string locked = root_ + "/locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::none);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(g.get_disk_names(locked, kDefaultDiskNamePattern).empty());
  const std::string log = testing::internal::GetCapturedStderr();
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_NE(log.find("ERROR - Permission denied for accessing the directory " + locked + ".\n"),
            std::string::npos)
      << log;
}

TEST_F(DiskGraphTest, FiveGraphArgumentListsAreExact) {
  for (const char* f : {"disk_merged.rrd", "disk_io_time.rrd", "disk_octets.rrd", "disk_ops.rrd",
                        "disk_time.rrd"}) {
    touch(std::string("disk-sda/") + f);
  }
  RecordingRenderer recorder;
  const auto entries = run_protocol(generator({"sda"}, context(recorder, "-6h")));
  const std::string img = images_ + "/disk-sda";
  EXPECT_EQ(entries, (std::vector<GraphEntry>{img + "_merged.png", img + "_io_time.png",
                                              img + "_octets.png", img + "_ops.png",
                                              img + "_time.png"}));
  ASSERT_EQ(recorder.calls.size(), 5u);

  const std::string dir = host_ + "/disk-sda/";
  auto head = [&](const std::string& suffix, const std::string& title, const std::string& label) {
    return std::vector<std::string>{img + suffix, "--title", title, "--start", "-6h", "--end",
                                    "now", "--vertical-label", label, "--width", "897",
                                    "--height", "368", "--lower-limit", "0", "--rigid",
                                    "--alt-autoscale-max", "COMMENT:\\n"};
  };
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  auto defs = [](const std::string& f, const std::string& suffix) {
    return std::vector<std::string>{
        "DEF:out_min" + suffix + "=" + f + ":write:MIN",
        "DEF:out_avg" + suffix + "=" + f + ":write:AVERAGE",
        "DEF:out_max" + suffix + "=" + f + ":write:MAX",
        "DEF:inc_min" + suffix + "=" + f + ":read:MIN",
        "DEF:inc_avg" + suffix + "=" + f + ":read:AVERAGE",
        "DEF:inc_max" + suffix + "=" + f + ":read:MAX"};
  };
  const std::vector<std::string> areas = {
      "CDEF:overlap=out_avg,inc_avg,GT,inc_avg,out_avg,IF", "AREA:out_avg#B7EFB7",
      "AREA:inc_avg#B7B7F7", "AREA:overlap#89B3C9", "LINE1:out_avg#00E000:Written"};

  const std::string merged = dir + "disk_merged.rrd";
  auto merged_args = with(head("_merged.png", "磁盘合并操作 disk-sda", "Merged Ops/s"),
                          defs(merged, ""));
  merged_args = with(merged_args, areas);
  merged_args = with(merged_args, {"GPRINT:out_avg:AVERAGE:%6.2lf Avg,",
                                   "GPRINT:out_max:MAX:%6.2lf Max,",
                                   "GPRINT:out_avg:LAST:%6.2lf Last\\l",
                                   "LINE1:inc_avg#0000FF:Read   ",
                                   "GPRINT:inc_avg:AVERAGE:%6.2lf Avg,",
                                   "GPRINT:inc_max:MAX:%6.2lf Max,",
                                   "GPRINT:inc_avg:LAST:%6.2lf Last",
                                   "COMMENT:监控磁盘I/O合并请求\\n"});
  EXPECT_EQ(recorder.calls[0], merged_args);
  EXPECT_EQ(recorder.calls[0].size(), 37u);

  const std::string io = dir + "disk_io_time.rrd";
  EXPECT_EQ(recorder.calls[1],
            with(head("_io_time.png", "磁盘 I/O 时间 disk-sda", "Milliseconds"),
                 {"DEF:io_time_ms=" + io + ":io_time:AVERAGE",
                  "LINE1:io_time_ms#00E000:Disk I/O Time",
                  "AREA:io_time_ms#B7EFB7:Disk I/O Time Area\\n",
                  "GPRINT:io_time_ms:MAX:Max Time\\: %6.2lf ms",
                  "GPRINT:io_time_ms:MIN:Min Time\\: %6.2lf ms",
                  "GPRINT:io_time_ms:AVERAGE:Avg Time\\: %6.2lf ms",
                  "GPRINT:io_time_ms:LAST:Last Time\\: %6.2lf ms",
                  "COMMENT:读写请求时实际花费的时间总和\\n"}));

  const std::string octets = dir + "disk_octets.rrd";
  auto octets_args = with(head("_octets.png", "磁盘读写数据量 disk-sda", "Bytes/s"),
                          defs(octets, ""));
  octets_args = with(octets_args,
                     {"CDEF:overlap=out_avg,inc_avg,GT,inc_avg,out_avg,IF",
                      "CDEF:mytime=out_avg,TIME,TIME,IF",
                      "CDEF:sample_len_raw=mytime,PREV(mytime),-",
                      "CDEF:sample_len=sample_len_raw,UN,0,sample_len_raw,IF",
                      "CDEF:out_avg_sample=out_avg,UN,0,out_avg,IF,sample_len,*",
                      "CDEF:out_avg_sum=PREV,UN,0,PREV,IF,out_avg_sample,+",
                      "CDEF:inc_avg_sample=inc_avg,UN,0,inc_avg,IF,sample_len,*",
                      "CDEF:inc_avg_sum=PREV,UN,0,PREV,IF,inc_avg_sample,+",
                      "AREA:out_avg#B7EFB7", "AREA:inc_avg#B7B7F7", "AREA:overlap#89B3C9",
                      "LINE1:out_avg#00E000:Written", "GPRINT:out_avg:AVERAGE:%5.1lf%s Avg,",
                      "GPRINT:out_max:MAX:%5.1lf%s Max,", "GPRINT:out_avg:LAST:%5.1lf%s Last",
                      "GPRINT:out_avg_sum:LAST:(ca. %5.1lf%sB Total)\\l",
                      "LINE1:inc_avg#0000FF:Read   ", "GPRINT:inc_avg:AVERAGE:%5.1lf%s Avg,",
                      "GPRINT:inc_max:MAX:%5.1lf%s Max,", "GPRINT:inc_avg:LAST:%5.1lf%s Last",
                      "GPRINT:inc_avg_sum:LAST:(ca. %5.1lf%sB Total)\\l"});
  EXPECT_EQ(recorder.calls[2], octets_args);

  const std::string ops = dir + "disk_ops.rrd";
  auto ops_args = with(head("_ops.png", "磁盘读写操作次数 disk-sda", "Ops/s"), defs(ops, ""));
  ops_args = with(ops_args, areas);
  ops_args = with(ops_args, {"GPRINT:out_avg:AVERAGE:%6.2lf Avg,", "GPRINT:out_max:MAX:%6.2lf Max,",
                             "GPRINT:out_avg:LAST:%6.2lf Last\\l", "LINE1:inc_avg#0000FF:Read   ",
                             "GPRINT:inc_avg:AVERAGE:%6.2lf Avg,", "GPRINT:inc_max:MAX:%6.2lf Max,",
                             "GPRINT:inc_avg:LAST:%6.2lf Last\\l"});
  EXPECT_EQ(recorder.calls[3], ops_args);

  const std::string time = dir + "disk_time.rrd";
  auto time_args = with(head("_time.png", "磁盘操作所需时间 disk-sda", "Seconds/s"),
                        defs(time, "_raw"));
  time_args = with(time_args, {"CDEF:out_min=out_min_raw,1000,/", "CDEF:out_avg=out_avg_raw,1000,/",
                               "CDEF:out_max=out_max_raw,1000,/", "CDEF:inc_min=inc_min_raw,1000,/",
                               "CDEF:inc_avg=inc_avg_raw,1000,/", "CDEF:inc_max=inc_max_raw,1000,/"});
  time_args = with(time_args, areas);
  time_args = with(time_args, {"GPRINT:out_avg:AVERAGE:%5.1lf%ss Avg,",
                               "GPRINT:out_max:MAX:%5.1lf%ss Max,",
                               "GPRINT:out_avg:LAST:%5.1lf%ss Last\\l",
                               "LINE1:inc_avg#0000FF:Read   ",
                               "GPRINT:inc_avg:AVERAGE:%5.1lf%ss Avg,",
                               "GPRINT:inc_max:MAX:%5.1lf%ss Max,",
                               "GPRINT:inc_avg:LAST:%5.1lf%ss Last\\l"});
  EXPECT_EQ(recorder.calls[4], time_args);
}

TEST_F(DiskGraphTest, OnlyDrawnImagesAreListedAndEachMissingFileWarns) {
  touch("disk-sda/disk_octets.rrd");
  touch("disk-sda/disk_ops.rrd");
  fs::create_directories(host_ + "/disk-sda/disk_merged.rrd");  // a folder is no metric file
  fs::create_symlink(host_ + "/gone", host_ + "/disk-sda/disk_time.rrd");
  touch("disk-sdb/disk_io_time.rrd");
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  // sda1 has no device folder at all; sdb after it is still drawn.
  const auto entries = run_protocol(generator({"sda", "sda1", "sdb"}, context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(entries, (std::vector<GraphEntry>{images_ + "/disk-sda_octets.png",
                                              images_ + "/disk-sda_ops.png",
                                              images_ + "/disk-sdb_io_time.png"}));
  EXPECT_EQ(recorder.calls.size(), 3u);
  const std::string sda = host_ + "/disk-sda/";
  for (const std::string& line :
       {"WARNING - RRD file not found for state 磁盘合并操作 at " + sda + "disk_merged.rrd\n",
        "WARNING - RRD file not found for state 磁盘 I/O 时间 at " + sda + "disk_io_time.rrd\n",
        "WARNING - RRD file not found for state 磁盘操作所需时间 at " + sda + "disk_time.rrd\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
  size_t warnings = 0;
  for (size_t at = log.find("WARNING"); at != std::string::npos; at = log.find("WARNING", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 3u + 5u + 4u) << log;

  const size_t a = log.find("INFO - Generating graphs for sda\n");
  const size_t b = log.find("INFO - Generating graphs for sda1\n");
  const size_t c = log.find("INFO - Generating graphs for sdb\n");
  const size_t done = log.find("DiskGraphGenerator - INFO - Done\n");
  EXPECT_TRUE(a < b && b < c && c < done && done != std::string::npos) << log;
}

TEST_F(DiskGraphTest, ColonsAreEscapedInElementsButNotInMessages) {
  host_ = root_ + "/da:ta/" + system_host_name();
  touch("disk-sda/disk_io_time.rrd");
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  const auto entries = run_protocol(generator({"sda"}, context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0][18],
            "DEF:io_time_ms=" + root_ + "/da\\:ta/" + host_.substr(host_.rfind('/') + 1) +
                "/disk-sda/disk_io_time.rrd:io_time:AVERAGE");
  EXPECT_NE(log.find("at " + host_ + "/disk-sda/disk_merged.rrd\n"), std::string::npos) << log;
}

TEST_F(DiskGraphTest, RealLibraryDrawsAllFiveGraphs) {
  using testing_support::create_rrd;
  const std::string dir = host_ + "/disk-sda/";
  create_rrd(dir + "disk_merged.rrd", {"read:DERIVE", "write:DERIVE"});
  create_rrd(dir + "disk_io_time.rrd", {"io_time:DERIVE", "weighted_io_time:DERIVE"});
  create_rrd(dir + "disk_octets.rrd", {"read:DERIVE", "write:DERIVE"});
  create_rrd(dir + "disk_ops.rrd", {"read:DERIVE", "write:DERIVE"});
  create_rrd(dir + "disk_time.rrd", {"read:DERIVE", "write:DERIVE"});
  const auto entries = run_protocol(generator({"sda"}, context("-1h")));
  ASSERT_EQ(entries.size(), 5u);
  for (const GraphEntry& e : entries) expect_png(*e);
}

}  // namespace
}  // namespace kelmotra
