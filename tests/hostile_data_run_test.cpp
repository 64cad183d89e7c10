#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include "archive_helpers.h"
#include "base/percent_encoding.h"
#include "program_run.h"
#include "rrd_header_fixture.h"
#include "tests/testhost/test_host.h"

namespace kelmotra {
namespace {

// The run's peak with every worker it reaped: a file read whole reached 978 MB.
// AddressSanitizer's shadow memory and quarantine add some 300 MB to a whole run.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakCeilingKib = 600 * 1024;
#else
constexpr long kPeakCeilingKib = 100L * 1024;
#endif

using testing_support::create_rrd_file;
using testing_support::run_kelmotra;
using testing_support::set_rrd_step;
using testing_support::TempFolder;
using testing_support::unzip_all;
using testing_support::valid_settings;
using testing_support::write_settings;
using testing_support::zip_names;

// How often `needle` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// A processor state file that only the checks read, crafted so that librrd
// crashes on it or fills the memory with it: each costs one warning naming the
// file, and the run goes on to its archive, small.
TEST(HostileDataRunTest, CraftedHeadersCostOneWarningNotTheRun) {
  struct Row {
    const char* name;
    int jobs;
    std::function<void(const std::string&)> craft;
  } rows[] = {
      {"step 0 (librrd divides by it)", 1, [](const std::string& p) { set_rrd_step(p, 0); }},
      {"step 2^63-1 (librrd's allocation overflows)", 2,
       [](const std::string& p) { set_rrd_step(p, (1UL << 63) - 1); }},
      {"step 1 with four sources over a year (a gigabyte of values)", 1,
       [](const std::string& p) {
         std::filesystem::remove(p);
         create_rrd_file(p, 1, {"a", "b", "c", "d"},
                         {"RRA:AVERAGE:0.5:1:10", "RRA:MIN:0.5:1:10", "RRA:MAX:0.5:1:10"},
                         std::time(nullptr));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder root{"hostile"};
    testhost::TestHostOptions host;
    host.root = root / "data";
    host.days = 1;
    host.cpus = 2;
    host.processes = {"sshd"};
    const std::string host_dir = testhost::write_test_host(host).host_dir;
    const std::string file = host_dir + "/cpu-0/cpu-steal.rrd";
    ASSERT_TRUE(std::filesystem::exists(file));
    row.craft(file);
    const std::string settings = root / "settings.toml";
    write_settings(settings, valid_settings(root.path(), "findings = true\ngraph_jobs = " +
                                                             std::to_string(row.jobs) + "\n"));
    const auto run = run_kelmotra({"1y"}, {{"KELMOTRA_CONFIG", settings}}, root.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(root / "work/kelmotra.zip"));
    EXPECT_EQ(occurrences(run.err, file), 1u) << run.err;
    // The run and every worker it reaped.
    EXPECT_LT(run.peak_kib, kPeakCeilingKib);
  }
}

// Process folders whose names Windows refuses or that are too long for a file
// name with its kind: the run goes on to its archive, every graph is a member
// whose name Windows takes, and the report's image lines and links name exactly
// those members.
TEST(HostileDataRunTest, ProcessNamesThatDoNotFitStillGiveEveryGraph) {
  const std::string m240(240, 'M');
  const std::vector<std::string> processes = {
      "nginx", m240, m240 + "x1", m240 + "x2", "postgres: checkpointer", "a?b", "name."};
  TempFolder root{"odd-names"};
  testhost::TestHostOptions host;
  host.root = root / "data";
  host.days = 1;
  host.cpus = 1;
  host.processes = processes;
  testhost::write_test_host(host);
  const std::string settings = root / "settings.toml";
  write_settings(settings, valid_settings(root.path(), "findings = true\n"));
  const auto run = run_kelmotra({"1d"}, {{"KELMOTRA_CONFIG", settings}}, root.path());
  ASSERT_EQ(run.status, 0) << run.err;

  const std::string images = (root / "work/images/").substr(1);  // as the archive names them
  std::vector<std::string> members;
  for (const std::string& name : zip_names(root / "work/kelmotra.zip")) {
    if (name.rfind(images, 0) == 0 && name.find("_ps_") != std::string::npos) {
      members.push_back(name.substr(images.size()));
    }
  }
  EXPECT_EQ(members.size(), processes.size() * 4);
  EXPECT_EQ(std::set<std::string>(members.begin(), members.end()).size(), members.size());
  for (const std::string& member : members) {
    EXPECT_EQ(member.find_first_of("<>:\"\\|?*"), std::string::npos) << member;
    EXPECT_LE(images.size() + member.size(), 250u) << member;
  }
  EXPECT_NE(std::find(members.begin(), members.end(), "nginx_ps_rss.png"), members.end());

  ASSERT_EQ(unzip_all(root / "work/kelmotra.zip", "987654321", root / "unpacked"), 0);
  const std::string report =
      testing_support::read_bytes(root / ("unpacked/" + images + "../REPORT.md"));
  // Every image line and link to a process graph, decoded.
  std::set<std::string> referenced;
  const std::regex link(R"(\]\(images/([^)]*_ps_[^)]*\.png)\))");
  for (auto it = std::sregex_iterator(report.begin(), report.end(), link);
       it != std::sregex_iterator(); ++it) {
    referenced.insert(percent_decode((*it)[1]));
  }
  EXPECT_EQ(referenced, std::set<std::string>(members.begin(), members.end()));
}

// A file a section draws, crafted so that librrd would divide by its step: the
// header check before the drawing ends the run with one line naming the file
// and the reason, whether the graphs are drawn in the program or by workers.
TEST(HostileDataRunTest, CraftedDrawnFileEndsTheRunWithOneLine) {
  for (const int jobs : {1, 2}) {
    SCOPED_TRACE("graph_jobs = " + std::to_string(jobs));
    TempFolder root{"hostile-drawn"};
    testhost::TestHostOptions host;
    host.root = root / "data";
    host.days = 1;
    host.cpus = 1;
    host.processes = {"sshd"};
    const std::string file = testhost::write_test_host(host).host_dir + "/load/load.rrd";
    ASSERT_TRUE(std::filesystem::exists(file));
    set_rrd_step(file, 0);
    const std::string settings = root / "settings.toml";
    write_settings(settings,
                   valid_settings(root.path(), "graph_jobs = " + std::to_string(jobs) + "\n"));
    const auto run = run_kelmotra({"1d"}, {{"KELMOTRA_CONFIG", settings}}, root.path());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(occurrences(run.err, file + ": its step is 0\n"), 1u) << run.err;
    EXPECT_EQ(occurrences(run.err, "signal"), 0u) << run.err;
    EXPECT_FALSE(std::filesystem::exists(root / "work/kelmotra.zip"));
  }
}

}  // namespace
}  // namespace kelmotra
