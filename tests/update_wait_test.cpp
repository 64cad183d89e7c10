#include "rrd/update_wait.h"

#include <gtest/gtest.h>
#include <rrd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "rrd_fixture.h"
#include "temp_folder.h"

namespace kelmotra {
namespace {

using std::chrono::milliseconds;
using testing_support::TempFolder;

// An RRD file of 10 s steps whose last update was an hour ago.
void create_stale_rrd(const std::string& path) {
  const char* defs[] = {"DS:value:GAUGE:20:U:U", "RRA:AVERAGE:0.5:1:1200"};
  rrd_clear_error();
  ASSERT_EQ(rrd_create_r(path.c_str(), 10, std::time(nullptr) - 3600, 2, defs), 0)
      << rrd_get_error();
}

TEST(UpdateWaitTest, ReturnsAtOnceForARecentFileAndAtTheBoundOtherwise) {
  TempFolder folder("updatewait");
  testing_support::create_rrd(folder / "recent.rrd", {"value:GAUGE"});
  create_stale_rrd(folder / "stale.rrd");
  testing_support::write_bytes(folder / "garbage.rrd", std::string(4096, 'x'));
  struct Row {
    const char* file;
    bool recent;
  };
  const Row rows[] = {
      {"recent.rrd", true},
      {"stale.rrd", false},
      {"garbage.rrd", false},
      {"missing.rrd", false},
  };
  for (const Row& row : rows) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_recent_update(folder / row.file, milliseconds(row.recent ? 120000 : 100)),
              row.recent)
        << row.file;
    // A file that is not recent is waited for up to the bound.
    if (!row.recent) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(100)) << row.file;
    }
  }
}

// The file is read again while waiting: an update written meanwhile ends the wait.
TEST(UpdateWaitTest, EndsWhenTheFileIsUpdatedMeanwhile) {
  TempFolder folder("updatewait");
  const std::string path = folder / "load.rrd";
  create_stale_rrd(path);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    std::this_thread::sleep_for(milliseconds(200));
    const std::string update = "N:1";
    const char* updates[] = {update.c_str()};
    _exit(rrd_update_r(path.c_str(), nullptr, 1, updates) == 0 ? 0 : 1);
  }
  EXPECT_TRUE(wait_for_recent_update(path, milliseconds(120000)));
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace kelmotra
