#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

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
constexpr long kPeakCeilingKib = 100 * 1024;
#endif

using testing_support::create_rrd_file;
using testing_support::run_kelmotra;
using testing_support::set_rrd_step;
using testing_support::TempFolder;
using testing_support::valid_settings;
using testing_support::write_settings;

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

}  // namespace
}  // namespace kelmotra
