// The flush against the real daemons: collectd holding values in its rrdtool
// cache, and rrdcached holding updates; each started here on private sockets
// and folders, and stopped whatever happens. Skipped when not installed.
// The file layout (stat_head_t, …) to read a header without librrd's lock.
#define RRD_EXPORT_DEPRECATED
#include <gtest/gtest.h>
#include <rrd.h>
extern "C" {  // librrd's client header declares no C linkage itself
#include <rrd_client.h>
}

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "collectd/collectd_flush.h"
#include "daemon_process.h"
#include "temp_folder.h"

namespace kelmotra {
namespace {

using testing_support::DaemonProcess;
using testing_support::exists;
using testing_support::find_program;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::wait_until;
using testing_support::write_bytes;

constexpr const char* kPluginDir = "/usr/lib/collectd";
constexpr const char* kTypesDb = "/usr/share/collectd/types.db";

// The file's last update, read from its header without the lock that
// rrd_last_r takes: a reader holding that lock makes collectd's write fail.
time_t last_update(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  stat_head_t head{};
  if (!in.read(reinterpret_cast<char*>(&head), sizeof head)) return -1;
  in.seekg(static_cast<std::streamoff>(sizeof head + head.ds_cnt * sizeof(ds_def_t) +
                                       head.rra_cnt * sizeof(rra_def_t)));
  time_t last = -1;
  if (!in.read(reinterpret_cast<char*>(&last), sizeof last)) return -1;
  return last;
}

// The time of the newest value of `identifier` in collectd's own value cache,
// asked through its unixsock socket (LISTVAL); 0 when it has none or does not answer.
double newest_cached(const std::string& socket_path, const std::string& identifier) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::write(fd, "LISTVAL\n", 8) == 8) {
    // "N Values found" and N lines "{time} {identifier}"; the answer is small.
    char buffer[4096];
    for (ssize_t n; answer.size() < (1 << 20) && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      answer.append(buffer, static_cast<size_t>(n));
      const long announced = std::atol(answer.c_str());
      if (std::count(answer.begin(), answer.end(), '\n') > announced) break;
    }
  }
  ::close(fd);
  std::istringstream lines(answer);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t blank = line.find(' ');
    if (blank != std::string::npos && line.substr(blank + 1) == identifier) {
      return std::atof(line.c_str());
    }
  }
  return 0;
}

// collectd caching for a quarter of an hour, as its documentation recommends:
// without the flush the file would show only its creation for minutes.
TEST(CollectdFlushRealTest, CollectdWritesItsCacheOnFlush) {
  const std::string collectd = find_program({"/usr/sbin/collectd", "/usr/bin/collectd"});
  if (collectd.empty()) GTEST_SKIP() << "collectd is not installed";
  for (const char* plugin : {"load", "rrdtool", "unixsock", "logfile"}) {
    if (!exists(std::string(kPluginDir) + "/" + plugin + ".so")) {
      GTEST_SKIP() << "collectd has no " << plugin << " plugin here";
    }
  }
  TempFolder root("collectd-flush");
  const std::string socket = root / "collectd-unixsock";
  write_bytes(root / "collectd.conf",
              "FQDNLookup false\nHostname \"flushhost\"\n"
              "BaseDir \"" +
                  (root / "base") + "\"\nPIDFile \"" + (root / "collectd.pid") +
                  "\"\nPluginDir \"" + kPluginDir + "\"\nTypesDB \"" + kTypesDb +
                  "\"\nInterval 1\nReadThreads 1\nWriteThreads 1\n"
                  "LoadPlugin logfile\n<Plugin logfile>\n  File \"" +
                  (root / "collectd.log") +
                  "\"\n</Plugin>\n"
                  "LoadPlugin load\n"
                  "LoadPlugin rrdtool\n<Plugin rrdtool>\n  DataDir \"" +
                  (root / "data") +
                  "\"\n  CacheTimeout 120\n  CacheFlush 900\n</Plugin>\n"
                  "LoadPlugin unixsock\n<Plugin unixsock>\n  SocketFile \"" +
                  socket + "\"\n</Plugin>\n");
  DaemonProcess daemon({collectd, "-f", "-C", root / "collectd.conf"}, root / "collectd.out");
  const std::string file = root / "data/flushhost/load/load.rrd";
  ASSERT_TRUE(wait_until(120, [&] { return exists(file) && exists(socket); }))
      << read_bytes(root / "collectd.out") << read_bytes(root / "collectd.log");
  const time_t before = last_update(file);
  // Values newer than the file's creation reach the cache: two of them, so that
  // the older one has passed the one write thread, the rrdtool plugin's cache
  // included, before the newer one shows in collectd's value cache.
  double older = 0;
  double newer = 0;
  ASSERT_TRUE(wait_until(120,
                         [&] {
                           const double newest = newest_cached(socket, "flushhost/load/load");
                           if (newest > newer) {
                             older = newer;
                             newer = newest;
                           }
                           return older >= static_cast<double>(before) + 1;
                         }))
      << "newest cached value at " << newer << ", file created at " << before << "\n"
      << read_bytes(root / "collectd.log");
  ASSERT_TRUE(daemon.running()) << read_bytes(root / "collectd.log");
  ASSERT_EQ(last_update(file), before) << "collectd wrote without being asked";

  CollectdConfig config;
  config.rrdtool_loaded = true;
  config.unixsock_loaded = true;
  config.unixsock_socket_file = socket;
  FlushOutcome outcome = flush_collectd_caches(config, kFlushBound);
  EXPECT_TRUE(outcome.warnings.empty()) << outcome.warnings.front();
  EXPECT_EQ(outcome.summary.rfind("flushed collectd's rrdtool plugin caches through " + socket, 0),
            0u)
      << outcome.summary;
  // collectd answers first and writes in its own thread right after; on a busy
  // machine that thread may take a while.
  EXPECT_TRUE(wait_until(120,
                         [&] {
                           const time_t last = last_update(file);
                           return last > before && static_cast<double>(last) >= older - 1;
                         }))
      << "last update " << last_update(file) << ", a value of " << older << " was in the cache\n"
      << read_bytes(root / "collectd.log");
}

// rrdcached holding writes back for an hour: after the flush every update it
// held is in the file.
TEST(CollectdFlushRealTest, RrdcachedWritesEverythingOnFlush) {
  const std::string rrdcached = find_program({"/usr/bin/rrdcached", "/usr/sbin/rrdcached"});
  if (rrdcached.empty()) GTEST_SKIP() << "rrdcached is not installed";
  TempFolder root("rrdcached-flush");
  const std::string address = "unix:" + (root / "rrdcached.sock");
  std::filesystem::create_directories(root / "journal");
  std::filesystem::create_directories(root / "data/host");
  DaemonProcess daemon({rrdcached, "-g", "-l", address, "-j", root / "journal", "-b", root / "data",
                        "-B", "-w", "3600", "-f", "7200", "-p", root / "rrdcached.pid"},
                       root / "rrdcached.out");
  // The socket's file appears when rrdcached binds it, a moment before it listens.
  ASSERT_TRUE(wait_until(
      120, [&] { return exists(root / "rrdcached.sock") && rrdc_connect(address.c_str()) == 0; }))
      << rrd_get_error() << "\n"
      << read_bytes(root / "rrdcached.out");

  const std::string file = root / "data/host/load.rrd";
  const time_t now = std::time(nullptr);
  const char* definition[] = {"DS:value:GAUGE:20:U:U", "RRA:AVERAGE:0.5:1:100"};
  ASSERT_EQ(rrd_create_r(file.c_str(), 1, now - 20, 2, definition), 0) << rrd_get_error();
  for (time_t t = now - 10; t <= now - 1; ++t) {
    const std::string value = std::to_string(t) + ":" + std::to_string(t % 7);
    const char* values[] = {value.c_str()};
    ASSERT_EQ(rrdc_update(file.c_str(), 1, values), 0) << rrd_get_error();
  }
  rrdc_disconnect();
  ASSERT_LT(last_update(file), now - 1) << "rrdcached wrote without being asked";

  CollectdConfig config;
  config.rrdcached_loaded = true;
  config.rrdcached_daemon_address = address;
  config.rrdcached_data_dir = root / "data";
  FlushOutcome outcome = flush_collectd_caches(config, kFlushBound);
  EXPECT_TRUE(outcome.warnings.empty()) << outcome.warnings.front();
  EXPECT_EQ(outcome.summary.rfind("flushed rrdcached at " + address + " in ", 0), 0u)
      << outcome.summary;
  EXPECT_TRUE(wait_until(120, [&] { return last_update(file) == now - 1; }))
      << "last update " << last_update(file) << ", last value sent " << now - 1;
}

}  // namespace
}  // namespace kelmotra
