/*
 * Checks how a host's data directory turns into process graphs: which entries count as processes,
 * in what order and under what names their images come, and what is logged when data files are
 * absent. A test prepares host_ before it builds the generator, since the constructor already
 * lists that directory. run_protocol then yields one entry per process and state, either an image
 * path or nullopt, while a RecordingRenderer keeps the argument lists instead of drawing. The last
 * test uses create_rrd and looks at the resulting PNG files themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/failure.h"
#include "graph_data_fixture.h"
#include "graphs/generate_processes_graphs.h"
#include "graphs/section_run.h"
#include "recording_renderer.h"
#include "report/markdown_writer.h"
#include "report/report_outputs.h"
#include "rrd_fixture.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::RecordingRenderer;

constexpr const char* kLogger = "generate_processes_graphs.ProcessesGraphGenerator";
// The order matters: images_of() builds its expected list from it, and a later test takes the
// fourth recorded call for ps_rss.
constexpr const char* kStates[] = {"ps_count", "ps_cputime", "ps_pagefaults", "ps_rss"};

class ProcessGraphTest : public testing_support::GraphDataTest {
 protected:
  // Gives a process its four data files, so that no graph is skipped; an empty name makes the
  // folder "processes-".
  void add_process(const std::string& name) {
    for (const char* s : kStates) touch("processes-" + name + "/" + s + ".rrd");
  }
  // Takes the name as used in image files, which can differ from the process name: for "php:fpm"
  // the caller passes "php_fpm_00c1599c".
  std::vector<GraphEntry> images_of(const std::string& process) const {
    std::vector<GraphEntry> out;
    for (const char* s : kStates) out.push_back(images_ + "/" + process + "_" + s + ".png");
    return out;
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
    // The prefix with its hyphen is 10 characters long, so substr(10) leaves "php-fpm" of
    // "processes-php-fpm" and nothing of "processes-"; the plain "processes" folder does not
    // match.
    if (name.rfind("processes-", 0) == 0) expected.push_back(name.substr(10));
  }
  ASSERT_EQ(expected.size(), 4u);
  // Both sides list the same unchanged directory, so they should meet the entries in the same
  // order; a sorted result could differ.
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
  // The expected entries are built from the generator's own list, so its size is checked first: an
  // empty list would otherwise match an empty result.
  ASSERT_EQ(generator.processes_list.size(), 2u);
  std::vector<GraphEntry> expected;
  for (const std::string& p : generator.processes_list) {
    for (const GraphEntry& e : images_of(p)) expected.push_back(e);
  }
  EXPECT_EQ(run_protocol(generator), expected);
  // Two processes with four states each make 8 drawings.
  EXPECT_EQ(recorder.calls.size(), 8u);
}

TEST_F(ProcessGraphTest, AHostDataDirectoryThatCannotBeListedFailsNamingIt) {
  // The directory is listed during construction, so its absence must show there, before a graph is
  // asked for.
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

TEST_F(ProcessGraphTest, AFolderWithOnlyTheResidentMemoryFileDrawsOnlyThatGraph) {
  touch("processes-nginx/ps_rss.rrd");
  fs::create_directories(host_ + "/processes-nginx/ps_cputime.rrd");  // a folder is no file
  RecordingRenderer recorder;
  // The generator is built inside the capture, so lines logged by its constructor would be caught
  // as well.
  testing::internal::CaptureStderr();
  auto entries = run_protocol(ProcessesGraphGenerator(context(recorder)));
  const std::string log = testing::internal::GetCapturedStderr();
  // An undrawn graph keeps its place as nullopt, so the entries stay aligned with kStates: three
  // gaps, then the image.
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

// Names from the host reach titles and graph elements as they are (only ':'
// inside an element is escaped), file names as Windows takes them, and the
// report's image lines percent-encoded.
TEST_F(ProcessGraphTest, UnusualProcessNamesKeepWorkingPathsAndImageLines) {
  struct Case {
    std::string name;
    std::string image;        // the images' names before "_{state}.png"
    std::string element_dir;  // the folder as written inside a graph element
    std::string html_src;     // the image's src in the rendered report
  };
  const std::vector<Case> cases = {
      {"", "", "processes-", "/_ps_rss.png"},
      {"my app", "my app", "processes-my app", "/my%20app_ps_rss.png"},
      {"kworker(x)", "kworker(x)", "processes-kworker(x)", "/kworker%28x%29_ps_rss.png"},
      // Windows refuses ':' in a file name: the image gets a name of its own.
      {"php:fpm", "php_fpm_00c1599c", "processes-php\\:fpm", "/php_fpm_00c1599c_ps_rss.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("process '" + c.name + "'");
    // Each round starts from an emptied directory; a folder left from the round before would add a
    // second name to processes_list.
    fs::remove_all(host_);
    add_process(c.name);
    RecordingRenderer recorder;
    ProcessesGraphGenerator generator(context(recorder));
    ASSERT_EQ(generator.processes_list, std::vector<std::string>{c.name});
    auto entries = run_protocol(generator);
    EXPECT_EQ(entries, images_of(c.image));
    ASSERT_EQ(recorder.calls.size(), 4u);
    const auto& rss = recorder.calls[3];
    EXPECT_EQ(rss[2], "Processes ps_rss " + c.name);
    // Colons separate the fields of a DEF element, so the one in the path is written with a
    // backslash before it; the title above keeps the name unchanged.
    EXPECT_EQ(rss[18], "DEF:avg=" + host_ + "/" + c.element_dir + "/ps_rss.rrd:value:AVERAGE");

    MarkdownWriter writer;
    // The image path is followed through the Markdown into the HTML, where a blank must show as
    // %20 and parentheses as %28 and %29.
    writer.write_image(*entries[3]);
    const std::string html = render_html(writer.content());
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
    // Must be fatal, because the next line dereferences the entry.
    ASSERT_TRUE(e);
    EXPECT_TRUE(is_png(*e)) << *e;
  }
}

}  // namespace
}  // namespace kelmotra
