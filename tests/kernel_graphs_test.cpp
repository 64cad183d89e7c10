#include <gtest/gtest.h>

#include <array>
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

const std::vector<std::string> kConntrackFiles = {
    "conntrack/conntrack-max.rrd", "conntrack/conntrack.rrd", "conntrack/percent-used.rrd"};
const std::vector<std::string> kIpcFiles = {
    "ipc-shm/bytes-rss.rrd",   "ipc-shm/bytes-swapped.rrd", "ipc-shm/bytes-total.rrd",
    "ipc-shm/segments.rrd",    "ipc-msg/count-headers.rrd", "ipc-msg/count-queues.rrd",
    "ipc-msg/count-space.rrd", "ipc-sem/count-arrays.rrd",  "ipc-sem/count-total.rrd"};
const std::vector<std::string> kFhcountFiles = {"fhcount/file_handles-unused.rrd",
                                                "fhcount/file_handles-used.rrd"};

using KernelGraphTest = testing_support::GraphDataTest;

TEST_F(KernelGraphTest, ConntrackArgumentsAreExact) {
  for (const auto& f : kConntrackFiles) touch(f);
  RecordingRenderer recorder;
  auto entries = run_protocol(ConntrackStateGraphGenerator(context(recorder)));
  EXPECT_EQ(entries, std::vector<GraphEntry>{images_ + "/conntrack.png"});
  ASSERT_EQ(recorder.calls.size(), 1u);
  const std::string d = host_ + "/conntrack/";
  std::vector<std::string> rows;
  for (auto [state, colour, legend, description] :
       {std::array<std::string, 4>{"conntrack-max", "#FF0000", "Conntrack-max",
                                   "# 连接跟踪表的最大容量"},
        std::array<std::string, 4>{"conntrack", "#0000FF", "Conntrack", "# 当前活动的连接数量"},
        std::array<std::string, 4>{"percent-used", "#00E000", "Percent-used",
                                   "# 连接跟踪表的使用率"}}) {
    const std::string f = d + state + ".rrd";
    rows.insert(
        rows.end(),
        {"DEF:" + state + "avg=" + f + ":value:AVERAGE", "DEF:" + state + "min=" + f + ":value:MIN",
         "DEF:" + state + "max=" + f + ":value:MAX",
         "LINE1:" + state + "avg" + colour + ":" + legend,
         "GPRINT:" + state + "min:MIN:%4.0lf Min,", "GPRINT:" + state + "avg:AVERAGE:%4.0lf Avg,",
         "GPRINT:" + state + "max:MAX:%4.0lf Max,", "GPRINT:" + state + "avg:LAST:%4.0lf Last,",
         "COMMENT:" + description + "\\n"});
  }
  EXPECT_EQ(recorder.calls[0], joined(head("conntrack.png", "系统连接跟踪信息", "Entries"), rows));
  EXPECT_EQ(recorder.calls[0][18], "DEF:conntrack-maxavg=" + d + "conntrack-max.rrd:value:AVERAGE");
}

TEST_F(KernelGraphTest, DfArgumentsAreExactBootBeforeRoot) {
  for (const char* fs : {"boot", "root"}) {
    touch(std::string("df-") + fs + "/df_complex-free.rrd");
    touch(std::string("df-") + fs + "/df_complex-used.rrd");
  }
  RecordingRenderer recorder;
  auto entries = run_protocol(DfGraphGenerator(context(recorder)));
  EXPECT_EQ(entries, (std::vector<GraphEntry>{images_ + "/df-boot_utilization.png",
                                              images_ + "/df-root_utilization.png"}));
  ASSERT_EQ(recorder.calls.size(), 2u);
  const std::string fr = host_ + "/df-root/df_complex-free.rrd";
  const std::string us = host_ + "/df-root/df_complex-used.rrd";
  std::vector<std::string> elements = {"DEF:free_avg=" + fr + ":value:AVERAGE",
                                       "DEF:free_min=" + fr + ":value:MIN",
                                       "DEF:free_max=" + fr + ":value:MAX",
                                       "DEF:used_avg=" + us + ":value:AVERAGE",
                                       "DEF:used_min=" + us + ":value:MIN",
                                       "DEF:used_max=" + us + ":value:MAX",
                                       "CDEF:total=free_avg,used_avg,+",
                                       "CDEF:free_pct=100,free_avg,*,total,/",
                                       "CDEF:used_pct=100,used_avg,*,total,/",
                                       "CDEF:free_acc=free_pct,used_pct,+",
                                       "CDEF:used_acc=used_pct",
                                       "AREA:free_acc#B7EFB7",
                                       "AREA:used_acc#F7B7B7",
                                       "LINE1:free_acc#00E000:Free",
                                       "GPRINT:free_min:MIN:%5.1lf%sB Min,",
                                       "GPRINT:free_avg:AVERAGE:%5.1lf%sB Avg,",
                                       "GPRINT:free_max:MAX:%5.1lf%sB Max,",
                                       "GPRINT:free_avg:LAST:%5.1lf%sB Last",
                                       "COMMENT:# 未被使用的空间量\\n",
                                       "LINE1:used_acc#FF0000:Used",
                                       "GPRINT:used_min:MIN:%5.1lf%sB Min,",
                                       "GPRINT:used_avg:AVERAGE:%5.1lf%sB Avg,",
                                       "GPRINT:used_max:MAX:%5.1lf%sB Max,",
                                       "GPRINT:used_avg:LAST:%5.1lf%sB Last",
                                       "COMMENT:# 已经被使用的空间量\\n"};
  EXPECT_EQ(
      recorder.calls[1],
      joined(head("df-root_utilization.png", "文件系统(df-root)使用信息", "Percent"), elements));
  // The boot graph differs only in its folder: image, title and file paths.
  std::vector<std::string> boot = recorder.calls[1];
  boot[0] = images_ + "/df-boot_utilization.png";
  boot[2] = "文件系统(df-boot)使用信息";
  for (size_t i = 18; i < 24; ++i) {
    boot[i].replace(boot[i].find("/df-root/"), 9, "/df-boot/");
  }
  EXPECT_EQ(recorder.calls[0], boot);
  EXPECT_EQ(recorder.calls[0][18],
            "DEF:free_avg=" + host_ + "/df-boot/df_complex-free.rrd:value:AVERAGE");
}

TEST_F(KernelGraphTest, MissingBootFileSystemIsPrintedOnStandardOutputNotLogged) {
  touch("df-root/df_complex-free.rrd");
  touch("df-root/df_complex-used.rrd");
  RecordingRenderer recorder;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto entries = run_protocol(DfGraphGenerator(context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "One or more RRD files are missing. {'free': '" + host_ +
                     "/df-boot/df_complex-free.rrd', 'used': '" + host_ +
                     "/df-boot/df_complex-used.rrd'}\n");
  EXPECT_EQ(entries, (std::vector<GraphEntry>{std::nullopt, images_ + "/df-root_utilization.png"}));
  EXPECT_EQ(log.find("missing"), std::string::npos) << log;
  EXPECT_EQ(messages(log, "generate_df_graphs.DfGraphGenerator", "INFO"),
            std::vector<std::string>{"Done"});
}

TEST_F(KernelGraphTest, IpcArgumentsAreExact) {
  for (const auto& f : kIpcFiles) touch(f);
  RecordingRenderer recorder;
  auto entries = run_protocol(IPCGraphGenerator(context(recorder)));
  EXPECT_EQ(entries, std::vector<GraphEntry>{images_ + "/IPC.png"});
  ASSERT_EQ(recorder.calls.size(), 1u);
  const auto& args = recorder.calls[0];
  ASSERT_EQ(args.size(), 18u + 9 * 8);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 18),
            head("IPC.png", "IPC 使用情况", "IPC"));
  struct Row {
    std::string state, file, colour, legend, description;
  };
  // clang-format off
  const std::vector<Row> rows = {
      {"shm-bytes-rss", "ipc-shm/bytes-rss.rrd", "#3366CC", "Shm-bytes-rss", "# 共享内存实际使用量"},
      {"shm-bytes-swapped", "ipc-shm/bytes-swapped.rrd", "#29A329", "Shm-bytes-swapped", "# 共享内存段中被交换到磁盘的字节数"},
      {"shm-bytes-total", "ipc-shm/bytes-total.rrd", "#FF9900", "Shm-bytes-total", "# 共享内存段的总字节数"},
      {"shm-segments", "ipc-shm/segments.rrd", "#A878D1", "Shm-segments", "# 记录系统中共享内存段的数量"},
      {"msg-count-headers", "ipc-msg/count-headers.rrd", "#B82E2E", "Msg-count-headers", "# 消息队列中头部数量"},
      {"msg-count-queues", "ipc-msg/count-queues.rrd", "#FFDB58", "Msg-count-queues", "# 系统中消息队列数量"},
      {"msg-count-space", "ipc-msg/count-space.rrd", "#0000FF", "Msg-count-space", "# 消息队列中的空间数量"},
      {"sem-count-arrays", "ipc-sem/count-arrays.rrd", "#00A0FF", "Sem-count-arrays", "# 信号量数组数量"},
      {"sem-count-total", "ipc-sem/count-total.rrd", "#FF0000", "Sem-count-total", "# 信号量总数"},
  };
  // clang-format on
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    std::vector<std::string> expected = {
        "DEF:" + r.state + "=" + host_ + "/" + r.file + ":value:AVERAGE",
        "LINE1:" + r.state + r.colour + ":" + r.legend,
        "AREA:" + r.state + r.colour + "80",
        "GPRINT:" + r.state + ":MIN:%1.2lf Min,",
        "GPRINT:" + r.state + ":AVERAGE:%1.2lf Avg,",
        "GPRINT:" + r.state + ":MAX:%1.2lf Max,",
        "GPRINT:" + r.state + ":LAST:%1.2lf Last",
        "COMMENT:" + r.description + "\\n"};
    auto from = args.begin() + 18 + static_cast<long>(i * 8);
    EXPECT_EQ(std::vector<std::string>(from, from + 8), expected) << r.state;
  }
}

TEST_F(KernelGraphTest, FhcountArgumentsAreExactWithAverageFirst) {
  for (const auto& f : kFhcountFiles) touch(f);
  RecordingRenderer recorder;
  auto entries = run_protocol(FhcountGraphGenerator(context(recorder)));
  EXPECT_EQ(entries, std::vector<GraphEntry>{images_ + "/FileHandleCount.png"});
  ASSERT_EQ(recorder.calls.size(), 1u);
  const std::string un = host_ + "/fhcount/file_handles-unused.rrd";
  const std::string us = host_ + "/fhcount/file_handles-used.rrd";
  std::vector<std::string> elements = {"DEF:filehandle_unused=" + un + ":value:AVERAGE",
                                       "LINE1:filehandle_unused#FF9900:Filehandle_unused",
                                       "AREA:filehandle_unused#FF990080",
                                       "GPRINT:filehandle_unused:AVERAGE:%1.2lf Avg,",
                                       "GPRINT:filehandle_unused:MIN:%1.2lf Min,",
                                       "GPRINT:filehandle_unused:MAX:%1.2lf Max,",
                                       "GPRINT:filehandle_unused:LAST:%1.2lf Last",
                                       "COMMENT:# 系统中未使用的文件句柄数量\\n",
                                       "DEF:filehandle_used=" + us + ":value:AVERAGE",
                                       "LINE1:filehandle_used#29A329:Filehandle_used",
                                       "AREA:filehandle_used#29A32980",
                                       "GPRINT:filehandle_used:AVERAGE:%1.2lf Avg,",
                                       "GPRINT:filehandle_used:MIN:%1.2lf Min,",
                                       "GPRINT:filehandle_used:MAX:%1.2lf Max,",
                                       "GPRINT:filehandle_used:LAST:%1.2lf Last",
                                       "COMMENT:# 系统中正在使用的文件句柄数量\\n"};
  EXPECT_EQ(recorder.calls[0],
            joined(head("FileHandleCount.png", "文件句柄使用情况", "File Handle Count"), elements));
}

// Graphs that draw from a map of files: one file short, the whole map is
// warned in table order and the entry is "no image".
TEST_F(KernelGraphTest, AMissingFileWarnsWithTheWholeMapAndKeepsTheEntry) {
  using Map = std::vector<std::pair<std::string, std::string>>;  // state, file under host_
  struct Case {
    const char* name;
    const char* logger;
    Map map;
    std::string absent;  // "" leaves out every file
    bool folder;         // a folder stands where `absent` belongs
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
    fs::remove_all(host_);
    fs::create_directories(host_);
    std::string map_text = "{";
    for (const auto& [state, file] : c.map) {
      if (!c.absent.empty() && file != c.absent) touch(file);
      map_text += (map_text.size() > 1 ? ", '" : "'") + state + "': '" + host_ + "/" + file + "'";
    }
    map_text += "}";
    if (c.folder) fs::create_directories(host_ + "/" + c.absent);

    RecordingRenderer recorder;
    testing::internal::CaptureStderr();
    auto entries = c.run(context(recorder));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(entries, std::vector<GraphEntry>{std::nullopt});
    EXPECT_TRUE(recorder.calls.empty());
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
  for (const auto& e : run_protocol(FhcountGraphGenerator(context("-1h"))))
    drawn.push_back(e);
  ASSERT_EQ(drawn.size(), 5u);
  for (const GraphEntry& e : drawn) {
    ASSERT_TRUE(e);
    EXPECT_TRUE(is_png(*e)) << *e;
  }
}

}  // namespace
}  // namespace kelmotra
