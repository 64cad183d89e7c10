#include "rrd/series_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "base/unique_fd.h"
#include "child_processes.h"
#include "failure_of.h"
#include "findings/check_table.h"
#include "findings/findings_stage.h"
#include "rrd/rrd_header.h"
#include "rrd_header_fixture.h"
#include "temp_folder.h"
#include "workers/worker_series_source.h"

namespace kelmotra {
namespace {

using testing_support::child_pids;
using testing_support::create_rrd_file;
using testing_support::failure_of;
using testing_support::set_rrd_step;
using testing_support::TempFolder;
using testing_support::write_bytes;

constexpr time_t kEnd = 1798000000L / 3600 * 3600;

// The checks' input for the day ending at kEnd, collectd's cache flushed.
CheckInput day_ending_at_kend(const std::string& host) {
  return {.data_folder = host,
          .start = kEnd - 86400,
          .end = kEnd,
          .flush = {.complete = true},
          .live = {.processors = {"0"}}};  // the processor the graphs draw
}

// A header of `sources` data sources at a step of `step` seconds, last updated at `last`,
// with one MAX archive per {points per row, rows}.
RrdHeader header_of(const std::vector<std::pair<unsigned long, unsigned long>>& archives,
                    time_t last, size_t sources = 1, unsigned long step = 10) {
  RrdHeader header;
  header.step = step;
  header.sources = sources;
  header.last_update = last;
  for (const auto& [points, rows] : archives) header.archives.push_back({"MAX", rows, points});
  return header;
}

// The span, step and rows planned for each header and period: the part of the
// period the archives hold, at the finest archive holding it within the bound.
TEST(FetchPlanTest, PlansThePartOfThePeriodTheFileHoldsAtItsFinestArchive) {
  constexpr time_t kHour = 3600, kDay = 86400, kYear = 365 * kDay;
  // collectd's kind of file: 10 s for a day, 60 s for a week, an hour for a year.
  const std::vector<std::pair<unsigned long, unsigned long>> collectd = {
      {1, 8641}, {6, 10080}, {360, 8784}};
  struct Row {
    const char* name;
    RrdHeader header;
    time_t period;
    time_t start;  // planned; 0: none (no rows)
    time_t step;
    size_t rows;  // librrd's allocation
    const char* refused = nullptr;
  } rows[] = {
      {"one day of 10 s rows, 3 h", header_of({{1, 8641}}, kEnd), 3 * kHour, kEnd - 3 * kHour, 10,
       1082},
      {"one day of 10 s rows, 1 y: that day", header_of({{1, 8641}}, kEnd), kYear, kEnd - 86410, 10,
       8643},
      {"collectd's file, 3 h", header_of(collectd, kEnd), 3 * kHour, kEnd - 3 * kHour, 10, 1082},
      {"collectd's file, 1 d", header_of(collectd, kEnd), kDay, kEnd - kDay, 10, 8642},
      {"collectd's file, 1 y", header_of(collectd, kEnd), kYear, kEnd - kYear, 3600, 8762},
      {"a first run, two minutes after collectd started: the 10 s rows",
       header_of(collectd, kEnd - 100), 3 * kHour, kEnd - 3 * kHour, 10, 1072},
      {"last update before the period: no rows", header_of(collectd, kEnd - 2 * kDay), 3 * kHour, 0,
       10, 0},
      {"last update an hour after now: the 10 s rows start too late",
       header_of(collectd, kEnd + kHour), kDay, kEnd - kDay, 60, 1442},
      {"last update an hour after now, 3 h", header_of(collectd, kEnd + kHour), 3 * kHour,
       kEnd - 3 * kHour, 10, 1082},
      {"1 s rows within the bound", header_of({{1, 4'000'000}, {3600, 8784}}, kEnd, 1, 1),
       30 * kDay, kEnd - 30 * kDay, 1, 2'592'002},
      {"1 s rows past the bound with two sources: the hourly archive",
       header_of({{1, 4'000'000}, {3600, 8784}}, kEnd, 2, 1), 30 * kDay, kEnd - 30 * kDay, 3600,
       722},
      {"only rows past the bound", header_of({{1, 10'000'000}}, kEnd, 1, 1), kYear, 0, 0, 0,
       "would return 10000002 rows of 1 values, more than 4000000 values"},
  };
  // A file collectd created two minutes ago: an hour of 10 s rows, a day of
  // 70 s rows; once a fetch found the first record, the 10 s rows hold them all.
  const RrdHeader fresh = header_of({{1, 360}, {7, 1234}}, kEnd);
  EXPECT_EQ(plan_fetch(fresh, "MAX", kEnd - 3 * kHour, kEnd, kMaxFetchedValues, "f.rrd").step, 70);
  const FetchPlan from_first_record =
      plan_fetch(fresh, "MAX", kEnd - 3 * kHour, kEnd, kMaxFetchedValues, "f.rrd", kEnd - 120);
  EXPECT_EQ(from_first_record.step, 10);
  EXPECT_EQ(from_first_record.start, kEnd - 120);
  for (const Row& row : rows) {
    const time_t start = kEnd - row.period;
    if (row.refused != nullptr) {
      const std::string failure = failure_of(
          [&] { plan_fetch(row.header, "MAX", start, kEnd, kMaxFetchedValues, "f.rrd"); });
      EXPECT_NE(failure.find(row.refused), std::string::npos) << row.name << ": " << failure;
      continue;
    }
    const FetchPlan plan = plan_fetch(row.header, "MAX", start, kEnd, kMaxFetchedValues, "f.rrd");
    EXPECT_EQ(plan.step, row.step) << row.name;
    EXPECT_EQ(plan.rows, row.rows) << row.name;
    EXPECT_LE(plan.end, kEnd) << row.name;
    if (row.start != 0) {
      EXPECT_LE(plan.end, row.header.last_update) << row.name;
      EXPECT_EQ(plan.start, row.start) << row.name;
    }
  }
}

// What librrd returns agrees with the plan, and no row ends after the period.
TEST(FetchPlanTest, LibrrdReturnsThePlannedRowsAndNoneAfterThePeriod) {
  TempFolder folder{"plan"};
  constexpr time_t kHour = 3600, kDay = 86400;
  const std::vector<std::string> day_of_10s = {"RRA:MAX:0.5:1:8641"};
  struct Row {
    const char* name;
    std::vector<std::string> archives;
    time_t last;    // of the file
    time_t filled;  // seconds of records before it
    time_t period;
    time_t step;
    size_t rows;  // 0: not checked
  } rows[] = {
      {"3 h", day_of_10s, kEnd, kDay, 3 * kHour, 10, 1080},
      {"1 y over one day of 10 s rows", day_of_10s, kEnd, kDay, 365 * kDay, 10, 8641},
      {"files an hour ahead of the period's end", day_of_10s, kEnd + kHour, kDay, 3 * kHour, 10,
       1080},
      {"a first run two minutes after collectd started: the 10 s rows",
       {"RRA:MAX:0.5:1:360", "RRA:MAX:0.5:7:1234"},
       kEnd,
       120,
       3 * kHour,
       10,
       0},
  };
  size_t index = 0;
  for (const Row& row : rows) {
    const std::string path = folder / (std::to_string(index++) + ".rrd");
    create_rrd_file(path, 10, {"value"}, row.archives, row.last, row.filled);
    const time_t start = kEnd - row.period;
    const Series fetched = fetch_series(path, "MAX", start, kEnd);
    EXPECT_EQ(fetched.step, row.step) << row.name;
    if (row.rows != 0) {
      const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      const RrdHeader header = read_rrd_header(fd.get(), path);
      EXPECT_EQ(plan_fetch(header, "MAX", start, kEnd, kMaxFetchedValues, path).step, row.step)
          << row.name;
      EXPECT_EQ(fetched.rows(), row.rows) << row.name;
    }
    EXPECT_EQ(fetched.last_update, row.last) << row.name;
    ASSERT_GT(fetched.rows(), 0u) << row.name;
    EXPECT_EQ(fetched.time_of(fetched.rows() - 1), kEnd) << row.name;
    EXPECT_FALSE(std::isnan(fetched.at(fetched.rows() - 1, 0))) << row.name;
  }
}

// Files librrd crashes on or swells with are refused by their header alone.
TEST(FetchPlanTest, RefusesBeforeLibrrdWhatLibrrdCannotBear) {
  TempFolder folder{"refused"};
  const std::string normal = folder / "normal.rrd";
  create_rrd_file(normal, 10, {"value"}, {"RRA:AVERAGE:0.5:1:1200"}, kEnd);
  const std::string bytes = testing_support::read_bytes(normal);
  struct Row {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
  } rows[] = {
      {"step 0", [](const std::string& p) { set_rrd_step(p, 0); }, ": its step is 0"},
      {"step 2^63-1", [](const std::string& p) { set_rrd_step(p, (1UL << 63) - 1); },
       ": an archive spans more than"},
      {"cut short",
       [&](const std::string& p) { write_bytes(p, bytes.substr(0, bytes.size() - 8)); },
       ": the file is shorter than its archives"},
      {"not an RRD file", [](const std::string& p) { write_bytes(p, std::string(3000, 'x')); },
       ": not an RRD file"},
  };
  for (const Row& row : rows) {
    const std::string path = folder / (std::string(row.name) + ".rrd");
    write_bytes(path, bytes);
    row.make(path);
    const std::string failure =
        failure_of([&] { fetch_series(path, "AVERAGE", kEnd - 365L * 86400, kEnd); });
    EXPECT_EQ(failure.rfind("cannot read " + path, 0), 0u) << row.name << ": " << failure;
    EXPECT_NE(failure.find(row.reason), std::string::npos) << row.name << ": " << failure;
  }
}

// Waits up to a minute for `condition`; false when it never held.
template <typename Condition>
bool wait_until(Condition condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The state letter ('R', 'S', 'T', 'Z', ...) in the stat file `stat`; '?' when none.
char state_in(const std::string& stat) {
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

char process_state(pid_t pid) {
  return state_in(testing_support::read_bytes("/proc/" + std::to_string(pid) + "/stat"));
}

// True when this process's thread `tid`, reading from a worker held still, has
// asked and sleeps: nothing before the wait for the answer sleeps.
bool waits_for_answer(pid_t tid) {
  return state_in(testing_support::read_bytes("/proc/self/task/" + std::to_string(tid) +
                                              "/stat")) == 'S';
}

class WorkerSeriesSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    create_rrd_file(path_, 10, {"value"}, {"RRA:AVERAGE:0.5:1:1200"}, kEnd, 3600);
  }
  FetchRequest request() const { return {path_, "AVERAGE", kEnd - 3600, kEnd}; }

  TempFolder folder_{"reader"};
  const std::string path_ = folder_ / "value.rrd";
};

TEST_F(WorkerSeriesSourceTest, SeriesLargerThanAFrameComeBackWhole) {
  // 40,000 rows of four values: 1.28 MB, more than one frame holds.
  const std::string big = folder_ / "big.rrd";
  create_rrd_file(big, 1, {"a", "b", "c", "d"}, {"RRA:AVERAGE:0.5:1:40000"}, kEnd, 39990);
  const FetchRequest asked{big, "AVERAGE", kEnd - 39990, kEnd};
  LibrrdSeriesSource in_place;
  WorkerSeriesSource reader;
  const Series expected = in_place.fetch(asked);
  const Series got = reader.fetch(asked);
  ASSERT_GT(expected.values.size() * sizeof(double), 1U << 20);
  EXPECT_EQ(got.start, expected.start);
  EXPECT_EQ(got.step, expected.step);
  EXPECT_EQ(got.names, expected.names);
  ASSERT_EQ(got.values.size(), expected.values.size());
  EXPECT_EQ(
      std::memcmp(got.values.data(), expected.values.data(), got.values.size() * sizeof(double)),
      0);
  // A refusal comes back as the file's failure, and the worker serves on.
  EXPECT_EQ(failure_of([&] {
              reader.fetch({folder_ / "missing.rrd", "MAX", 0, 10});
            }),
            "cannot read " + folder_ / "missing.rrd" + " (MAX): No such file or directory");
  EXPECT_EQ(reader.fetch(request()).rows(), in_place.fetch(request()).rows());
}

TEST_F(WorkerSeriesSourceTest, AReaderThatEndsFailsOnlyItsFileAndTheNextReadStartsAnother) {
  WorkerSeriesSource reader(std::chrono::minutes(10));
  reader.fetch(request());
  std::vector<pid_t> workers = child_pids();
  ASSERT_EQ(workers.size(), 1u);
  // Killed while the file is being read (held still with the request in hand,
  // as librrd crashing on it would leave it): this file fails, naming how.
  ASSERT_EQ(::kill(workers.front(), SIGSTOP), 0);
  std::atomic<pid_t> reading{0};
  std::string failure;
  std::thread checks([&] {
    reading = static_cast<pid_t>(::gettid());
    failure = failure_of([&] { reader.fetch(request()); });
  });
  EXPECT_TRUE(wait_until([&] { return reading != 0 && waits_for_answer(reading); }));
  ASSERT_EQ(::kill(workers.front(), SIGKILL), 0);
  checks.join();
  EXPECT_EQ(failure, "cannot read " + path_ + " (AVERAGE): file reader " +
                         std::to_string(workers.front()) + " was killed by signal 9 (Killed)");
  EXPECT_TRUE(child_pids().empty());
  EXPECT_GT(reader.fetch(request()).rows(), 0u);
  // One that ended between two reads is replaced without a word.
  workers = child_pids();
  ASSERT_EQ(workers.size(), 1u);
  ASSERT_EQ(::kill(workers.front(), SIGKILL), 0);
  ASSERT_TRUE(wait_until([&] { return process_state(workers.front()) == 'Z'; }));
  EXPECT_GT(reader.fetch(request()).rows(), 0u);
  reader.stop();
  EXPECT_TRUE(child_pids().empty());
}

TEST_F(WorkerSeriesSourceTest, CancelEndsAReadInProgressWithoutWaitingForIt) {
  WorkerSeriesSource reader(std::chrono::minutes(10));
  reader.fetch(request());
  const std::vector<pid_t> workers = child_pids();
  ASSERT_EQ(workers.size(), 1u);
  ASSERT_EQ(::kill(workers.front(), SIGSTOP), 0);  // this read would take ten minutes
  const auto start = std::chrono::steady_clock::now();
  bool cancelled = false;
  std::atomic<pid_t> reading{0};
  std::thread checks([&] {
    reading = static_cast<pid_t>(::gettid());
    try {
      reader.fetch(request());
    } catch (const FetchCancelled&) {
      cancelled = true;
    }
  });
  // Cancelled while it waits for the answer, not before it asked.
  EXPECT_TRUE(wait_until([&] { return reading != 0 && waits_for_answer(reading); }));
  reader.cancel();
  checks.join();
  EXPECT_TRUE(cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(5));
  EXPECT_TRUE(child_pids().empty()) << "the stopped reader was not killed and reaped";
  EXPECT_THROW(reader.fetch(request()), FetchCancelled);
}

// A source that fails every file, and blocks on the second read until cancelled.
class StuckSource : public SeriesSource {
 public:
  Series fetch(const FetchRequest& request) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (++reads_ == 2 && block_) {
      changed_.notify_all();
      changed_.wait(lock, [&] { return cancelled_; });
    }
    if (cancelled_) throw FetchCancelled();
    throw Failure("cannot read " + request.path + " (" + request.cf + "): broken");
  }
  void cancel() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
  }
  void wait_until_blocked() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return reads_ >= 2; });
  }
  bool block_ = true;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int reads_ = 0;
  bool cancelled_ = false;
};

// A folder cpu-0 holding `count` processor state files, all unreadable.
std::string processor_files(const TempFolder& folder, int count) {
  std::string host = folder / "host";
  std::filesystem::create_directories(host + "/cpu-0");
  for (int i = 0; i < count; ++i) {
    write_bytes(host + "/cpu-0/cpu-state" + std::to_string(1000 + i) + ".rrd", "");
  }
  return host;
}

TEST(FindingsStageTest, CancelReturnsTheWarningsSoFarWithoutWaitingForTheRead) {
  TempFolder folder{"stage"};
  const std::string host = processor_files(folder, 3);
  // The processor check stops at its first unreadable state; the temperature
  // check's read comes next, and blocks.
  std::filesystem::create_directories(host + "/sensors-coretemp-isa-0000");
  write_bytes(host + "/sensors-coretemp-isa-0000/temperature-temp1.rrd", "");
  StuckSource source;
  FindingsStage stage(day_ending_at_kend(host), source);
  source.wait_until_blocked();
  EXPECT_EQ(stage.cancel(), std::vector<std::string>{"finding left out: cannot read " + host +
                                                     "/cpu-0/cpu-state1000.rrd (AVERAGE): broken"});
}

TEST(FindingsStageTest, EachCheckKeepsAFewWarningsAndCountsTheRest) {
  TempFolder folder{"warnings"};
  StuckSource source;
  CheckRun run(day_ending_at_kend(folder / "host"), source);
  run.begin_check();
  for (int i = 0; i < 50; ++i) run.warn("warning " + std::to_string(i));
  run.end_check();
  const CheckOutcome outcome = run.take();
  ASSERT_EQ(outcome.warnings.size(), CheckRun::kWarningsPerCheck + 1);
  EXPECT_EQ(outcome.warnings.front(), "warning 0");
  EXPECT_EQ(outcome.warnings.back(), "and 45 more warnings of the same check not shown");
}

}  // namespace
}  // namespace kelmotra
