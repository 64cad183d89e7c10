/*
 * Runs the SMART graph generator over folders of placeholder RRD files and checks which images it
 * returns, in which order, and with which arguments it calls the renderer. Tests lay out smart-*
 * folders under the fixture's host folder, run the generator through run_protocol with a
 * RecordingRenderer, and compare the recorded argument lists with ones built from head() and
 * row(). Where the log matters, stderr is captured around the run and searched for warnings. The
 * last test swaps the recorder for the real library, so its RRD files need real contents.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "graph_data_fixture.h"
#include "graphs/generate_smart_graphs.h"
#include "graphs/section_run.h"
#include "recording_renderer.h"
#include "rrd_fixture.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::RecordingRenderer;

// One of these files is enough for the attribute image: smart-smart-sdb below holds just the
// power-on-hours file and still gets sdb_smart_attribute.png.
const char* const kAttributeFiles[] = {
    "smart_attribute-available-reserved-space.rrd", "smart_attribute-power-on-hours.rrd",
    "smart_attribute-reallocated-sector-count.rrd", "smart_attribute-temperature-celsius-2.rrd",
    "smart_attribute-total-lbas-read.rrd",          "smart_attribute-total-lbas-written.rrd"};
// These feed the second image, {disk}_smart.png. It is decided apart from the attribute image, so
// a disk can have either one without the other.
const char* const kSataFiles[] = {"smart_badsectors.rrd", "smart_powercycles.rrd",
                                  "smart_poweron.rrd", "smart_temperature.rrd"};

class SmartGraphTest : public testing_support::GraphDataTest {
 protected:
  // Fills a folder, given relative to the host folder, so that a SATA disk yields both of its
  // images with no warning.
  void add_full_sata(const std::string& folder) {
    for (const char* f : kAttributeFiles) touch(folder + "/" + f);
    for (const char* f : kSataFiles) touch(folder + "/" + f);
  }
  // The head of a SMART graph's argument list, through the first "COMMENT:\n".
  std::vector<std::string> head(const std::string& image, const std::string& title) const {
    // The class name is needed: this two-argument head() hides the base one, so an unqualified
    // call with three arguments would not compile.
    return GraphDataTest::head(image, title, "Smart");
  }
  // The seven elements of one row.
  static std::vector<std::string> row(const std::string& var, const std::string& file,
                                      const std::string& source, const std::string& colour,
                                      const std::string& legend, const std::string& description) {
    // The order matters because whole argument lists are compared. The colour carries its own "#",
    // giving for example "LINE2:smart_poweron#A878D1:Smart_poweron". The comment ends in a
    // backslash and the letter n, not a real line feed, which is how RRDtool is told to end the
    // line.
    return {"DEF:" + var + "=" + file + ":" + source + ":AVERAGE",
            "LINE2:" + var + colour + ":" + legend,
            "GPRINT:" + var + ":AVERAGE:%1.2lf Avg,",
            "GPRINT:" + var + ":MIN:%1.2lf Min,",
            "GPRINT:" + var + ":MAX:%1.2lf Max,",
            "GPRINT:" + var + ":LAST:%1.2lf Last",
            "COMMENT:" + description + "\\n"};
  }
  static void append(std::vector<std::string>& a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
  }
};

TEST_F(SmartGraphTest, NvmeDiskReadsOnlyNvmeNamesAndDrawsTheRowsPresent) {
  // As collectd writes it: no nvme_badsectors.rrd; a SATA-named temperature file
  // beside it is not the NVMe temperature file.
  touch("smart-nvme0n1/nvme_power_cycles.rrd");
  // The NVMe file has another name than the row it feeds: nvme_power_on_hours.rrd is drawn under
  // the variable smart_poweron.
  touch("smart-nvme0n1/nvme_power_on_hours.rrd");
  touch("smart-nvme0n1/smart_temperature.rrd");
  touch("smart-nvme0n1/smart_badsectors.rrd");
  RecordingRenderer recorder;
  // Capture has to start before the run, and GetCapturedStderr both ends it and returns the text.
  testing::internal::CaptureStderr();
  const auto entries = run_protocol(SmartGraphGenerator(context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();
  // A single image is expected, as the folder has no attribute files. That lack is reported as a
  // warning and does not stop the overall graph.
  EXPECT_EQ(entries, std::vector<GraphEntry>{images_ + "/nvme0n1_smart.png"});
  EXPECT_NE(
      log.find("SmartGraphGenerator - WARNING - Some smart attribute RRD files are missing.\n"),
      std::string::npos)
      << log;
  // ASSERT rather than EXPECT, since calls[0] is read below and would be out of range if nothing
  // was drawn.
  ASSERT_EQ(recorder.calls.size(), 1u);
  const std::string d = host_ + "/smart-nvme0n1/";
  auto expected = head("nvme0n1_smart.png", " nvme0n1 smart 监控磁盘健康总体情况");
  // Two rows follow the head, power cycles before power-on hours. Comparing the full list also
  // proves that the two SATA-named files added no row.
  append(expected,
         row("smart_powercycles", d + "nvme_power_cycles.rrd", "value", "#FF9900",
             "Smart_powercycles", "# 记录硬盘的开/关次数。频繁的电源循环可能会影响硬盘的寿命"));
  append(expected, row("smart_poweron", d + "nvme_power_on_hours.rrd", "value", "#A878D1",
                       "Smart_poweron", "# 追踪硬盘开机的累计时长"));
  EXPECT_EQ(recorder.calls[0], expected);
}

TEST_F(SmartGraphTest, FoldersAreChosenByKindAndNameInListingOrder) {
  add_full_sata("smart-sda");
  // The next three folders are complete, so only their names can rule them out: vda is not an
  // accepted kind, SDA is in capitals, and "smart-" has no disk name at all.
  add_full_sata("smart-vda");
  add_full_sata("smart-SDA");
  add_full_sata("smart-");
  touch("smart-nvme0n1/nvme_temperature.rrd");
  // The doubled prefix is dropped entirely, so the image is named sdb and not smart-sdb.
  touch("smart-smart-sdb/smart_attribute-power-on-hours.rrd");
  std::ofstream(host_ + "/smart-sdz") << "a plain file";
  // Placed beside the host folder so that the link smart-hdc can lead to it. A link to a folder is
  // followed, while the plain file smart-sdz and the dangling link smart-sdd are passed over.
  add_full_sata("../elsewhere");
  fs::create_directory_symlink(root_ + "/data/elsewhere", host_ + "/smart-hdc");
  fs::create_directory_symlink(root_ + "/data/gone", host_ + "/smart-sdd");

  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  const auto entries = run_protocol(SmartGraphGenerator(context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();

  std::vector<GraphEntry> expected;
  // The expected order is taken from the directory listing itself, because a file system promises
  // none. Within one disk the attribute image comes before the overall one, making six images in
  // all.
  for (const std::string& folder :
       keep(listing(host_), {"smart-sda", "smart-nvme0n1", "smart-smart-sdb", "smart-hdc"})) {
    if (folder == "smart-sda") {
      expected.push_back(images_ + "/sda_smart_attribute.png");
      expected.push_back(images_ + "/sda_smart.png");
    } else if (folder == "smart-nvme0n1") {
      expected.push_back(images_ + "/nvme0n1_smart.png");
    } else if (folder == "smart-smart-sdb") {
      expected.push_back(images_ + "/sdb_smart_attribute.png");
    } else {
      expected.push_back(images_ + "/hdc_smart_attribute.png");
      expected.push_back(images_ + "/hdc_smart.png");
    }
  }
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(recorder.calls.size(), expected.size());
  // nvme0n1 lacks attributes, sdb lacks overall files; skipped folders say nothing.
  EXPECT_NE(log.find("WARNING - Some smart attribute RRD files are missing.\n"), std::string::npos);
  EXPECT_NE(log.find("WARNING - Some smart other RRD files are missing.\n"), std::string::npos);
  size_t warnings = 0;
  // Searching on from at + 1 steps past the match just counted; starting at the same position
  // again would loop for ever.
  for (size_t at = log.find("WARNING"); at != std::string::npos; at = log.find("WARNING", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 2u) << log;
  EXPECT_NE(log.find("SmartGraphGenerator - INFO - Done\n"), std::string::npos);
}

TEST_F(SmartGraphTest, AnyExistingEntryCountsButADanglingLinkDoesNot) {
  // Existence is the whole test for a file, so even a folder of that name counts. The link beside
  // it is resolved first and leads nowhere, so it adds no row.
  fs::create_directories(host_ + "/smart-hda/smart_temperature.rrd");  // a folder exists
  fs::create_symlink(host_ + "/gone", host_ + "/smart-hda/smart_badsectors.rrd");
  RecordingRenderer recorder;
  const auto entries = run_protocol(SmartGraphGenerator(context(recorder)));
  EXPECT_EQ(entries, std::vector<GraphEntry>{images_ + "/hda_smart.png"});
  ASSERT_EQ(recorder.calls.size(), 1u);
  // The head takes 18 arguments and one row takes 7, so index 18 is the DEF of the only row drawn.
  ASSERT_EQ(recorder.calls[0].size(), 18u + 7u);
  EXPECT_EQ(recorder.calls[0][18],
            "DEF:smart_temperature=" + host_ + "/smart-hda/smart_temperature.rrd:value:AVERAGE");
}

TEST_F(SmartGraphTest, MissingHostDataDirectoryGivesAnEmptyList) {
  // A host without data is not an error: the run ends normally, with no image and no warning.
  fs::remove_all(host_);
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  const auto entries = run_protocol(SmartGraphGenerator(context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(entries.empty());
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO - Done"), std::string::npos);
}

TEST_F(SmartGraphTest, RealLibraryDrawsBothGraphs) {
  for (const char* f : kAttributeFiles) {
    // The data source names must match those in the DEF arguments, since RRDtool refuses a DEF
    // whose source the file lacks: "current" for attributes, "value" for the overall files.
    testing_support::create_rrd(host_ + "/smart-sda/" + f, {"current:GAUGE"});
  }
  for (const char* f : kSataFiles) {
    testing_support::create_rrd(host_ + "/smart-sda/" + f, {"value:GAUGE"});
  }
  const auto entries = run_protocol(SmartGraphGenerator(context("-1h")));
  ASSERT_EQ(entries.size(), 2u);
  for (const GraphEntry& e : entries) expect_png(*e);
}

}  // namespace
}  // namespace kelmotra
