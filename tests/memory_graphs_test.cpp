/*
 * Runs the generators for memory state, free block and huge page graphs against a folder tree
 * built for one host. Most tests only touch the data files, so the generators find paths but the
 * drawing goes to a recorder, whose saved arguments are then compared. Where a graph must not be
 * drawn, the tests expect one empty entry, no recorder call and an exact message on stderr. The
 * last test swaps the recorder for the real library and files with a data source, and checks the
 * resulting images.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "graph_data_fixture.h"
#include "graphs/generate_buddyinfo_graphs.h"
#include "graphs/generate_hugepages_graphs.h"
#include "graphs/generate_memory_graphs.h"
#include "graphs/section_run.h"
#include "recording_renderer.h"
#include "rrd_fixture.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::RecordingRenderer;

const char* const kMemoryStates[] = {"used", "buffered", "cached", "free"};
const char* const kBlockSizes[] = {"4KB",   "8KB",   "16KB",   "32KB",   "64KB",  "128KB",
                                   "256KB", "512KB", "1024KB", "2048KB", "4096KB"};

class MemoryGraphTest : public testing_support::GraphDataTest {
 protected:
  // The folder is taken relative to the host's folder. Both files are needed, since a folder
  // lacking one makes the generator give up the graph.
  void add_huge_pages(const std::string& folder) {
    touch(folder + "/vmpage_number-free.rrd");
    touch(folder + "/vmpage_number-used.rrd");
  }
  // The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  static size_t count(const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  }
};

// Only the file for "free" is absent, yet the warning must name all four paths, in the order used,
// buffered, cached, free.
TEST_F(MemoryGraphTest, MissingMemoryFileWarnsWithTheWholeMap) {
  for (const char* s : {"used", "buffered", "cached"})
    touch(std::string("memory/memory-") + s + ".rrd");
  RecordingRenderer recorder;
  // Capture has to begin before the generator runs and be ended by GetCapturedStderr, as gtest
  // allows one stderr capture at a time.
  testing::internal::CaptureStderr();
  const auto entries = run_protocol(MemoryStateGraphGenerator(context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(entries, std::vector<GraphEntry>{std::nullopt});
  EXPECT_TRUE(recorder.calls.empty());
  const std::string d = host_ + "/memory/memory-";
  EXPECT_NE(log.find("generate_memory_graphs.MemoryStateGraphGenerator - WARNING - One or more "
                     "RRD files are missing. {'used': '" +
                     d + "used.rrd', 'buffered': '" + d + "buffered.rrd', 'cached': '" + d +
                     "cached.rrd', 'free': '" + d + "free.rrd'}\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("MemoryStateGraphGenerator - INFO - Done\n"), std::string::npos);
}

// Node1 has a full set and Node0 lacks one size. A generator that fell back on another zone would
// find every file and draw, so the empty entry and the Node0 path in the warning rule that out.
TEST_F(MemoryGraphTest, FreeBlocksOfOtherZonesAreNeverRead) {
  for (const char* s : kBlockSizes)
    touch(std::string("buddyinfo-Node1_Normal/freepages-") + s + ".rrd");
  for (const char* s : kBlockSizes) {
    // The std::string makes this a comparison of text; two const char* would compare addresses.
    if (std::string(s) != "2048KB")
      touch(std::string("buddyinfo-Node0_Normal/freepages-") + s + ".rrd");
  }
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  const auto entries = run_protocol(BuddyInfoStateGraphGenerator(context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(entries, std::vector<GraphEntry>{std::nullopt});
  EXPECT_TRUE(recorder.calls.empty());
  const std::string d = host_ + "/buddyinfo-Node0_Normal/freepages-";
  EXPECT_NE(log.find("One or more RRD files are missing. {'4KB': '" + d + "4KB.rrd', "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("'2048KB': '" + d + "2048KB.rrd', '4096KB': '" + d + "4096KB.rrd'}\n"),
            std::string::npos)
      << log;
}

// The expected name is the last two dash-separated parts of the folder, then the kind from the
// file name. "hugepages-a-b-c" gives "b-c", while "hugepages-2048Kb" has just two parts and so
// keeps its prefix.
TEST_F(MemoryGraphTest, HugePageSeriesNames) {
  struct Case {
    std::string path, name;
  };
  const Case cases[] = {
      {"/var/lib/collectd/h/hugepages-mm-2048Kb/vmpage_number-free.rrd", "mm-2048Kb-free"},
      {"/var/lib/collectd/h/hugepages-node0-2048Kb/vmpage_number-used.rrd", "node0-2048Kb-used"},
      {"/var/lib/collectd/h/hugepages-2048Kb/vmpage_number-free.rrd", "hugepages-2048Kb-free"},
      {"/var/lib/collectd/h/hugepages-/vmpage_number-used.rrd", "hugepages--used"},
      {"/d/web-01/hugepages-a-b-c/vmpage_number-free.rrd", "b-c-free"},
  };
  for (const Case& c : cases) EXPECT_EQ(huge_page_series_name(c.path), c.name) << c.path;
}

TEST_F(MemoryGraphTest, SixHugePageFoldersCycleTheTenColoursInListingOrder) {
  const std::vector<std::string> folders = {"hugepages-node0-1Kb", "hugepages-node1-2Kb",
                                            "hugepages-node2-3Kb", "hugepages-node3-4Kb",
                                            "hugepages-node4-5Kb", "hugepages-node5-6Kb"};
  for (const std::string& f : folders) add_huge_pages(f);
  // Neither a plain file nor another case matches; a link to a folder does.
  std::ofstream(host_ + "/hugepages-file") << "x";
  add_huge_pages("HugePages-x-1Kb");
  RecordingRenderer recorder;
  const auto entries = run_protocol(HugePageGraphGenerator(context(recorder)));
  ASSERT_EQ(recorder.calls.size(), 1u);
  const auto& args = recorder.calls[0];
  // 18 leading arguments, then 8 for each of 12 series (six folders, two kinds). A wrongly matched
  // folder would change the total, and stopping here keeps the indexes below in range.
  ASSERT_EQ(args.size(), 18u + 8u * 12u);

  const char* const cycle[] = {"#3366CC", "#29A329", "#FF9900", "#A878D1", "#B82E2E",
                               "#FFDB58", "#007BFF", "#00FF00", "#FF00FF", "#FF0000"};
  size_t k = 0;
  // The expected order comes from the directory listing, not from the vector above, because the
  // file system may return the folders in another order.
  for (const std::string& folder : keep(listing(host_), folders)) {
    const std::string node = folder.substr(std::string("hugepages-").size());
    for (const std::string kind : {"free", "used"}) {
      const std::string name = node + "-" + kind;
      // node0-1Kb-free is shown as Node0-1kb-free.
      const std::string legend = "N" + node.substr(1, node.size() - 3) + "kb-" + kind;
      // With 12 series and 10 colours, series 10 and 11 take the first two colours again.
      const std::string line = "LINE1:" + name + cycle[k % 10] + ":" + legend;
      EXPECT_EQ(args[19 + 8 * k], line) << "series " << k;
      EXPECT_EQ(args[18 + 8 * k], "DEF:" + name + "=" + host_ + "/" + folder + "/vmpage_number-" +
                                      kind + ".rrd:value:AVERAGE")
          << "series " << k;
      ++k;
    }
  }
  // Guards against the loop passing with too few folders kept from the listing.
  EXPECT_EQ(k, 12u);
}

TEST_F(MemoryGraphTest, HugePageLinkedFolderCounts) {
  // The real folder lies beside the host's folder, so the link is the only way the generator can
  // reach it.
  add_huge_pages("../elsewhere");
  fs::create_directory_symlink(root_ + "/data/elsewhere", host_ + "/hugepages-2048Kb");
  RecordingRenderer recorder;
  const auto entries = run_protocol(HugePageGraphGenerator(context(recorder)));
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0][19], "LINE1:hugepages-2048Kb-free#3366CC:Hugepages-2048kb-free");
}

// One folder is complete and the other lacks its "used" file. The complete one must not be drawn
// alone, and the failure is logged as a single error without a warning.
TEST_F(MemoryGraphTest, HugePageMissingFileAbandonsTheGraph) {
  add_huge_pages("hugepages-mm-2048Kb");
  touch("hugepages-mm-1048576Kb/vmpage_number-free.rrd");
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  const auto entries = run_protocol(HugePageGraphGenerator(context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(entries, std::vector<GraphEntry>{std::nullopt});
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_NE(log.find("generate_hugepages_graphs.HugePageGraphGenerator - ERROR - File not found: " +
                     host_ + "/hugepages-mm-1048576Kb/vmpage_number-used.rrd\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(count(log, " - ERROR - "), 1u) << log;
  EXPECT_EQ(count(log, "WARNING"), 0u) << log;
  EXPECT_NE(log.find("HugePageGraphGenerator - INFO - Done\n"), std::string::npos);
}

TEST_F(MemoryGraphTest, NoHugePageFolderWarnsWithAnEmptyList) {
  touch("hugepages/vmpage_number-free.rrd");  // no "-": no match
  std::ofstream(host_ + "/hugepages-plain") << "x";
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  const auto entries = run_protocol(HugePageGraphGenerator(context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(entries, std::vector<GraphEntry>{std::nullopt});
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_NE(log.find("WARNING - No valid RRD files found in folders: []\n"), std::string::npos)
      << log;
}

TEST_F(MemoryGraphTest, RealLibraryDrawsAllThreeGraphs) {
  using testing_support::create_rrd;
  for (const char* s : kMemoryStates) {
    create_rrd(host_ + "/memory/memory-" + s + ".rrd", {"value:GAUGE"});
  }
  for (const char* s : kBlockSizes) {
    create_rrd(host_ + "/buddyinfo-Node0_Normal/freepages-" + s + ".rrd", {"value:GAUGE"});
  }
  for (const char* f : {"vmpage_number-free.rrd", "vmpage_number-used.rrd"}) {
    create_rrd(host_ + "/hugepages-mm-2048Kb/" + f, {"value:GAUGE"});
  }
  // All three generators run while this list is built, before the first check. Each entry is
  // copied into the list, so it outlives the temporary vector it came from.
  for (const GraphEntry& e : {run_protocol(MemoryStateGraphGenerator(context("-1h")))[0],
                              run_protocol(BuddyInfoStateGraphGenerator(context("-1h")))[0],
                              run_protocol(HugePageGraphGenerator(context("-1h")))[0]}) {
    // Stops before the dereference below, which is undefined for an empty entry.
    ASSERT_TRUE(e);
    expect_png(*e);
  }
}

}  // namespace
}  // namespace kelmotra
