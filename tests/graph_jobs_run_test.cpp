#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_processes.h"
#include "daemon_process.h"
#include "program_run.h"
#include "report/proc_texts.h"
#include "shared_host.h"
#include "tests/testhost/test_host.h"
#include "workers/worker_loop.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::child_pids;
using testing_support::ProgramOutput;
using testing_support::read_bytes;
using testing_support::reap_leftover_children;
using testing_support::run_kelmotra;
using testing_support::run_program_file;
using testing_support::start_program_file;
using testing_support::TempFolder;
using testing_support::valid_settings;
using testing_support::wait_program;
using testing_support::wait_until;
using testing_support::write_bytes;

// The log and error lines of a run without their leading timestamps.
std::vector<std::string> lines_without_time(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    // "2026-01-02 03:04:05,678 - name - LEVEL - message"
    if (line.size() > 26 && line[4] == '-' && line.compare(23, 3, " - ") == 0) line.erase(0, 26);
    lines.push_back(line);
  }
  return lines;
}

// Only the logger's lines, without their timestamps (the PDF converter's
// progress bar on standard error varies with timing).
std::vector<std::string> log_lines(const std::string& text) {
  std::vector<std::string> logged;
  for (const std::string& line : lines_without_time(text)) {
    if (line.find(" - INFO - ") != std::string::npos ||
        line.find(" - WARNING - ") != std::string::npos ||
        line.find(" - ERROR - ") != std::string::npos) {
      // The closing line's size takes in the report's own timings.
      static const std::regex packed_size(R"(( - INFO - packed \d+ files? )\(\d+\.\d MB\))");
      logged.push_back(std::regex_replace(line, packed_size, "$1(size MB)"));
    }
  }
  return logged;
}

std::vector<std::string> image_names(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The part of REPORT.md that the graphs make: from the first section heading to
// the closing notice (the live summary and the clock readings come before and after).
std::string drawn_part(const std::string& report) {
  const size_t from = report.find("## CPU利用率");
  const size_t to = report.find("## 关于本报告");
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return report.substr(from, to - from);
}

// Runs the built program on a generated host, as the superuser's daily run
// would; orphans of the program become this process's children, so that a
// worker outliving the program is found.
class GraphJobsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The program keeps a stop signal ignored that it inherits ignored (as from a
    // background shell job), so the runs start with the default actions.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // A day of history, written once for the whole suite; each test has its own copy.
    testhost::TestHostOptions host;
    host.days = 1;
    host.processes = testhost::default_process_names(processes_);
    testing_support::copy_shared_test_host("graph-jobs-one-day", host, root_ / "data");
  }
  void TearDown() override { EXPECT_EQ(reap_leftover_children(), std::vector<pid_t>{}); }

  void use_jobs(int jobs) {
    write_bytes(settings_,
                valid_settings(root_.path(), "graph_jobs = " + std::to_string(jobs) + "\n"));
  }
  // The settings, and under the leak checker no list of used suppressions on
  // standard error, which the in-process drawing alone would print.
  std::vector<std::pair<std::string, std::string>> env() const {
    const char* lsan = std::getenv("LSAN_OPTIONS");
    return {{"KELMOTRA_CONFIG", settings_},
            {"LSAN_OPTIONS", std::string(lsan ? lsan : "") + ":print_suppressions=0"}};
  }
  ProgramOutput run() { return run_kelmotra({"1d"}, env(), root_.path()); }
  testing_support::StartedProgram start() {
    return start_program_file(KELMOTRA_RUN_PATH, {"1d"}, env(), root_.path());
  }
  std::string host_dir() const { return root_ / ("data/" + testhost::local_host_name()); }

  // The workers of the started run, once `count` of them run the worker mode (up
  // to two minutes: a busy machine may be slow to start them). A child between
  // its fork and its exec is no worker yet: the program waits for that exec.
  static std::vector<pid_t> workers_of(const testing_support::StartedProgram& program,
                                       size_t count) {
    std::vector<pid_t> workers;
    wait_until(120, [&] {
      workers.clear();
      for (pid_t child : child_pids(program.pid)) {
        const std::string argv = read_bytes("/proc/" + std::to_string(child) + "/cmdline");
        if (argv.find(kGraphWorkerMode) != std::string::npos) workers.push_back(child);
      }
      return workers.size() >= count;
    });
    return workers;
  }

  // Waits, up to two minutes, until the started run has written its first image.
  bool drawing_has_begun() const {
    return wait_until(120, [&] { return !image_names(work_ + "/images").empty(); });
  }

  // Unpacks the run's archive and returns the folder holding REPORT.md.
  std::string unpack(const std::string& into) {
    auto result = run_program_file(
        "/usr/bin/unzip", {"-q", "-o", "-P", "987654321", work_ + "/kelmotra.zip", "-d", into}, {},
        root_.path());
    EXPECT_EQ(result.status, 0) << result.err;
    for (const auto& entry : fs::recursive_directory_iterator(into)) {
      if (entry.path().filename() == "REPORT.md") return entry.path().parent_path().string();
    }
    ADD_FAILURE() << "the archive holds no REPORT.md";
    return into;
  }

  // Checks what a failed run leaves: one error line, no report, no archive.
  void expect_clean_failure(const ProgramOutput& result, const std::string& error_part) {
    EXPECT_EQ(result.status, 1) << result.err;
    const std::vector<std::string> lines = lines_without_time(result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("kelmotra_run: cannot draw graph ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find(error_part), std::string::npos) << lines.back();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("kelmotra_run:", 0) == 0; }),
              1);
    EXPECT_FALSE(fs::exists(work_ + "/REPORT.md"));
    EXPECT_FALSE(fs::exists(work_ + "/kelmotra.zip"));
    EXPECT_EQ(child_pids(), std::vector<pid_t>{}) << "a worker outlived the program";
  }

  int processes_ = 20;
  TempFolder root_{"graphjobs"};
  const std::string settings_ = root_ / "settings.toml";
  const std::string work_ = root_ / "work";
};

TEST_F(GraphJobsRunTest, OneAndFourJobsWriteTheSameReport) {
  struct Run {
    std::string drawn;
    std::vector<std::string> images;
    std::vector<std::string> log;
    std::string out;
  };
  std::vector<Run> runs;
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("graph_jobs " + std::to_string(jobs));
    use_jobs(jobs);
    fs::remove_all(work_);
    ProgramOutput result = run();
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string folder = unpack(root_ / ("unpacked" + std::to_string(jobs)));
    runs.push_back({drawn_part(read_bytes(folder + "/REPORT.md")), image_names(folder + "/images"),
                    log_lines(result.err), result.out});
    EXPECT_EQ(child_pids(), std::vector<pid_t>{}) << "a worker outlived the program";
  }
  EXPECT_NE(runs[0].drawn, "");
  EXPECT_GT(runs[0].images.size(), 100u);
  EXPECT_GT(runs[0].log.size(), 15u);
  EXPECT_EQ(runs[0].drawn, runs[1].drawn);
  EXPECT_EQ(runs[0].images, runs[1].images);
  EXPECT_EQ(runs[0].log, runs[1].log);
  EXPECT_EQ(runs[0].out, runs[1].out);
}

TEST_F(GraphJobsRunTest, DamagedFilesFailTheRunAtTheFirstOneWithAnyJobs) {
  // Two damaged files among many: the run stops at the first in drawing order.
  const std::string damaged = host_dir() + "/cpu-2/cpu-user.rrd";
  write_bytes(damaged, std::string(8192, 'x'));  // librrd: "'{path}' is not an RRD file"
  write_bytes(host_dir() + "/cpu-5/cpu-user.rrd", std::string(8192, 'y'));
  std::vector<std::vector<std::string>> errors;
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("graph_jobs " + std::to_string(jobs));
    use_jobs(jobs);
    ProgramOutput result = run();
    expect_clean_failure(result, damaged);
    EXPECT_NE(result.err.find(work_ + "/images/cpu-2_utilization.png: "), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("generate_sensors_graphs"), std::string::npos)
        << "a later section started";
    errors.push_back(lines_without_time(result.err));
  }
  EXPECT_EQ(errors[0], errors[1]);
}

TEST_F(GraphJobsRunTest, AKilledWorkerFailsTheRunCleanly) {
  use_jobs(4);
  testing_support::StartedProgram program = start();
  const std::vector<pid_t> workers = workers_of(program, 4);
  ASSERT_EQ(workers.size(), 4u);
  // Every worker is handed a graph of the first section, so this one fails one.
  ASSERT_EQ(::kill(workers[1], SIGKILL), 0);
  expect_clean_failure(wait_program(program), "graph worker " + std::to_string(workers[1]) +
                                                  " was killed by signal 9 (Killed)");
}

// A worker that never answers holds the run up to graph_timeout only: its graph
// fails naming the deadline, the earlier archive stays, no worker is left. Every
// worker is held still, so that no healthy one on a busy machine under the
// sanitizers can be the first to miss the deadline.
TEST_F(GraphJobsRunTest, AStoppedWorkerFailsTheRunAtTheDeadline) {
  const std::string earlier = "the archive of an earlier run";
  fs::create_directories(work_);
  write_bytes(work_ + "/kelmotra.zip", earlier);
  write_bytes(settings_, valid_settings(root_.path(), "graph_jobs = 4\ngraph_timeout = 5\n"));
  testing_support::StartedProgram program = start();
  const std::vector<pid_t> workers = workers_of(program, 4);
  ASSERT_EQ(workers.size(), 4u);
  for (pid_t worker : workers) ASSERT_EQ(::kill(worker, SIGSTOP), 0);
  const ProgramOutput result = wait_program(program);
  EXPECT_EQ(result.status, 1) << result.err;
  const std::vector<std::string> lines = lines_without_time(result.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("kelmotra_run: cannot draw graph ", 0), 0u) << lines.back();
  const bool names_a_worker = std::any_of(workers.begin(), workers.end(), [&](pid_t worker) {
    return lines.back().find(": graph worker " + std::to_string(worker) +
                             " did not finish it within 5 s (graph_timeout) and was killed") !=
           std::string::npos;
  });
  EXPECT_TRUE(names_a_worker) << lines.back();
  // Without the deadline the stopped workers would hold the run for ever.
  EXPECT_LT(result.seconds, 5 + 120);
  EXPECT_EQ(read_bytes(work_ + "/kelmotra.zip"), earlier);
  EXPECT_FALSE(fs::exists(work_ + "/REPORT.md"));
  EXPECT_EQ(child_pids(), std::vector<pid_t>{}) << "a worker outlived the program";
}

TEST_F(GraphJobsRunTest, WorkersDieWithAKilledProgram) {
  use_jobs(4);
  testing_support::StartedProgram program = start();
  // Drawing has begun once every worker is started (runs its program).
  ASSERT_TRUE(drawing_has_begun());
  const std::vector<pid_t> workers = workers_of(program, 4);
  ASSERT_EQ(workers.size(), 4u);
  // Held still, a worker cannot see its channel close: only the death signal ends it.
  for (pid_t worker : workers) ASSERT_EQ(::kill(worker, SIGSTOP), 0);
  ASSERT_EQ(::kill(program.pid, SIGKILL), 0);
  EXPECT_EQ(wait_program(program).status, 128 + SIGKILL);
  for (pid_t worker : workers) {
    SCOPED_TRACE("worker " + std::to_string(worker));
    int status = 0;
    pid_t reaped = 0;
    wait_until(120, [&] {
      reaped = ::waitpid(worker, &status, WNOHANG);
      return reaped != 0;
    });
    ASSERT_EQ(reaped, worker) << "the worker outlived the program";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
}

TEST_F(GraphJobsRunTest, StopSignalsDuringDrawingLeaveNoWorkerAndTheEarlierArchive) {
  const std::string earlier = "the archive of an earlier run";
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    use_jobs(4);
    fs::remove_all(work_);
    fs::create_directories(work_);
    write_bytes(work_ + "/kelmotra.zip", earlier);
    testing_support::StartedProgram program = start();
    ASSERT_TRUE(drawing_has_begun());
    ASSERT_EQ(::kill(program.pid, sig), 0);
    ProgramOutput result = wait_program(program);
    EXPECT_EQ(result.status, 128 + sig) << result.err;
    EXPECT_EQ(child_pids(), std::vector<pid_t>{}) << "a worker outlived the program";
    EXPECT_EQ(read_bytes(work_ + "/kelmotra.zip"), earlier);
    EXPECT_FALSE(fs::exists(work_ + "/REPORT.md"));
  }
}

// Children that keep one processor each busy until they go out of scope.
class Spinners {
 public:
  explicit Spinners(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        volatile unsigned long turns = 0;
        for (;;) turns = turns + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Spinners() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  Spinners(const Spinners&) = delete;
  Spinners& operator=(const Spinners&) = delete;
  size_t started() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

CpuTimes host_times() {
  CpuTimes times;
  EXPECT_TRUE(parse_cpu_times(read_bytes("/proc/stat"), times));
  return times;
}

// The report's live summary, from its heading to the next section's.
std::string summary_of(const std::string& report) {
  const size_t from = report.find("### 主要指标摘要");
  const size_t to = report.find("\n## ", from);
  if (from == std::string::npos || to == std::string::npos) return "";
  return report.substr(from, to - from);
}

// Beside four busy processes the summary's processor share is theirs and the
// rest of the host's, not the run's own (its workers' and its own drawing's),
// with workers and without. What the rest of the host used over the run is
// measured from outside: the host's busy time less the run's processor time,
// which the run's wait status reports (the workers it reaped included); on a
// quiet machine that is 400 / N %. A neighbour's burst can fall into the run's
// window and not its sample, so a run is tried again, up to ten times.
TEST_F(GraphJobsRunTest, TheSummarysProcessorShareLeavesOutTheRunsOwnTime) {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  constexpr int kJobs = 4;
  if (online <= 4 + kJobs) GTEST_SKIP() << "needs more than " << 4 + kJobs << " processors";
  const double ticks_per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
  Spinners spinners(4);
  ASSERT_EQ(spinners.started(), 4u);
  std::vector<std::string> summaries;
  for (int jobs : {kJobs, 1}) {
    SCOPED_TRACE("graph_jobs " + std::to_string(jobs));
    use_jobs(jobs);
    std::string tried;
    bool within = false;
    for (int attempt = 0; attempt < 10 && !within; ++attempt) {
      fs::remove_all(work_);
      const CpuTimes before = host_times();
      const ProgramOutput result = run();
      const CpuTimes after = host_times();
      ASSERT_EQ(result.status, 0) << result.err;
      const std::string folder =
          unpack(root_ / ("unpacked-" + std::to_string(jobs) + "-" + std::to_string(attempt)));
      const std::string summary = summary_of(read_bytes(folder + "/REPORT.md"));
      const std::string head = "\tCPU使用率: ";
      const size_t at = summary.find(head);
      ASSERT_NE(at, std::string::npos) << summary;
      const double shown = std::strtod(summary.c_str() + at + head.size(), nullptr);
      const double total = static_cast<double>(after.total - before.total);
      const double busy = total - static_cast<double>(after.idle - before.idle);
      const double others = 100 * (busy - result.processor_seconds * ticks_per_second) / total;
      within = std::fabs(shown - others) <= 3;
      tried += " shown " + std::to_string(shown) + "% against " + std::to_string(others) +
               "% (400 / N = " + std::to_string(400.0 / static_cast<double>(online)) + "%);";
      if (within) summaries.push_back(summary);
    }
    EXPECT_TRUE(within) << tried;
  }
  // The line stands where it stood, in the same form, with workers and without.
  ASSERT_EQ(summaries.size(), 2u);
  static const std::regex digits("[0-9]+");
  EXPECT_EQ(std::regex_replace(summaries[0], digits, "#"),
            std::regex_replace(summaries[1], digits, "#"));
  EXPECT_NE(summaries[0].find("- **CPU信息:**\n\n\tCPU使用率: "), std::string::npos)
      << summaries[0];
}

}  // namespace
}  // namespace kelmotra
