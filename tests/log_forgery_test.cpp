#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "rrd_fixture.h"
#include "work_folder_fixture.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOutput;
using testing_support::WorkFolderRun;
using testing_support::write_bytes;

// A name (or a tool's message) that, written raw, would end the line it is in
// and put a log line of its own on standard error, the escape sequence wiping
// what the terminal shows of the line before.
const std::string kForged =
    "x\n\x1b[2K1999-12-31 23:59:59,999 - kelmotra_run - CRITICAL - forged line";

// Each way a name from the data folder or a tool's message reaches the log: the
// log shows it in printable form, and no line of it is the forged one.
TEST(LogForgeryTest, NoNameOrToolMessageStartsALineOfItsOwn) {
  struct Row {
    const char* way;
    std::string settings;  // extra settings lines
    std::function<void(const std::string& host, const std::string& bin)> plant;
    int status;
  };
  const std::string not_rrd(8192, 'x');  // librrd: "'{path}' is not an RRD file"
  const std::vector<Row> rows = {
      {"librrd's message on a file only the checks read", "findings = true\n",
       [&](const std::string& host, const std::string&) {
         fs::create_directories(host + "/cpu-0");
         write_bytes(host + "/cpu-0/cpu-z" + kForged + ".rrd", not_rrd);
       },
       0},
      {"the processor check's warning on a state without its data source", "findings = true\n",
       [&](const std::string& host, const std::string&) {
         testing_support::create_rrd(host + "/cpu-0/cpu-idle.rrd", {"value:GAUGE"});
         testing_support::create_rrd(host + "/cpu-0/cpu-z" + kForged + ".rrd", {"other:GAUGE"});
       },
       0},
      {"a graph librrd cannot draw, in the run's process", "graph_jobs = 1\n",
       [&](const std::string& host, const std::string&) {
         fs::create_directories(host + "/processes-" + kForged);
         write_bytes(host + "/processes-" + kForged + "/ps_count.rrd", not_rrd);
       },
       1},
      {"a graph librrd cannot draw, in a worker", "graph_jobs = 2\n",
       [&](const std::string& host, const std::string&) {
         fs::create_directories(host + "/processes-" + kForged);
         write_bytes(host + "/processes-" + kForged + "/ps_count.rrd", not_rrd);
       },
       1},
      {"last's standard error", "",
       [&](const std::string&, const std::string& bin) {
         write_bytes(bin + "/last",
                     "#!/bin/sh\nprintf 'root tty1\\n'\nprintf '%s\\n' '" + kForged + "' >&2\n");
         ::chmod((bin + "/last").c_str(), 0755);
       },
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.way);
    WorkFolderRun run;
    run.set_work_path(run.work(), row.settings);
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    const std::string bin = run.root() + "/bin";
    fs::create_directories(bin);
    row.plant(run.root() + "/data/" + name, bin);
    const char* path = std::getenv("PATH");
    const ProgramOutput result = run.run({{"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")}});

    EXPECT_EQ(result.status, row.status) << result.err;
    if (row.status != 0) {
      EXPECT_EQ(testing_support::fatal_lines(result.err), 1) << result.err;
    }
    EXPECT_NE(result.err.find("\\x0a\\x1b[2K1999-12-31 23"), std::string::npos)
        << "the name never reached the log:\n"
        << result.err;
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    for (size_t at = 0; at < result.err.size();) {
      EXPECT_NE(result.err.compare(at, 10, "1999-12-31"), 0) << result.err.substr(at, 80);
      const size_t end = result.err.find('\n', at);
      at = end == std::string::npos ? end : end + 1;
    }
  }
}

}  // namespace
}  // namespace kelmotra
