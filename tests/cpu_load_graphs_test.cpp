#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "graph_data_fixture.h"
#include "graphs/generate_cpus_graphs.h"
#include "graphs/generate_load_graphs.h"
#include "graphs/generate_sensors_graphs.h"
#include "graphs/section_run.h"
#include "recording_renderer.h"
#include "rrd_fixture.h"
#include "base/failure.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::RecordingRenderer;

// The data root fixture with a helper that fills one CPU's folder.
class GraphTest : public testing_support::GraphDataTest {
 protected:
  void add_cpu(int index, const std::vector<std::string>& skip = {}) {
    for (const char* s : {"idle", "interrupt", "nice", "softirq", "system", "user", "wait"}) {
      if (std::find(skip.begin(), skip.end(), s) != skip.end()) continue;
      touch("cpu-" + std::to_string(index) + "/cpu-" + s + ".rrd");
    }
  }
};

TEST_F(GraphTest, CpuGraphArgumentsAreExact) {
  for (int i = 0; i < 64; ++i) add_cpu(i);
  RecordingRenderer recorder;
  auto entries = run_protocol(CpusGraphGenerator(context(recorder, "-1h")));
  ASSERT_EQ(entries.size(), static_cast<size_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
  ASSERT_FALSE(recorder.calls.empty());
  const auto& args = recorder.calls[0];
  ASSERT_EQ(args.size(), 76u);
  std::vector<std::string> head = {images_ + "/cpu-0_utilization.png", "--title", "cpu-0 利用率",
                                   "--start", "-1h", "--end", "now", "--vertical-label",
                                   "Jiffies", "--width", "897", "--height", "368",
                                   "--lower-limit", "0", "--upper-limit", "100", "--rigid",
                                   "--alt-autoscale-max", "COMMENT:\\n"};
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 20), head);
  const std::string idle = host_ + "/cpu-0/cpu-user.rrd";
  std::vector<std::string> user = {"DEF:user=" + idle + ":value:AVERAGE",
                                   "LINE1:user#3366CC:User",
                                   "AREA:user#3366CC80",
                                   "GPRINT:user:MIN:%1.2lf Min,",
                                   "GPRINT:user:AVERAGE:%1.2lf Avg,",
                                   "GPRINT:user:MAX:%1.2lf Max,",
                                   "GPRINT:user:LAST:%1.2lf Last",
                                   "COMMENT:# 用户进程执行时间\\n"};
  EXPECT_EQ(std::vector<std::string>(args.begin() + 20, args.begin() + 28), user);
  EXPECT_EQ(args[75], "COMMENT:# CPU 等待 I/O 操作时间\\n");
  EXPECT_EQ(args[69], "LINE1:wait#FFDB58:Wait");
  EXPECT_EQ(*entries[0], images_ + "/cpu-0_utilization.png");
}

TEST_F(GraphTest, CpuGraphDrawsTheSevenStatesInDrawingOrder) {
  add_cpu(0);
  RecordingRenderer recorder;
  const GraphEntry entry =
      CpusGraphGenerator(context(recorder)).generate_combined_cpu_graph("cpu-0");
  EXPECT_EQ(entry, GraphEntry(images_ + "/cpu-0_utilization.png"));
  ASSERT_EQ(recorder.calls.size(), 1u);
  const auto& args = recorder.calls[0];
  ASSERT_EQ(args.size(), 76u);
  struct State {
    const char* name;
    const char* colour;
    const char* legend;
    const char* description;
  };
  const State states[] = {
      {"user", "#3366CC", "User", "# 用户进程执行时间"},
      {"system", "#B82E2E", "System", "# 内核进程执行时间"},
      {"softirq", "#29A329", "Softirq", "# 软中断执行时间"},
      {"idle", "#C7C7C7", "Idle", "# CPU 空闲时间"},
      {"nice", "#A878D1", "Nice", "# 优先级较低的用户进程执行时间"},
      {"interrupt", "#FF9900", "Interrupt", "# 硬中断执行时间"},
      {"wait", "#FFDB58", "Wait", "# CPU 等待 I/O 操作时间"},
  };
  size_t at = 20;
  for (const State& s : states) {
    const std::string n = s.name;
    const std::vector<std::string> expected = {
        "DEF:" + n + "=" + host_ + "/cpu-0/cpu-" + n + ".rrd:value:AVERAGE",
        "LINE1:" + n + s.colour + ":" + s.legend,
        "AREA:" + n + s.colour + "80",
        "GPRINT:" + n + ":MIN:%1.2lf Min,",
        "GPRINT:" + n + ":AVERAGE:%1.2lf Avg,",
        "GPRINT:" + n + ":MAX:%1.2lf Max,",
        "GPRINT:" + n + ":LAST:%1.2lf Last",
        "COMMENT:" + std::string(s.description) + "\\n"};
    EXPECT_EQ(std::vector<std::string>(args.begin() + at, args.begin() + at + 8), expected)
        << s.name;
    at += 8;
  }
}

TEST_F(GraphTest, CpuWithAMissingFileKeepsItsPlaceAndWarnsWithTheWholeMap) {
  if (::sysconf(_SC_NPROCESSORS_ONLN) < 3) GTEST_SKIP() << "needs three processors";
  for (int i = 0; i < 64; ++i) add_cpu(i, i == 2 ? std::vector<std::string>{"wait"}
                                                 : std::vector<std::string>{});
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  auto entries = run_protocol(CpusGraphGenerator(context(recorder)));
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_TRUE(entries[0] && entries[1]);
  EXPECT_FALSE(entries[2]);
  const std::string dir = host_ + "/cpu-2/";
  EXPECT_NE(log.find("WARNING - One or more RRD files are missing. {'idle': '" + dir +
                     "cpu-idle.rrd', 'interrupt': '" + dir + "cpu-interrupt.rrd', 'nice': '" +
                     dir + "cpu-nice.rrd', 'softirq': '" + dir + "cpu-softirq.rrd', 'system': '" +
                     dir + "cpu-system.rrd', 'user': '" + dir + "cpu-user.rrd', 'wait': '" + dir +
                     "cpu-wait.rrd'}\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("CpusGraphGenerator - INFO - Done"), std::string::npos);
}

TEST_F(GraphTest, TemperatureAndLoadArgumentsAreExact) {
  touch("sensors-coretemp-isa-0000/temperature-temp1.rrd");
  touch("load/load.rrd");
  RecordingRenderer recorder;
  run_protocol(CputempGraphGenerator(context(recorder)));
  run_protocol(LoadStateGraphGenerator(context(recorder)));
  ASSERT_EQ(recorder.calls.size(), 2u);
  const std::string t = host_ + "/sensors-coretemp-isa-0000/temperature-temp1.rrd";
  std::vector<std::string> temp = {
      images_ + "/temperature-temp1.png", "--start", "-24h", "--end", "now", "--title",
      "CPU整体温度", "--vertical-label", "CPU Temp", "--width", "897", "--height", "368",
      "--lower-limit", "0", "--rigid", "DEF:te_min=" + t + ":value:MIN",
      "DEF:te_avg=" + t + ":value:AVERAGE", "DEF:te_max=" + t + ":value:MAX",
      "LINE1:te_avg#FF0000:Average Temperature\\l", "AREA:te_avg#FF000080:Average Area",
      "GPRINT:te_min:MIN:%1.2lf°C Min,", "GPRINT:te_avg:AVERAGE:%1.2lf°C Avg,",
      "GPRINT:te_max:MAX:%1.2lf°C Max", "COMMENT:CPU整体温度\\n"};
  EXPECT_EQ(recorder.calls[0], temp);
  const std::string l = host_ + "/load/load.rrd";
  std::vector<std::string> load = {
      images_ + "/load.png", "--start", "-24h", "--end", "now", "--title", "系统平均负载",
      "--vertical-label", "Load", "--width", "897", "--height", "368", "--lower-limit", "0",
      "--rigid", "DEF:shortterm=" + l + ":shortterm:AVERAGE",
      "DEF:midterm=" + l + ":midterm:AVERAGE", "DEF:longterm=" + l + ":longterm:AVERAGE",
      "LINE1:shortterm#00E000:1 Min Average", "LINE1:midterm#0000FF:5 Min Average",
      "AREA:longterm#FF000080:15 Min Average"};
  EXPECT_EQ(recorder.calls[1], load);
}

TEST_F(GraphTest, MissingSingleFilesWarnWithThePlainPath) {
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  auto temp = run_protocol(CputempGraphGenerator(context(recorder)));
  auto load = run_protocol(LoadStateGraphGenerator(context(recorder)));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(temp, std::vector<GraphEntry>{std::nullopt});
  EXPECT_EQ(load, std::vector<GraphEntry>{std::nullopt});
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_NE(log.find("generate_sensors_graphs.CputempGraphGenerator - WARNING - "
                     "One or more RRD files are missing. " +
                     host_ + "/sensors-coretemp-isa-0000/temperature-temp1.rrd\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("generate_load_graphs.LoadStateGraphGenerator - WARNING - "
                     "One or more RRD files are missing. " +
                     host_ + "/load/load.rrd\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("generate_sensors_graphs.CputempGraphGenerator - INFO - Done\n"),
            std::string::npos);
  EXPECT_NE(log.find("generate_load_graphs.LoadStateGraphGenerator - INFO - Done\n"),
            std::string::npos);
}

TEST_F(GraphTest, RealLibraryDrawsAPngAndADamagedFileFails) {
  testing_support::create_rrd(host_ + "/load/load.rrd",
                              {"shortterm:GAUGE", "midterm:GAUGE", "longterm:GAUGE"});
  auto entries = run_protocol(LoadStateGraphGenerator(context("-1h")));
  ASSERT_TRUE(entries.at(0));
  std::ifstream png(*entries[0], std::ios::binary);
  std::string header(24, '\0');
  png.read(header.data(), 24);
  EXPECT_EQ(header.substr(1, 3), "PNG");
  EXPECT_GT(fs::file_size(*entries[0]), 1000u);

  // A present file the library cannot read ends the run with its message.
  std::ofstream(host_ + "/load/load.rrd", std::ios::trunc) << "not an rrd";
  try {
    run_protocol(LoadStateGraphGenerator(context("-1h")));
    FAIL() << "a damaged file must fail";
  } catch (const Failure& e) {
    EXPECT_NE(std::string(e.what()).find(images_ + "/load.png"), std::string::npos) << e.what();
  }
}

// Holds a write lock on `path` from another process, as collectd does while it
// updates the file, for `hold`; released (the process ended) on destruction.
class WriterLock {
 public:
  WriterLock(const std::string& path, std::chrono::milliseconds hold) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      ::usleep(static_cast<useconds_t>(hold.count() * 1000));
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    locked_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~WriterLock() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

// A file its writer holds for a moment is drawn once the lock is gone; one held
// for longer than a write takes ends the run with the library's message.
TEST_F(GraphTest, AFileLockedByItsWriterIsWaitedForBriefly) {
  testing_support::create_rrd(host_ + "/load/load.rrd",
                              {"shortterm:GAUGE", "midterm:GAUGE", "longterm:GAUGE"});
  struct Row {
    const char* name;
    std::chrono::milliseconds hold;
    bool drawn;
  };
  for (const Row& row : {Row{"a write's moment", std::chrono::milliseconds(300), true},
                         Row{"a lock that stays", std::chrono::milliseconds(6000), false}}) {
    SCOPED_TRACE(row.name);
    fs::remove(images_ + "/load.png");
    WriterLock lock(host_ + "/load/load.rrd", row.hold);
    ASSERT_TRUE(lock.locked());
    try {
      auto entries = run_protocol(LoadStateGraphGenerator(context("-1h")));
      EXPECT_TRUE(row.drawn);
      EXPECT_TRUE(fs::exists(images_ + "/load.png"));
    } catch (const Failure& e) {
      EXPECT_FALSE(row.drawn) << e.what();
      EXPECT_NE(std::string(e.what()).find("could not lock RRD"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kelmotra
