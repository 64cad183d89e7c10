#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graph_data_fixture.h"
#include "graphs/generate_processes_graphs.h"
#include "graphs/section_run.h"
#include "recording_renderer.h"
#include "report/markdown_writer.h"
#include "rrd_fixture.h"
#include "base/failure.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::RecordingRenderer;

constexpr const char* kLogger = "generate_processes_graphs.ProcessesGraphGenerator";
constexpr const char* kStates[] = {"ps_count", "ps_cputime", "ps_pagefaults", "ps_rss"};

class ProcessGraphTest : public testing_support::GraphDataTest {
 protected:
  void add_process(const std::string& name) {
    for (const char* s : kStates) touch("processes-" + name + "/" + s + ".rrd");
  }
  std::vector<GraphEntry> images_of(const std::string& process) const {
    std::vector<GraphEntry> out;
    for (const char* s : kStates) out.push_back(images_ + "/" + process + "_" + s + ".png");
    return out;
  }
  std::vector<std::string> head(const std::string& state, const std::string& label) const {
    return GraphDataTest::head("nginx_" + state + ".png", "Processes " + state + " nginx", label);
  }
};

TEST_F(ProcessGraphTest, NamesFollowTheListingOrderOfTheHostDataDirectory) {
  for (const char* folder :
       {"cpu-0", "processes", "processes-nginx", "load", "processes-php-fpm"}) {
    fs::create_directories(host_ + "/" + folder);
  }
  std::ofstream(host_ + "/processes-plainfile") << "x";  // a plain file is taken too
  fs::create_directories(host_ + "/processes-");         // gives the empty name
  // The operating system's own order, whatever it is; never sorted.
  std::vector<std::string> expected;
  for (const auto& entry : fs::directory_iterator(host_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("processes-", 0) == 0) expected.push_back(name.substr(10));
  }
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(ProcessesGraphGenerator::get_process_names(host_), expected);
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"", "nginx", "php-fpm", "plainfile"}));
}

TEST_F(ProcessGraphTest, FourEntriesPerProcessInListOrder) {
  for (const char* folder : {"cpu-0", "processes", "load"})
    fs::create_directories(host_ + "/" + folder);
  add_process("nginx");
  add_process("php-fpm");
  RecordingRenderer recorder;
  ProcessesGraphGenerator generator(context(recorder));
  ASSERT_EQ(generator.processes_list.size(), 2u);
  std::vector<GraphEntry> expected;
  for (const std::string& p : generator.processes_list) {
    for (const GraphEntry& e : images_of(p)) expected.push_back(e);
  }
  EXPECT_EQ(run_protocol(generator), expected);
  EXPECT_EQ(recorder.calls.size(), 8u);
}

TEST_F(ProcessGraphTest, AHostDataDirectoryThatCannotBeListedFailsNamingIt) {
  fs::remove_all(host_);
  try {
    ProcessesGraphGenerator generator(context());
    FAIL() << "construction must fail";
  } catch (const Failure& e) {
    EXPECT_NE(std::string(e.what()).find(host_), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
        << e.what();
  }
  std::ofstream(root_ + "/not-a-folder") << "x";
  EXPECT_THROW(ProcessesGraphGenerator::get_process_names(root_ + "/not-a-folder"), Failure);
}

TEST_F(ProcessGraphTest, ArgumentListsAreExact) {
  add_process("nginx");
  RecordingRenderer recorder;
  ProcessesGraphGenerator generator(context(recorder));
  run_protocol(generator);
  ASSERT_EQ(recorder.calls.size(), 4u);
  const std::string d = host_ + "/processes-nginx/";

  const std::string c = d + "ps_count.rrd";
  EXPECT_EQ(recorder.calls[0].size(), 37u);
  EXPECT_EQ(
      recorder.calls[0],
      joined(head("ps_count", "Number of processes"),
             {"DEF:procs_avg=" + c + ":processes:AVERAGE", "DEF:procs_min=" + c + ":processes:MIN",
              "DEF:procs_max=" + c + ":processes:MAX", "DEF:thrds_avg=" + c + ":threads:AVERAGE",
              "DEF:thrds_min=" + c + ":threads:MIN", "DEF:thrds_max=" + c + ":threads:MAX",
              "AREA:thrds_avg#B7B7F7", "AREA:procs_avg#F7B7B7", "LINE1:thrds_avg#0000FF:Threads  ",
              "GPRINT:thrds_min:MIN:%5.1lf Min,", "GPRINT:thrds_avg:AVERAGE:%5.1lf Avg,",
              "GPRINT:thrds_max:MAX:%5.1lf Max,", "GPRINT:thrds_avg:LAST:%5.1lf Last\\l",
              "LINE1:procs_avg#FF0000:Processes", "GPRINT:procs_min:MIN:%5.1lf Min,",
              "GPRINT:procs_avg:AVERAGE:%5.1lf Avg,", "GPRINT:procs_max:MAX:%5.1lf Max,",
              "GPRINT:procs_avg:LAST:%5.1lf Last\\l", "COMMENT:# 进程的实例数\\l"}));

  const std::string t = d + "ps_cputime.rrd";
  EXPECT_EQ(recorder.calls[1].size(), 44u);
  EXPECT_EQ(recorder.calls[1], joined(head("ps_cputime", "Jiffies"),
                                      {"DEF:user_avg_raw=" + t + ":user:AVERAGE",
                                       "DEF:user_min_raw=" + t + ":user:MIN",
                                       "DEF:user_max_raw=" + t + ":user:MAX",
                                       "DEF:syst_avg_raw=" + t + ":syst:AVERAGE",
                                       "DEF:syst_min_raw=" + t + ":syst:MIN",
                                       "DEF:syst_max_raw=" + t + ":syst:MAX",
                                       "CDEF:user_avg=user_avg_raw,1000000,/",
                                       "CDEF:user_min=user_min_raw,1000000,/",
                                       "CDEF:user_max=user_max_raw,1000000,/",
                                       "CDEF:syst_avg=syst_avg_raw,1000000,/",
                                       "CDEF:syst_min=syst_min_raw,1000000,/",
                                       "CDEF:syst_max=syst_max_raw,1000000,/",
                                       "CDEF:user_syst=syst_avg,UN,0,syst_avg,IF,user_avg,+",
                                       "AREA:user_syst#B7B7F7",
                                       "AREA:syst_avg#F7B7B7",
                                       "LINE1:user_syst#0000FF:User  ",
                                       "GPRINT:user_min:MIN:%5.1lf%s Min,",
                                       "GPRINT:user_avg:AVERAGE:%5.1lf%s Avg,",
                                       "GPRINT:user_max:MAX:%5.1lf%s Max,",
                                       "GPRINT:user_avg:LAST:%5.1lf%s Last\\l",
                                       "LINE1:syst_avg#FF0000:System",
                                       "GPRINT:syst_min:MIN:%5.1lf%s Min,",
                                       "GPRINT:syst_avg:AVERAGE:%5.1lf%s Avg,",
                                       "GPRINT:syst_max:MAX:%5.1lf%s Max,",
                                       "GPRINT:syst_avg:LAST:%5.1lf%s Last\\l",
                                       "COMMENT:# 进程的 CPU 使用时间 \\l"}));

  const std::string f = d + "ps_pagefaults.rrd";
  EXPECT_EQ(recorder.calls[2].size(), 38u);
  EXPECT_EQ(recorder.calls[2], joined(head("ps_pagefaults", "Pagefaults/s"),
                                      {"DEF:minor_avg=" + f + ":minflt:AVERAGE",
                                       "DEF:minor_min=" + f + ":minflt:MIN",
                                       "DEF:minor_max=" + f + ":minflt:MAX",
                                       "DEF:major_avg=" + f + ":majflt:AVERAGE",
                                       "DEF:major_min=" + f + ":majflt:MIN",
                                       "DEF:major_max=" + f + ":majflt:MAX",
                                       "CDEF:minor_major=major_avg,UN,0,major_avg,IF,minor_avg,+",
                                       "AREA:minor_major#B7B7F7",
                                       "AREA:major_avg#F7B7B7",
                                       "LINE1:minor_major#0000FF:Minor",
                                       "GPRINT:minor_min:MIN:%5.1lf%s Min,",
                                       "GPRINT:minor_avg:AVERAGE:%5.1lf%s Avg,",
                                       "GPRINT:minor_max:MAX:%5.1lf%s Max,",
                                       "GPRINT:minor_avg:LAST:%5.1lf%s Last\\l",
                                       "LINE1:major_avg#FF0000:Major",
                                       "GPRINT:major_min:MIN:%5.1lf%s Min,",
                                       "GPRINT:major_avg:AVERAGE:%5.1lf%s Avg,",
                                       "GPRINT:major_max:MAX:%5.1lf%s Max,",
                                       "GPRINT:major_avg:LAST:%5.1lf%s Last\\l",
                                       "COMMENT:# 进程的页面错误次数 \\l"}));

  const std::string r = d + "ps_rss.rrd";
  EXPECT_EQ(recorder.calls[3].size(), 28u);
  EXPECT_EQ(recorder.calls[3],
            joined(head("ps_rss", "Bytes"),
                   {"DEF:avg=" + r + ":value:AVERAGE", "DEF:min=" + r + ":value:MIN",
                    "DEF:max=" + r + ":value:MAX", "AREA:avg#B7B7F7", "LINE1:avg#0000FF:RSS",
                    "GPRINT:min:MIN:%5.1lf%s Min,", "GPRINT:avg:AVERAGE:%5.1lf%s Avg,",
                    "GPRINT:max:MAX:%5.1lf%s Max,", "GPRINT:avg:LAST:%5.1lf%s Last\\l",
                    "COMMENT:# 进程实际占用的物理内存量 \\l"}));
}

TEST_F(ProcessGraphTest, AFolderWithOnlyTheResidentMemoryFileDrawsOnlyThatGraph) {
  touch("processes-nginx/ps_rss.rrd");
  fs::create_directories(host_ + "/processes-nginx/ps_cputime.rrd");  // a folder is no file
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  auto entries = run_protocol(ProcessesGraphGenerator(context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(entries, (std::vector<GraphEntry>{std::nullopt, std::nullopt, std::nullopt,
                                              images_ + "/nginx_ps_rss.png"}));
  const std::string d = host_ + "/processes-nginx/";
  EXPECT_EQ(messages(log, kLogger, "WARNING"),
            (std::vector<std::string>{
                "RRD file not found for state ps_count at " + d + "ps_count.rrd",
                "RRD file not found for state ps_cputime at " + d + "ps_cputime.rrd",
                "RRD file not found for state ps_pagefaults at " + d + "ps_pagefaults.rrd"}));
  EXPECT_EQ(messages(log, kLogger, "INFO"), std::vector<std::string>{"Done"});
}

TEST_F(ProcessGraphTest, NoProcessFoldersGiveNoEntriesAndOnlyDone) {
  fs::create_directories(host_ + "/processes");
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  auto entries = run_protocol(ProcessesGraphGenerator(context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(messages(log, kLogger, "INFO"), std::vector<std::string>{"Done"});
  EXPECT_TRUE(messages(log, kLogger, "WARNING").empty());
}

// Names from the host reach file names and graph elements as they are (only ':'
// inside an element is escaped) and the report's image lines percent-encoded.
TEST_F(ProcessGraphTest, UnusualProcessNamesKeepWorkingPathsAndImageLines) {
  struct Case {
    std::string name;
    std::string element_dir;  // the folder as written inside a graph element
    std::string html_src;     // the image's src in the rendered report
  };
  const std::vector<Case> cases = {
      {"", "processes-", "/_ps_rss.png"},
      {"my app", "processes-my app", "/my%20app_ps_rss.png"},
      {"kworker(x)", "processes-kworker(x)", "/kworker%28x%29_ps_rss.png"},
      {"php:fpm", "processes-php\\:fpm", "/php%3Afpm_ps_rss.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("process '" + c.name + "'");
    fs::remove_all(host_);
    add_process(c.name);
    RecordingRenderer recorder;
    ProcessesGraphGenerator generator(context(recorder));
    ASSERT_EQ(generator.processes_list, std::vector<std::string>{c.name});
    auto entries = run_protocol(generator);
    EXPECT_EQ(entries, images_of(c.name));
    ASSERT_EQ(recorder.calls.size(), 4u);
    const auto& rss = recorder.calls[3];
    EXPECT_EQ(rss[2], "Processes ps_rss " + c.name);
    EXPECT_EQ(rss[18], "DEF:avg=" + host_ + "/" + c.element_dir + "/ps_rss.rrd:value:AVERAGE");

    MarkdownWriter writer(root_ + "/REPORT.md");
    writer.write_image(*entries[3]);
    const std::string html = MarkdownWriter::render_html(writer.content());
    EXPECT_NE(html.find("<img src=\"" + images_ + c.html_src + "\""), std::string::npos) << html;
  }
}

TEST_F(ProcessGraphTest, RealLibraryDrawsTheFourGraphsOfAProcessWithABlankAndAColon) {
  const std::string d = host_ + "/processes-web app:1/";
  testing_support::create_rrd(d + "ps_count.rrd", {"processes:GAUGE", "threads:GAUGE"});
  testing_support::create_rrd(d + "ps_cputime.rrd", {"user:DERIVE", "syst:DERIVE"});
  testing_support::create_rrd(d + "ps_pagefaults.rrd", {"minflt:DERIVE", "majflt:DERIVE"});
  testing_support::create_rrd(d + "ps_rss.rrd", {"value:GAUGE"});
  auto entries = run_protocol(ProcessesGraphGenerator(context("-1h")));
  ASSERT_EQ(entries.size(), 4u);
  for (const GraphEntry& e : entries) {
    ASSERT_TRUE(e);
    EXPECT_TRUE(is_png(*e)) << *e;
  }
}

}  // namespace
}  // namespace kelmotra
