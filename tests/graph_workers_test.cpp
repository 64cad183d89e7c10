#include "workers/graph_workers.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rrd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/content_digest.h"
#include "base/failure.h"
#include "base/unique_fd.h"
#include "child_processes.h"
#include "daemon_process.h"
#include "failure_of.h"
#include "graphs/graph_call.h"
#include "graphs/metric_files.h"
#include "rrd_fixture.h"
#include "temp_folder.h"
#include "workers/pool_renderer.h"
#include "workers/worker_loop.h"
#include "workers/worker_pool.h"
#include "workers/worker_start.h"

namespace kelmotra {
namespace {

using testing_support::child_pids;
using testing_support::create_rrd;
using testing_support::failure_of;
using testing_support::read_bytes;
using testing_support::TempFolder;

// Whether `needle` is anywhere in the readable memory of process `pid` (regions
// up to 1 GiB: the sanitizers' reserved shadow is skipped); nullopt when its
// memory cannot be read at all.
std::optional<bool> memory_holds(pid_t pid, const std::string& needle) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const UniqueFd mem(::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC));
  if (mem.get() < 0) return std::nullopt;
  std::ifstream maps(proc + "/maps");
  bool read_any = false;
  std::string chunk;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    const size_t dash = range.find('-');
    const uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (perms[0] != 'r' || end - start > (1ULL << 30)) continue;
    // Chunks overlap by the needle's length, so no match is cut in two.
    for (uint64_t at = start; at < end;) {
      chunk.resize(std::min<uint64_t>(end - at, 1 << 20));
      const ssize_t got = ::pread(mem.get(), chunk.data(), chunk.size(), static_cast<off_t>(at));
      if (got <= 0) break;  // [vvar] and the like
      read_any = true;
      chunk.resize(static_cast<size_t>(got));
      if (chunk.find(needle) != std::string::npos) return true;
      if (at + static_cast<uint64_t>(got) >= end || chunk.size() <= needle.size()) break;
      at += chunk.size() - (needle.size() - 1);
    }
  }
  if (!read_any) return std::nullopt;
  return false;
}

// The NUL-separated arguments of process `pid`.
std::vector<std::string> command_line_of(pid_t pid) {
  std::vector<std::string> args;
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

class GraphWorkersTest : public ::testing::Test {
 protected:
  void SetUp() override { create_rrd(rrd_, {"value:GAUGE"}); }

  // An argument list drawing `rrd` into images/{name}.png over a fixed hour.
  std::vector<std::string> graph(const std::string& name, const std::string& rrd) const {
    return {folder_ / (name + ".png"),
            "--start",
            std::to_string(end_ - 3600),
            "--end",
            std::to_string(end_),
            "--width",
            "300",
            "--height",
            "100",
            "--title",
            "value",
            "DEF:v=" + rrd + ":value:AVERAGE",
            "LINE1:v#0000FF:value"};
  }

  TempFolder folder_{"workers"};
  const std::string rrd_ = folder_ / "data/value.rrd";
  const time_t end_ = std::time(nullptr) / 10 * 10;
};

TEST_F(GraphWorkersTest, InMemoryDrawingWritesTheBytesLibrrdWouldWrite) {
  // What librrd itself writes when it opens the image path.
  std::vector<std::string> reference = graph("reference", rrd_);
  std::vector<char*> argv = {const_cast<char*>("graph")};
  for (std::string& a : reference) argv.push_back(a.data());
  rrd_clear_error();
  rrd_info_t* info = rrd_graph_v(static_cast<int>(argv.size()), argv.data());
  ASSERT_NE(info, nullptr) << rrd_get_error();
  rrd_info_free(info);

  std::vector<std::string> args = graph("drawn", rrd_);
  draw_with_librrd(args);
  const std::string drawn = read_bytes(args.front());
  ASSERT_GT(drawn.size(), 8u);
  EXPECT_EQ(drawn.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_TRUE(drawn == read_bytes(reference.front())) << "the PNG bytes differ";
  // librrd was never told the path, so a failed graph leaves nothing behind.
  std::vector<std::string> broken = graph("broken", folder_ / "data/missing.rrd");
  EXPECT_EQ(failure_of([&] { draw_with_librrd(broken); }),
            "cannot draw graph " + broken.front() + ": opening '" + folder_ / "data/missing.rrd" +
                "': No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(broken.front()));
}

// Every file a DEF element names passes the header check before librrd opens
// it: librrd would read past the end of a file cut short, and its open of a
// FIFO would block until the graph's deadline.
TEST_F(GraphWorkersTest, EveryDrawnFilePassesTheHeaderCheckFirst) {
  const auto cut_short = [](const std::string& p) { std::filesystem::resize_file(p, 2000); };
  struct Row {
    const char* name;
    std::string file;
    std::function<void(const std::string&)> craft;
    std::string reason;
  } rows[] = {
      {"cut short", folder_ / "data/short.rrd", cut_short, "the file is shorter than its archives"},
      {"cut short, a ':' in the path", folder_ / "data/with:colon.rrd", cut_short,
       "the file is shorter than its archives"},
      {"a FIFO", folder_ / "data/fifo.rrd",
       [](const std::string& p) {
         std::filesystem::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       "not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    create_rrd(row.file, {"value:GAUGE"});
    row.craft(row.file);
    std::vector<std::string> args = graph("checked", rrd_);
    args.push_back("DEF:w=" + element_path(row.file) + ":value:AVERAGE");
    args.push_back("LINE1:w#FF0000:other");
    EXPECT_EQ(
        failure_of([&] { draw_with_librrd(args); }),
        "cannot draw graph " + args.front() + ": cannot read " + row.file + ": " + row.reason);
    EXPECT_FALSE(std::filesystem::exists(args.front()));
  }
}

TEST_F(GraphWorkersTest, PoolReportsTheFirstFailureInHandingOrderAsInPlaceDrawingDoes) {
  std::vector<std::vector<std::string>> graphs;
  for (int i = 0; i < 8; ++i) {
    bool broken = i == 3 || i == 6;
    graphs.push_back(
        graph("g" + std::to_string(i),
              broken ? folder_ / ("data/missing" + std::to_string(i) + ".rrd") : rrd_));
  }
  const std::string in_place = failure_of([&] {
    for (const auto& args : graphs) draw_with_librrd(args);
  });
  ASSERT_NE(in_place, "");

  WorkerPool pool(3);
  PoolRenderer renderer(pool);
  const std::string pooled = failure_of([&] {
    for (const auto& args : graphs) renderer.draw(args);
    renderer.finish();
  });
  EXPECT_EQ(pooled, in_place);
  for (int i : {0, 1, 2}) EXPECT_TRUE(std::filesystem::exists(graphs[i].front())) << "graph " << i;

  // The failure is reported once; the pool draws on afterwards.
  const std::vector<std::string> again = graph("again", rrd_);
  EXPECT_EQ(failure_of([&] {
              renderer.draw(again);
              renderer.finish();
            }),
            "");
  EXPECT_EQ(read_bytes(again.front()).substr(0, 4), "\x89PNG");
}

// Whoever draws a graph checks the PNG it writes and hands back the digest of
// exactly the bytes on disk: in this process and from a worker.
TEST_F(GraphWorkersTest, TheDrawerHandsBackTheDigestOfTheCheckedPng) {
  WorkerPool pool(2);
  PoolRenderer pooled(pool);
  LibrrdRenderer in_place;
  for (GraphRenderer* renderer : std::vector<GraphRenderer*>{&in_place, &pooled}) {
    const std::vector<std::string> args = graph(renderer == &in_place ? "here" : "there", rrd_);
    renderer->draw(args);
    renderer->finish();
    SCOPED_TRACE(args.front());
    EXPECT_EQ(renderer->take_checked_digest(args.front()),
              content_digest(read_bytes(args.front())));
    EXPECT_EQ(renderer->take_checked_digest(args.front()), "") << "a digest is handed over once";
    EXPECT_EQ(renderer->take_checked_digest(folder_ / "never-drawn.png"), "");
  }
}

TEST_F(GraphWorkersTest, AWorkerKilledMidGraphFailsThatGraphAndStopLeavesNoChild) {
  WorkerPool pool(1);
  PoolRenderer renderer(pool);
  const std::vector<pid_t> workers = child_pids();
  ASSERT_EQ(workers.size(), 1u);
  const pid_t worker = workers.front();
  // Held still, the worker has the request in hand and cannot answer it.
  ASSERT_EQ(::kill(worker, SIGSTOP), 0);
  const std::vector<std::string> args = graph("lost", rrd_);
  renderer.draw(args);
  ASSERT_EQ(::kill(worker, SIGKILL), 0);
  EXPECT_EQ(failure_of([&] { renderer.finish(); }), "cannot draw graph " + args.front() +
                                                        ": graph worker " + std::to_string(worker) +
                                                        " was killed by signal 9 (Killed)");
  // Nothing is left to draw with; the next graph fails with a reason too.
  EXPECT_NE(failure_of([&] {
              renderer.draw(args);
              renderer.finish();
            }),
            "");
  pool.stop();
  EXPECT_TRUE(child_pids().empty());
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// A worker that never answers (here held still) is killed at its graph's
// deadline, and that graph fails naming the deadline.
TEST_F(GraphWorkersTest, AWorkerPastTheDeadlineIsKilledAndFailsItsGraph) {
  WorkerPool pool(1, kThisProgram, std::chrono::milliseconds(300));
  PoolRenderer renderer(pool);
  const std::vector<pid_t> workers = child_pids();
  ASSERT_EQ(workers.size(), 1u);
  ASSERT_EQ(::kill(workers.front(), SIGSTOP), 0);
  const std::vector<std::string> args = graph("late", rrd_);
  const auto start = std::chrono::steady_clock::now();
  renderer.draw(args);
  EXPECT_EQ(failure_of([&] { renderer.finish(); }),
            "cannot draw graph " + args.front() + ": graph worker " +
                std::to_string(workers.front()) +
                " did not finish it within 0.3 s (graph_timeout) and was killed");
  const double taken =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(taken, 0.3);
  // A worker nobody kills would hold the pool for ever: the bound is generous.
  EXPECT_LT(taken, 60.0);
  EXPECT_TRUE(child_pids().empty()) << "the late worker was not reaped";
}

TEST_F(GraphWorkersTest, WorkersHoldOnlyStandardStreamsAndTheirChannel) {
  // A descriptor of the program's own must not reach a worker.
  const int own = ::dup(STDERR_FILENO);
  ASSERT_GE(own, 0);
  WorkerPool pool(2);
  const std::vector<pid_t> workers = child_pids();
  ASSERT_EQ(workers.size(), 2u);
  for (pid_t worker : workers) {
    std::vector<std::string> open;
    // The worker closes its descriptors right after fork; a busy machine may
    // take a while to get it there.
    testing_support::wait_until(120, [&] {
      open.clear();
      for (const auto& entry :
           std::filesystem::directory_iterator("/proc/" + std::to_string(worker) + "/fd")) {
        open.push_back(entry.path().filename().string());
      }
      return open.size() <= 4;
    });
    std::sort(open.begin(), open.end());
    EXPECT_EQ(open, (std::vector<std::string>{"0", "1", "2", "3"})) << "worker " << worker;
  }
  ::close(own);
}

TEST_F(GraphWorkersTest, WorkersAreTheProgramExecutedAnewWithNothingOfItsMemory) {
  // Made at run time, so it is in no file the worker maps; only this heap holds it.
  std::random_device random;
  std::string secret = "kelmotra-heap-secret-";
  for (int i = 0; i < 4; ++i) secret += std::to_string(random());
  // The search finds it in a child that a plain fork made.
  int hold[2];
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  UniqueFd hold_read(hold[0]);
  UniqueFd hold_write(hold[1]);
  const pid_t forked = ::fork();
  ASSERT_GE(forked, 0);
  if (forked == 0) {
    char byte;
    hold_write.reset();
    while (::read(hold_read.get(), &byte, 1) < 0) {
    }
    ::_exit(0);
  }
  const std::optional<bool> in_forked = memory_holds(forked, secret);
  hold_write.reset();
  ASSERT_EQ(::waitpid(forked, nullptr, 0), forked);

  WorkerPool pool(2);
  const std::vector<pid_t> workers = child_pids();
  ASSERT_EQ(workers.size(), 2u);
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  for (pid_t worker : workers) {
    SCOPED_TRACE("worker " + std::to_string(worker));
    if (in_forked.has_value()) {
      EXPECT_EQ(memory_holds(worker, secret), std::optional<bool>(false));
    }
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(worker) + "/exe"), self);
    EXPECT_THAT(command_line_of(worker),
                ::testing::ElementsAre(::testing::_, kGraphWorkerMode, std::to_string(::getpid()),
                                       ::testing::_));
  }
  if (!in_forked.has_value()) GTEST_SKIP() << "this process may not read its children's memory";
  EXPECT_EQ(in_forked, std::optional<bool>(true)) << "the search misses what a fork copies";
}

// A worker program that cannot run fails the pool's start with its reason; one
// that runs and ends fails the first graph it is handed. Neither leaves a child.
TEST_F(GraphWorkersTest, AWorkerProgramThatCannotServeFailsCleanly) {
  const std::string not_executable = folder_ / "not-executable";
  testing_support::write_bytes(not_executable, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(not_executable.c_str(), 0600), 0);
  struct Row {
    std::string program;
    std::string failure;  // a regular expression for the whole message
  };
  const std::vector<Row> cases = {
      {folder_ / "absent",
       "cannot start graph worker " + folder_ / "absent" + ": No such file or directory"},
      {not_executable, "cannot start graph worker " + not_executable + ": Permission denied"},
      {folder_.path(), "cannot start graph worker " + folder_.path() + ": Permission denied"},
      // Runs, but knows nothing of the worker mode.
      {"/bin/true", "cannot draw graph .*/a\\.png: graph worker [0-9]+ ended with exit status 0"},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.program);
    const std::string failure = failure_of([&] {
      WorkerPool pool(3, row.program);
      PoolRenderer renderer(pool);
      renderer.draw(graph("a", rrd_));
      renderer.finish();
    });
    EXPECT_THAT(failure, ::testing::MatchesRegex(row.failure));
    EXPECT_TRUE(child_pids().empty());
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  }
}

// A child's start is awaited within its deadline: a word, the pipe's end, or
// neither in time (a child stopped between fork and exec keeps its end open),
// which is a failure instead of a wait for ever.
TEST(WorkerStartTest, TheChildsWordIsAwaitedWithinTheDeadline) {
  struct Row {
    const char* name;
    bool write_word;
    bool close_end;
    ssize_t expected;
    int expected_errno;
  };
  const Row rows[] = {
      {"a word", true, false, 4, 0},
      {"the pipe ends", false, true, 0, 0},
      {"nothing in time", false, false, -1, ETIMEDOUT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    if (row.write_word) {
      ASSERT_EQ(::write(write_end.get(), "word", 4), 4);
    }
    if (row.close_end) write_end.reset();
    char word[8];
    errno = 0;
    const ssize_t got =
        read_start_word(read_end.get(), word, sizeof word, std::chrono::milliseconds(200));
    EXPECT_EQ(got, row.expected);
    if (row.expected < 0) {
      EXPECT_EQ(errno, row.expected_errno);
    }
  }
}

// The checks read with librrd beside the drawing only when the drawing is in
// other processes: the run's drawing says so while its workers run, and no
// longer once they are stopped and drawing falls back to this process.
TEST(GraphWorkersDrawingTest, SaysWhetherItDrawsOutOfProcess) {
  GraphWorkers in_place(1);
  EXPECT_FALSE(in_place.renderer().out_of_process());
  GraphWorkers workers(2);
  EXPECT_TRUE(workers.renderer().out_of_process());
  workers.stop();
  EXPECT_FALSE(workers.renderer().out_of_process());
  EXPECT_TRUE(child_pids().empty());
}

}  // namespace
}  // namespace kelmotra
