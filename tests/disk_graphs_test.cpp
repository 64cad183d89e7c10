/*
 * Checks DiskGraphGenerator from the choice of disks to the finished images. The first four tests
 * run get_disk_names on folders made for the purpose, on one that is missing and on one that
 * cannot be read. The others set the disk list by hand, place metric files under host_ and go
 * through run_protocol, whose entries name the images drawn. A RecordingRenderer keeps the drawing
 * arguments for comparison, except in the last test, where the real library draws.
 */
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
#include "unprivileged.h"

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
    // Set after construction, so the names given here decide what is drawn, not the disks of the
    // machine running the test. The list holds whole disks too, such as "sda".
    g.partitions = disks;
    return g;
  }
};

// The rest of a name is free: sda1 and sdaa pass because they begin with sda. The expected list is
// made from listing(dev), because a directory gives its entries in no fixed order.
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
  std::string example =
      testing_support::read_bytes(KELMOTRA_SOURCE_DIR "/packaging/kelmotra.toml.example");
  // The 9 is the length of CHANGE-ME. If the example no longer holds that text, find gives npos
  // and replace throws std::out_of_range, which fails the test here.
  example.replace(example.find("CHANGE-ME"), 9, "1");
  testing_support::write_bytes(scratch / "k.toml", example);
  const Config shipped = load_config(scratch / "k.toml");
  const ExtendedRegex by_default(kDefaultDiskNamePattern);

  struct Row {
    std::string rule;
    // A reference, so by_default and shipped must outlive the rows.
    const ExtendedRegex& expression;
    std::vector<std::string> names;
  };
  const std::vector<Row> rows = {
      {"default", by_default, {"sda", "sda1", "hdb"}},
      {"shipped",
       *shipped.disk_names,
       {"sda", "sda1", "sdg", "vda", "vda2", "xvda", "nvme0n1", "nvme0n1p1", "hdb"}},
  };
  DiskGraphGenerator g(context());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule + " rule");
    EXPECT_EQ(g.get_disk_names(dev, row.expression), keep(listing(dev), row.names));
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

// Scanned as an unprivileged user, since permissions do not bind the superuser.
TEST_F(DiskGraphTest, ScanOfAnUnreadableDirectoryLogsAndGivesNothing) {
  DiskGraphGenerator g(context());
  const std::string locked = root_ + "/locked";
  fs::create_directories(locked);
  // The unprivileged user must be able to pass through root_, or the scan would be stopped there
  // and not at the locked folder.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(locked, fs::perms::none);
  testing::internal::CaptureStderr();
  const std::string found = testing_support::run_unprivileged([&]() -> std::string {
    return g.get_disk_names(locked, kDefaultDiskNamePattern).empty() ? "" : "found disks";
  });
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(found, "");
  // The owner's rights come back so that a later removal of the tree can list this folder. The
  // check above is an EXPECT, not an ASSERT, so this line is reached even when it fails.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_NE(log.find("ERROR - Permission denied for accessing the directory " + locked + ".\n"),
            std::string::npos)
      << log;
}

TEST_F(DiskGraphTest, FiveGraphsOfADiskInTheirOrderOverTheGivenWindow) {
  for (const char* f : {"disk_merged.rrd", "disk_io_time.rrd", "disk_octets.rrd", "disk_ops.rrd",
                        "disk_time.rrd"}) {
    touch(std::string("disk-sda/") + f);
  }
  RecordingRenderer recorder;
  const auto entries = run_protocol(generator({"sda"}, context(recorder, "-6h")));
  const std::string img = images_ + "/disk-sda";
  EXPECT_EQ(entries,
            (std::vector<GraphEntry>{img + "_merged.png", img + "_io_time.png", img + "_octets.png",
                                     img + "_ops.png", img + "_time.png"}));
  ASSERT_EQ(recorder.calls.size(), 5u);
  for (size_t i = 0; i < recorder.calls.size(); ++i) {
    const auto& args = recorder.calls[i];
    // Makes begin() + 7 below a valid position. Argument 0 is the image path, and arguments 3 to 6
    // are the time window.
    ASSERT_GE(args.size(), 7u);
    EXPECT_EQ(GraphEntry(args.front()), entries[i]) << "drawn in listing order";
    EXPECT_EQ(std::vector<std::string>(args.begin() + 3, args.begin() + 7),
              (std::vector<std::string>{"--start", "-6h", "--end", "now"}))
        << args.front();
  }
}

TEST_F(DiskGraphTest, OnlyDrawnImagesAreListedAndEachMissingFileWarns) {
  // Of sda's five files only this one and the next are usable: disk_io_time.rrd is left out,
  // disk_merged.rrd is a folder and disk_time.rrd is a link to nothing. A dangling link counts as
  // missing here, though the device scan accepts one.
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
  // sda lacks three files, sda1 all five and sdb four. These 12 warnings and the 3 images make up
  // 5 graphs for each of 3 disks.
  EXPECT_EQ(warnings, 3u + 5u + 4u) << log;

  // The line feed is part of the search, or "sda" would also match the line for sda1.
  const size_t a = log.find("INFO - Generating graphs for sda\n");
  const size_t b = log.find("INFO - Generating graphs for sda1\n");
  const size_t c = log.find("INFO - Generating graphs for sdb\n");
  const size_t done = log.find("DiskGraphGenerator - INFO - Done\n");
  // Testing only done against npos is enough: npos is the largest size_t, so a missing a, b or c
  // would break the chain of comparisons.
  EXPECT_TRUE(a < b && b < c && c < done && done != std::string::npos) << log;
}

TEST_F(DiskGraphTest, ColonsAreEscapedInElementsButNotInMessages) {
  // Changed before touch and context, so that both use the new folder. The colon matters because
  // rrdtool separates the fields of a DEF with colons, and an unescaped one would end the file
  // name early.
  host_ = root_ + "/da:ta/" + system_host_name();
  touch("disk-sda/disk_io_time.rrd");
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  const auto entries = run_protocol(generator({"sda"}, context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(recorder.calls.size(), 1u);
  // Argument 18 is the definition that reads io_time, so an option added before it shifts this
  // index.
  EXPECT_EQ(recorder.calls[0][18], "DEF:io_time_ms=" + root_ + "/da\\:ta/" +
                                       host_.substr(host_.rfind('/') + 1) +
                                       "/disk-sda/disk_io_time.rrd:io_time:AVERAGE");
  // This file was not made, so its warning shows the path with the plain colon.
  EXPECT_NE(log.find("at " + host_ + "/disk-sda/disk_merged.rrd\n"), std::string::npos) << log;
}

TEST_F(DiskGraphTest, RealLibraryDrawsAllFiveGraphs) {
  using testing_support::create_rrd;
  const std::string dir = host_ + "/disk-sda/";
  // The real library looks up data sources by name, so each file needs the ones its graph reads,
  // as the definition in the test above takes io_time from disk_io_time.rrd.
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
