/*
 * Checks the file system, connection tracking, IPC and file handle graphs: the order of their
 * entries, how missing files are reported, and that real RRD files become PNG images. Each test
 * plants files under `host_` and passes a generator to `run_protocol`, most with a recording
 * renderer so that calls can be counted without drawing. A graph that cannot be drawn keeps its
 * place in the result as an empty entry. The file system generator reports missing files on
 * standard output, the other three through their log channel.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graph_data_fixture.h"
#include "graphs/generate_conntrack_graphs.h"
#include "graphs/generate_df_graphs.h"
#include "graphs/generate_fhcount_graphs.h"
#include "graphs/generate_ipc_graphs.h"
#include "graphs/section_run.h"
#include "recording_renderer.h"
#include "rrd_fixture.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::RecordingRenderer;

// This list and the two after it serve the test with the real library. The test of missing files
// spells out its own maps, because it also needs the state names and their order.
const std::vector<std::string> kConntrackFiles = {
    "conntrack/conntrack-max.rrd", "conntrack/conntrack.rrd", "conntrack/percent-used.rrd"};
const std::vector<std::string> kIpcFiles = {
    "ipc-shm/bytes-rss.rrd",   "ipc-shm/bytes-swapped.rrd", "ipc-shm/bytes-total.rrd",
    "ipc-shm/segments.rrd",    "ipc-msg/count-headers.rrd", "ipc-msg/count-queues.rrd",
    "ipc-msg/count-space.rrd", "ipc-sem/count-arrays.rrd",  "ipc-sem/count-total.rrd"};
const std::vector<std::string> kFhcountFiles = {"fhcount/file_handles-unused.rrd",
                                                "fhcount/file_handles-used.rrd"};

using KernelGraphTest = testing_support::GraphDataTest;

TEST_F(KernelGraphTest, DfDrawsAndListsBootBeforeRoot) {
  // Planted root first, so the expected order, boot first, cannot come from the order of creation.
  for (const char* fs : {"root", "boot"}) {
    touch(std::string("df-") + fs + "/df_complex-free.rrd");
    touch(std::string("df-") + fs + "/df_complex-used.rrd");
  }
  RecordingRenderer recorder;
  auto entries = run_protocol(DfGraphGenerator(context(recorder)));
  EXPECT_EQ(entries, (std::vector<GraphEntry>{images_ + "/df-boot_utilization.png",
                                              images_ + "/df-root_utilization.png"}));
  ASSERT_EQ(recorder.calls.size(), 2u);
  // The first argument of a recorded call is the image path. Checking it shows that the drawing
  // order, and not just the order of the entries, is boot before root.
  EXPECT_EQ(recorder.calls[0].front(), images_ + "/df-boot_utilization.png");
  EXPECT_EQ(recorder.calls[1].front(), images_ + "/df-root_utilization.png");
}

TEST_F(KernelGraphTest, MissingBootFileSystemIsPrintedOnStandardOutputNotLogged) {
  touch("df-root/df_complex-free.rrd");
  touch("df-root/df_complex-used.rrd");
  RecordingRenderer recorder;
  // Both streams are captured, since the test must show that the message is on one of them and
  // absent from the other.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto entries = run_protocol(DfGraphGenerator(context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "One or more RRD files are missing. {'free': '" + host_ +
                     "/df-boot/df_complex-free.rrd', 'used': '" + host_ +
                     "/df-boot/df_complex-used.rrd'}\n");
  // The missing boot graph keeps the first place, so the root graph stays second instead of moving
  // up.
  EXPECT_EQ(entries, (std::vector<GraphEntry>{std::nullopt, images_ + "/df-root_utilization.png"}));
  EXPECT_EQ(log.find("missing"), std::string::npos) << log;
  EXPECT_EQ(messages(log, "generate_df_graphs.DfGraphGenerator", "INFO"),
            std::vector<std::string>{"Done"});
}

// Graphs that draw from a map of files: one file short, the whole map is
// warned in table order and the entry is "no image".
TEST_F(KernelGraphTest, AMissingFileWarnsWithTheWholeMapAndKeepsTheEntry) {
  using Map = std::vector<std::pair<std::string, std::string>>;  // state, file under host_
  struct Case {
    const char* name;
    const char* logger;
    // A vector of pairs keeps the table order that the warning is compared in. A std::map would
    // sort the keys and put "conntrack" before "conntrack-max".
    Map map;
    std::string absent;  // "" leaves out every file
    bool folder;         // a folder stands where `absent` belongs
    // A plain function pointer is enough because the lambdas in the table capture nothing. Each
    // builds its own generator type and returns the common result type.
    std::vector<GraphEntry> (*run)(const GraphContext& context);
  };
  const std::vector<Case> cases = {
      {"conntrack folder missing",
       "generate_conntrack_graphs.ConntrackStateGraphGenerator",
       {{"conntrack-max", "conntrack/conntrack-max.rrd"},
        {"conntrack", "conntrack/conntrack.rrd"},
        {"percent-used", "conntrack/percent-used.rrd"}},
       "",
       false,
       [](const GraphContext& c) { return run_protocol(ConntrackStateGraphGenerator(c)); }},
      {"eight of nine IPC files",
       "generate_ipc_graphs.IPCGraphGenerator",
       {{"shm-bytes-rss", "ipc-shm/bytes-rss.rrd"},
        {"shm-bytes-swapped", "ipc-shm/bytes-swapped.rrd"},
        {"shm-bytes-total", "ipc-shm/bytes-total.rrd"},
        {"shm-segments", "ipc-shm/segments.rrd"},
        {"msg-count-headers", "ipc-msg/count-headers.rrd"},
        {"msg-count-queues", "ipc-msg/count-queues.rrd"},
        {"msg-count-space", "ipc-msg/count-space.rrd"},
        {"sem-count-arrays", "ipc-sem/count-arrays.rrd"},
        {"sem-count-total", "ipc-sem/count-total.rrd"}},
       "ipc-msg/count-space.rrd",
       false,
       [](const GraphContext& c) { return run_protocol(IPCGraphGenerator(c)); }},
      {"folder in place of the used handles",
       "generate_fhcount_graphs.FhcountGraphGenerator",
       {{"filehandle_unused", "fhcount/file_handles-unused.rrd"},
        {"filehandle_used", "fhcount/file_handles-used.rrd"}},
       "fhcount/file_handles-used.rrd",
       true,
       [](const GraphContext& c) { return run_protocol(FhcountGraphGenerator(c)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files from the row before would otherwise remain and could make a missing file look present.
    fs::remove_all(host_);
    fs::create_directories(host_);
    std::string map_text = "{";
    for (const auto& [state, file] : c.map) {
      // An empty `absent` touches nothing, so the conntrack row has no files at all, while the IPC
      // row gets eight of its nine.
      if (!c.absent.empty() && file != c.absent) touch(file);
      // The text is longer than the opening brace once a pair has been added, so the first pair
      // gets no separator: {'a': '/h/x', 'b': '/h/y'}.
      map_text += (map_text.size() > 1 ? ", '" : "'") + state + "': '" + host_ + "/" + file + "'";
    }
    map_text += "}";
    // The path exists but is a folder, so a check for mere existence would take it for the file
    // and miss the warning.
    if (c.folder) fs::create_directories(host_ + "/" + c.absent);

    RecordingRenderer recorder;
    testing::internal::CaptureStderr();
    auto entries = c.run(context(recorder));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(entries, std::vector<GraphEntry>{std::nullopt});
    EXPECT_TRUE(recorder.calls.empty());
    // The comparison is with a list of one: a single warning names the whole map, present files
    // included, instead of one warning per missing file.
    EXPECT_EQ(messages(log, c.logger, "WARNING"),
              std::vector<std::string>{"One or more RRD files are missing. " + map_text});
    EXPECT_EQ(messages(log, c.logger, "INFO"), std::vector<std::string>{"Done"});
  }
}

TEST_F(KernelGraphTest, RealLibraryDrawsEachKernelGraph) {
  std::vector<std::string> all = kConntrackFiles;
  all.insert(all.end(), kIpcFiles.begin(), kIpcFiles.end());
  all.insert(all.end(), kFhcountFiles.begin(), kFhcountFiles.end());
  for (const char* f : {"df-boot/df_complex-free.rrd", "df-boot/df_complex-used.rrd",
                        "df-root/df_complex-free.rrd", "df-root/df_complex-used.rrd"}) {
    all.push_back(f);
  }
  for (const auto& f : all) testing_support::create_rrd(host_ + "/" + f, {"value:GAUGE"});
  std::vector<GraphEntry> drawn;
  for (const auto& e : run_protocol(ConntrackStateGraphGenerator(context("-1h"))))
    drawn.push_back(e);
  for (const auto& e : run_protocol(DfGraphGenerator(context("-1h")))) drawn.push_back(e);
  for (const auto& e : run_protocol(IPCGraphGenerator(context("-1h")))) drawn.push_back(e);
  for (const auto& e : run_protocol(FhcountGraphGenerator(context("-1h")))) drawn.push_back(e);
  // One conntrack graph, two file system graphs, one for IPC and one for file handles make five.
  ASSERT_EQ(drawn.size(), 5u);
  for (const GraphEntry& e : drawn) {
    // An entry is optional, so the test must stop here before dereferencing an empty one.
    ASSERT_TRUE(e);
    EXPECT_TRUE(is_png(*e)) << *e;
  }
}

}  // namespace
}  // namespace kelmotra
