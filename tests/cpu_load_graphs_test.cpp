/*
 * Runs the CPU, load and temperature graph generators through run_protocol over a data root that
 * each test fills itself. When the context carries a RecordingRenderer, the drawing arguments are
 * read back from it; otherwise the real library writes a PNG under images_. Warnings are checked
 * in the captured stderr, and the returned entries show which graphs have an image. The last test
 * has a second process lock the data file to check how long drawing waits for it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/failure.h"
#include "graph_data_fixture.h"
#include "graphs/generate_cpus_graphs.h"
#include "graphs/generate_load_graphs.h"
#include "graphs/generate_sensors_graphs.h"
#include "graphs/section_run.h"
#include "recording_renderer.h"
#include "rrd_fixture.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::RecordingRenderer;

// The data root fixture with a helper that fills one CPU's folder.
class GraphTest : public testing_support::GraphDataTest {
 protected:
  // Touches the seven state files of one CPU except those named in `skip`: add_cpu(2, {"wait"})
  // leaves cpu-2 with six files, from cpu-idle.rrd to cpu-wait.rrd's neighbour cpu-user.rrd.
  void add_cpu(int index, const std::vector<std::string>& skip = {}) {
    for (const char* s : {"idle", "interrupt", "nice", "softirq", "system", "user", "wait"}) {
      if (std::find(skip.begin(), skip.end(), s) != skip.end()) continue;
      touch("cpu-" + std::to_string(index) + "/cpu-" + s + ".rrd");
    }
  }
};

// One graph per processor online, each over the window it is given.
TEST_F(GraphTest, OneCpuGraphPerProcessorOnlineOverTheGivenWindow) {
  // The number of folders is fixed while the expected count comes from sysconf, so a generator
  // that counted folders would return 64 entries and fail on a machine with, say, 8 processors
  // online.
  for (int i = 0; i < 64; ++i) add_cpu(i);
  RecordingRenderer recorder;
  auto entries = run_protocol(CpusGraphGenerator(context(recorder, "-1h")));
  ASSERT_EQ(entries.size(), static_cast<size_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
  ASSERT_EQ(recorder.calls.size(), entries.size());
  EXPECT_EQ(*entries[0], images_ + "/cpu-0_utilization.png");
  for (const auto& args : recorder.calls) {
    // The window is read from positions 3 to 6, so seven arguments must exist before the iterators
    // are formed; the ASSERT ends the test instead of reading past the end.
    ASSERT_GE(args.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(args.begin() + 3, args.begin() + 7),
              (std::vector<std::string>{"--start", "-1h", "--end", "now"}))
        << args.front();
  }
}

TEST_F(GraphTest, CpuWithAMissingFileKeepsItsPlaceAndWarnsWithTheWholeMap) {
  // CPU 2 is the third processor, so with fewer online the list would have no entries[2] to look
  // at.
  if (::sysconf(_SC_NPROCESSORS_ONLN) < 3) GTEST_SKIP() << "needs three processors";
  for (int i = 0; i < 64; ++i)
    add_cpu(i, i == 2 ? std::vector<std::string>{"wait"} : std::vector<std::string>{});
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  auto entries = run_protocol(CpusGraphGenerator(context(recorder)));
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_TRUE(entries[0] && entries[1]);
  // The empty optional holds CPU 2's place, so an index in the list still equals the CPU number.
  EXPECT_FALSE(entries[2]);
  const std::string dir = host_ + "/cpu-2/";
  // The warning prints the paths of all seven states, the six present files included, and does not
  // single out cpu-wait.rrd.
  EXPECT_NE(log.find("WARNING - One or more RRD files are missing. {'idle': '" + dir +
                     "cpu-idle.rrd', 'interrupt': '" + dir + "cpu-interrupt.rrd', 'nice': '" + dir +
                     "cpu-nice.rrd', 'softirq': '" + dir + "cpu-softirq.rrd', 'system': '" + dir +
                     "cpu-system.rrd', 'user': '" + dir + "cpu-user.rrd', 'wait': '" + dir +
                     "cpu-wait.rrd'}\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("CpusGraphGenerator - INFO - Done"), std::string::npos);
}

TEST_F(GraphTest, MissingSingleFilesWarnWithThePlainPath) {
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  auto temp = run_protocol(CputempGraphGenerator(context(recorder)));
  auto load = run_protocol(LoadStateGraphGenerator(context(recorder)));
  std::string log = testing::internal::GetCapturedStderr();
  // A generator with a single graph also keeps its place: the result is one empty entry, not an
  // empty list.
  EXPECT_EQ(temp, std::vector<GraphEntry>{std::nullopt});
  EXPECT_EQ(load, std::vector<GraphEntry>{std::nullopt});
  // The missing file is noticed before drawing, so the renderer is not reached.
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
  // An entry is an optional, so it has to hold a path before the lines below dereference it.
  ASSERT_TRUE(entries.at(0));
  std::ifstream png(*entries[0], std::ios::binary);
  std::string header(24, '\0');
  png.read(header.data(), 24);
  // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the substring from
  // index 1.
  EXPECT_EQ(header.substr(1, 3), "PNG");
  EXPECT_GT(fs::file_size(*entries[0]), 1000u);

  // A present file the library cannot read ends the run with its message.
  std::ofstream(host_ + "/load/load.rrd", std::ios::trunc) << "not an rrd";
  try {
    run_protocol(LoadStateGraphGenerator(context("-1h")));
    // FAIL returns from the test, so a run that wrongly succeeds is reported here; the expected
    // path goes through the catch below.
    FAIL() << "a damaged file must fail";
  } catch (const Failure& e) {
    // The message is searched for the image being drawn, not for the damaged data file.
    EXPECT_NE(std::string(e.what()).find(images_ + "/load.png"), std::string::npos) << e.what();
  }
}

// Holds a write lock on `path` from another process, as collectd does while it
// updates the file, for `hold`; released (the process ended) on destruction.
class WriterLock {
 public:
  // Returns once the child has reported its lock or has ended without one, so a caller that sees
  // locked() true knows the lock was taken before drawing starts.
  WriterLock(const std::string& path, std::chrono::milliseconds hold) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child opens and locks the file itself because these locks belong to a process: a
      // forked child does not inherit them, and a process does not conflict with its own.
      int fd = ::open(path.c_str(), O_RDWR);
      // Zero-initialised start and length, counted from SEEK_SET, cover the file from its first
      // byte to its end, however long it is.
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      // F_SETLK fails at once instead of waiting. The child then exits without writing its byte,
      // which the parent sees as end of file.
      if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      ::usleep(static_cast<useconds_t>(hold.count() * 1000));
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the byte arrives or the child ends. The parent has closed its own write end,
    // since otherwise this read would never see end of file after a failed lock.
    locked_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  // SIGKILL cuts short a hold that is still running, and the lock goes with the process. A child
  // that has already exited stays a zombie until the waitpid here.
  ~WriterLock() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would signal and reap the same process a second time.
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
  // The two holds bracket the accepted wait: drawing must outlast 300 ms but give up before 6000
  // ms.
  for (const Row& row : {Row{"a write's moment", std::chrono::milliseconds(300), true},
                         Row{"a lock that stays", std::chrono::milliseconds(6000), false}}) {
    SCOPED_TRACE(row.name);
    // Removes an image left by an earlier row, so the exists check can only be met by this run.
    fs::remove(images_ + "/load.png");
    // Declared inside the loop so that each row's child is ended before the next row starts.
    WriterLock lock(host_ + "/load/load.rrd", row.hold);
    ASSERT_TRUE(lock.locked());
    try {
      auto entries = run_protocol(LoadStateGraphGenerator(context("-1h")));
      // Reached only when the run did not throw, so a row that expects a refusal fails here.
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
