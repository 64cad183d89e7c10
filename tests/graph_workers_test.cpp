#include <gtest/gtest.h>
#include <rrd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "child_processes.h"
#include "graphs/graph_call.h"
#include "rrd_fixture.h"
#include "base/failure.h"
#include "temp_folder.h"
#include "workers/pool_renderer.h"
#include "workers/worker_pool.h"

namespace kelmotra {
namespace {

using testing_support::child_pids;
using testing_support::create_rrd;
using testing_support::read_bytes;
using testing_support::TempFolder;

// The message of the Failure that `step` throws; empty when it throws none.
template <typename Step>
std::string failure_of(Step step) {
  try {
    step();
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

class GraphWorkersTest : public ::testing::Test {
 protected:
  void SetUp() override { create_rrd(rrd_, {"value:GAUGE"}); }

  // An argument list drawing `rrd` into images/{name}.png over a fixed hour.
  std::vector<std::string> graph(const std::string& name, const std::string& rrd) const {
    return {folder_ / (name + ".png"), "--start", std::to_string(end_ - 3600), "--end",
            std::to_string(end_), "--width", "300", "--height", "100", "--title", "value",
            "DEF:v=" + rrd + ":value:AVERAGE", "LINE1:v#0000FF:value"};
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

TEST_F(GraphWorkersTest, PoolReportsTheFirstFailureInHandingOrderAsInPlaceDrawingDoes) {
  std::vector<std::vector<std::string>> graphs;
  for (int i = 0; i < 8; ++i) {
    bool broken = i == 3 || i == 6;
    graphs.push_back(graph("g" + std::to_string(i),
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
  EXPECT_EQ(failure_of([&] { renderer.finish(); }),
            "cannot draw graph " + args.front() + ": graph worker " + std::to_string(worker) +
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

TEST_F(GraphWorkersTest, WorkersHoldOnlyStandardStreamsAndTheirChannel) {
  // A descriptor of the program's own must not reach a worker.
  const int own = ::dup(STDERR_FILENO);
  ASSERT_GE(own, 0);
  WorkerPool pool(2);
  const std::vector<pid_t> workers = child_pids();
  ASSERT_EQ(workers.size(), 2u);
  for (pid_t worker : workers) {
    std::vector<std::string> open;
    // The worker closes its descriptors right after fork; give it a moment.
    for (int attempt = 0; attempt < 200; ++attempt) {
      open.clear();
      for (const auto& entry :
           std::filesystem::directory_iterator("/proc/" + std::to_string(worker) + "/fd")) {
        open.push_back(entry.path().filename().string());
      }
      if (open.size() <= 4) break;
      ::usleep(10000);
    }
    std::sort(open.begin(), open.end());
    EXPECT_EQ(open, (std::vector<std::string>{"0", "1", "2", "3"})) << "worker " << worker;
  }
  ::close(own);
}

}  // namespace
}  // namespace kelmotra
