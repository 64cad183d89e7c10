/*
 * Drives the flush of collectd's and rrdcached's write caches against scripted fake daemons on
 * private sockets. Most tests fill a CollectdConfig by hand or read one from a collectd.conf in a
 * fresh temporary folder, then run flush_collectd_caches or flush_before_drawing on it. They
 * compare the warnings, the summary line and the answer recorded for each daemon, and where the
 * protocol matters also the request lines the fake received. A fake has to be listening before the
 * flush starts, because a missing socket is itself an outcome under test. Further tests need no
 * daemon: they check address parsing, the socket path, and the delay derived from collectd's
 * settings.
 */
#include "collectd/collectd_flush.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "collectd/line_socket.h"
#include "fake_daemon.h"
#include "temp_folder.h"

namespace kelmotra {
namespace {

using std::chrono::milliseconds;
using testing_support::FakeDaemon;
using testing_support::TempFolder;

// The limit handed to each flush_collectd_caches call here. It is short because a silent daemon
// makes a test wait nearly all of it, yet leaves a local fake ample time to answer.
constexpr milliseconds kBound{1500};
// The fake daemons hold a connection they never answer until the test ends, so
// a flush past its bound would wait for ever; this end only tells that apart
// from a busy machine's slowness.
constexpr double kGenerousEnd = 60;

// Uses the steady clock, so a change of the system time during a test cannot shorten or stretch
// the measured wait.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The smallest configuration in which collectd's side is flushed: the rrdtool plugin gives it a
// cache and unixsock gives a way to reach it. The rrdcached fields keep their defaults, so a test
// that wants that side sets them afterwards.
CollectdConfig unixsock_config(const std::string& socket_file) {
  CollectdConfig config;
  config.rrdtool_loaded = true;
  config.unixsock_loaded = true;
  config.unixsock_socket_file = socket_file;
  return config;
}

// Covers unix paths with and without the prefix, host names, and IPv6 with and without brackets. A
// unix path leaves host and port empty even though a default port is passed in.
TEST(CollectdFlushTest, AddressesAreReadAsLibrrdReadsThem) {
  struct Row {
    std::string text, unix_path, host, port;
  };
  // The bare ::1 is the delicate row: cutting at its last colon would give host ":" and port "1",
  // so an unbracketed address with several colons must stay whole. Brackets are stripped from the
  // host, and only what follows them can be a port.
  const std::vector<Row> rows = {
      {"unix:/run/rrdcached.sock", "/run/rrdcached.sock", "", ""},
      {"/run/rrdcached.sock", "/run/rrdcached.sock", "", ""},
      {"localhost", "", "localhost", "42217"},
      {"10.0.0.1:1234", "", "10.0.0.1", "1234"},
      {"[::1]:99", "", "::1", "99"},
      {"[::1]", "", "::1", "42217"},
      {"::1", "", "::1", "42217"},
  };
  for (const Row& row : rows) {
    SocketAddress address = parse_socket_address(row.text, "42217");
    EXPECT_EQ(address.unix_path, row.unix_path) << row.text;
    EXPECT_EQ(address.host, row.host) << row.text;
    EXPECT_EQ(address.port, row.port) << row.text;
  }
}

// One config is changed step by step, so the order counts: the last check still relies on the
// relative "c.sock" set before it. An absolute path is kept, a relative one is joined to the base
// directory, and a trailing slash there must not be doubled.
TEST(CollectdFlushTest, UnixsockPathFollowsCollectdsDefaults) {
  CollectdConfig config;
  EXPECT_EQ(unixsock_socket_path(config), "/var/run/collectd-unixsock");
  config.unixsock_socket_file = "/run/c.sock";
  EXPECT_EQ(unixsock_socket_path(config), "/run/c.sock");
  config.unixsock_socket_file = "c.sock";
  EXPECT_EQ(unixsock_socket_path(config), "/var/lib/collectd/c.sock");
  config.base_dir = "/srv/collectd/";
  EXPECT_EQ(unixsock_socket_path(config), "/srv/collectd/c.sock");
}

// Each way collectd's socket can fail is one warning naming the socket.
TEST(CollectdFlushTest, CollectdSocketProblemsAreOneWarningEach) {
  struct Row {
    std::string name;
    std::optional<std::string> reply;  // no daemon at all when empty
    std::string warning;               // expected inside the one warning
  };
  // The "counts errors" row begins with status 0 and still has to fail: the error count in the
  // text decides as well as the status. The "CLOSE" row must be reported as a connection that
  // ended, not as a garbled status line.
  const std::vector<Row> rows = {
      {"nothing behind the path", std::nullopt, "No such file or directory"},
      {"closes at once", "CLOSE", "the connection was closed without an answer"},
      {"refuses", "-1 Invalid option string `x'.\n", "refused \"FLUSH plugin=rrdtool\": -1"},
      {"counts errors", "0 Done: 0 successful, 1 errors\n", "0 Done: 0 successful, 1 errors"},
      {"garbles", "Hello\n", "answered \"Hello\", not a status line"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder root("flush");
    const std::string path = root / "collectd-unixsock";
    // Declared after the folder, so it is destroyed first and the fake is gone before its socket's
    // folder is cleaned up.
    std::optional<FakeDaemon> daemon;
    if (row.reply) {
      // The lambda dereferences the optional reply, so it is installed only when there is one. It
      // holds the row by reference, which works because the table outlives the daemon.
      daemon.emplace(FakeDaemon::listen_unix(path),
                     [&row](const std::string&) { return *row.reply; });
    }
    const auto start = std::chrono::steady_clock::now();
    FlushOutcome outcome = flush_collectd_caches(unixsock_config(path), kBound);
    EXPECT_LT(seconds_since(start), kGenerousEnd);
    ASSERT_EQ(outcome.warnings.size(), 1u);
    // rfind with position 0 can match only at the start, so comparing with 0 tests for a prefix.
    // The cause that follows is checked separately below.
    EXPECT_EQ(outcome.warnings[0].rfind(
                  "cannot flush collectd's write cache through its socket " + path + ": ", 0),
              0u)
        << outcome.warnings[0];
    EXPECT_NE(outcome.warnings[0].find(row.warning), std::string::npos) << outcome.warnings[0];
    EXPECT_EQ(outcome.summary.rfind("flushed nothing in ", 0), 0u) << outcome.summary;
    // A missing socket is told apart: the findings name it beside a stopped collectd.
    EXPECT_EQ(outcome.collectd.answer, row.reply ? SocketAnswer::Failed : SocketAnswer::Missing);
    EXPECT_EQ(outcome.collectd.socket, path);
  }
}

// How late a value may reach its file, from collectd's own configuration.
TEST(CollectdFlushTest, WriteBackDelayFollowsTheRrdtoolPluginsCache) {
  // The flushed column becomes FlushReport::complete. The last column tells whether the delay had
  // to assume rrdcached's own default.
  struct Row {
    const char* name;
    const char* configuration;
    bool flushed;
    long long seconds;
    bool rrdcached;
  };
  // The expected sum is two intervals plus, with a cache, CacheTimeout, RandomTimeout and
  // CacheFlush. A CacheFlush that is absent or below CacheTimeout counts as ten timeouts: 120 + 30
  // + 1200 + 20 = 1370 seconds in the fourth row. A complete flush leaves just the two intervals,
  // 20 by default, and an unflushed rrdcached adds 300. Some rows have a Plugin block without
  // LoadPlugin, and its cache settings still count.
  const Row rows[] = {
      {"no cache: two default intervals", "LoadPlugin rrdtool\n", false, 20, false},
      {"global interval", "Interval 60\nLoadPlugin rrdtool\n", false, 120, false},
      {"the plugin's own interval first",
       "Interval 60\n<LoadPlugin rrdtool>\n  Interval 30\n</LoadPlugin>\n", false, 60, false},
      {"cache without CacheFlush: ten timeouts",
       "LoadPlugin rrdtool\n<Plugin rrdtool>\n  CacheTimeout 120\n  RandomTimeout 30\n</Plugin>\n",
       false, 120 + 30 + 1200 + 20, false},
      {"CacheFlush below CacheTimeout: ten timeouts",
       "LoadPlugin rrdtool\n<Plugin rrdtool>\n  CacheTimeout 120\n  CacheFlush 60\n</Plugin>\n",
       false, 120 + 1200 + 20, false},
      {"CacheFlush as given", "<Plugin rrdtool>\n  CacheTimeout 120\n  CacheFlush 900\n</Plugin>\n",
       false, 120 + 900 + 20, false},
      {"a complete flush empties the cache",
       "<Plugin rrdtool>\n  CacheTimeout 120\n  CacheFlush 900\n</Plugin>\n", true, 20, false},
      {"rrdcached not flushed: its default delay",
       "LoadPlugin rrdcached\n<Plugin rrdcached>\n  DaemonAddress \"unix:/run/rrdcached.sock\"\n"
       "</Plugin>\n",
       false, 20 + 300, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder root("flush");
    // The settings go through a real file and the parser, so block nesting, such as an Interval
    // inside LoadPlugin, is tested together with the arithmetic.
    testing_support::write_bytes(root / "collectd.conf", row.configuration);
    const CollectdConfig config = read_collectd_config(root / "collectd.conf");
    FlushReport flush;
    flush.complete = row.flushed;
    const WriteBackDelay delay = write_back_delay(config, flush);
    EXPECT_EQ(delay.seconds, row.seconds);
    EXPECT_EQ(delay.rrdcached_assumed, row.rrdcached);
  }
}

// collectd's numbers are bounded before any sum: a value outside its range is
// ignored with one warning and the default used, so no huge timeout makes the
// allowance overflow (and a running collectd read as stopped).
TEST(CollectdFlushTest, OddNumbersAreIgnoredOnceAndTheDefaultUsed) {
  // Two ranges, because zero has a meaning for some settings only. Interval and CacheTimeout must
  // be above zero, while CacheFlush and RandomTimeout may be zero without a warning.
  const std::string above = "outside 0 < x <= 86400 seconds; the default is used";
  const std::string from_zero = "outside 0 <= x <= 86400 seconds; the default is used";
  struct Row {
    const char* configuration;
    long long seconds;
    std::string warning;  // "" when none
  };
  // A rejected value falls back one step, not to a fixed number: the plugin's Interval -5 yields
  // to the global 60, giving 120, and a rejected CacheTimeout means no cache, giving 20. Interval
  // 0.2 is accepted and must give 2, so a fraction does not vanish into a delay of zero. The last
  // row puts the settings at their upper limit: 172800 + 86400 + 86400 + 864000 + 300 = 1209900
  // seconds.
  const Row rows[] = {
      {"<Plugin rrdtool>\n  CacheTimeout 1e308\n</Plugin>\n", 20,
       "ignoring collectd's CacheTimeout 1e308: " + above},
      {"<Plugin rrdtool>\n  CacheTimeout 1e999\n</Plugin>\n", 20,
       "ignoring collectd's CacheTimeout 1e999: " + above},
      {"Interval 1e300\n", 20, "ignoring collectd's Interval 1e300: " + above},
      {"Interval 60\n<LoadPlugin rrdtool>\n  Interval -5\n</LoadPlugin>\n", 120,
       "ignoring collectd's Interval of the rrdtool plugin -5: " + above},
      {"<Plugin rrdtool>\n  CacheTimeout abc\n</Plugin>\n", 20,
       "ignoring collectd's CacheTimeout abc: " + above},
      {"Interval 0\n", 20, "ignoring collectd's Interval 0: " + above},
      {"Interval 0.2\n", 2, ""},
      {"<Plugin rrdtool>\n  CacheTimeout 120\n  CacheFlush 0\n  RandomTimeout 0\n</Plugin>\n",
       120 + 1200 + 20, ""},
      {"<Plugin rrdtool>\n  CacheTimeout 120\n  RandomTimeout -5\n</Plugin>\n", 120 + 1200 + 20,
       "ignoring collectd's RandomTimeout -5: " + from_zero},
      {"<Plugin rrdtool>\n  CacheTimeout 120\n  CacheFlush 86401\n</Plugin>\n", 120 + 1200 + 20,
       "ignoring collectd's CacheFlush 86401: " + from_zero},
      {"<Plugin rrdtool>\n  CacheTimeout 86401\n</Plugin>\n", 20,
       "ignoring collectd's CacheTimeout 86401: " + above},
      {"<Plugin rrdtool>\n  CacheTimeout 86400.5\n</Plugin>\n", 20,
       "ignoring collectd's CacheTimeout 86400.5: " + above},
      {"Interval 86400\n<Plugin rrdtool>\n  CacheTimeout 86400\n  RandomTimeout 86400\n"
       "</Plugin>\nLoadPlugin rrdcached\n<Plugin rrdcached>\n  DaemonAddress \"unix:/r.sock\"\n"
       "</Plugin>\n",
       2 * 86400 + 86400 + 86400 + 10 * 86400 + 300, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.configuration);
    TempFolder root("flush");
    testing_support::write_bytes(root / "collectd.conf", row.configuration);
    const CollectdConfig config = read_collectd_config(root / "collectd.conf");
    // A default report is not complete, so the cache terms stay in the sum; otherwise the
    // CacheTimeout 120 rows would shrink to 20.
    EXPECT_EQ(write_back_delay(config, FlushReport{}).seconds, row.seconds);
    // Comparing the whole list catches a second copy of the warning as well as a missing one. The
    // value is quoted as written, so 1e999 must not turn into an infinity in the text.
    EXPECT_EQ(config.warnings,
              row.warning.empty() ? std::vector<std::string>{} : std::vector{row.warning});
  }
}

// The empty reply makes the fake take the request and keep the connection open without answering,
// so only the flush's own limit can end the wait.
TEST(CollectdFlushTest, NeverAnsweringSocketIsWaitedForUpToTheBound) {
  TempFolder root("flush");
  const std::string path = root / "collectd-unixsock";
  FakeDaemon daemon(FakeDaemon::listen_unix(path), [](const std::string&) { return ""; });
  const auto start = std::chrono::steady_clock::now();
  FlushOutcome outcome = flush_collectd_caches(unixsock_config(path), kBound);
  const double taken = seconds_since(start);
  // The lower limit sits slightly under the 1.5 second bound to allow for rounding in timers, yet
  // it still fails a flush that gives up early.
  EXPECT_GE(taken, 1.4);
  EXPECT_LT(taken, kGenerousEnd);
  ASSERT_EQ(outcome.warnings.size(), 1u);
  EXPECT_EQ(outcome.warnings[0], "cannot flush collectd's write cache through its socket " + path +
                                     ": no progress in time while waiting for an answer");
  // One request line shows that the wait is not filled with repeated requests.
  EXPECT_EQ(daemon.lines(), std::vector<std::string>{"FLUSH plugin=rrdtool"});
}

// With both plugins loaded, a single FLUSH names both caches. Without a DaemonAddress there is no
// rrdcached to contact, so collectd's answer alone decides the outcome.
TEST(CollectdFlushTest, GoodAnswerIsOneSummary) {
  TempFolder root("flush");
  const std::string path = root / "collectd-unixsock";
  FakeDaemon daemon(FakeDaemon::listen_unix(path),
                    [](const std::string&) { return "0 Done: 2 successful, 0 errors\n"; });
  CollectdConfig config = unixsock_config(path);
  config.rrdcached_loaded = true;  // without a DaemonAddress: collectd's side only
  FlushOutcome outcome = flush_collectd_caches(config, kBound);
  EXPECT_TRUE(outcome.warnings.empty());
  EXPECT_EQ(daemon.lines(), std::vector<std::string>{"FLUSH plugin=rrdtool plugin=rrdcached"});
  // The prefix ends after "0." because the remaining digits of the time vary. It also requires the
  // answer within one second.
  EXPECT_EQ(
      outcome.summary.rfind(
          "flushed collectd's rrdtool and rrdcached plugin caches through " + path + " in 0.", 0),
      0u)
      << outcome.summary;
}

// Having nothing to flush is not a failure: the reason goes into the summary and no warning is
// raised. The second half loads rrdtool alone, which gives collectd a cache but no socket to flush
// it through.
TEST(CollectdFlushTest, SummarySaysWhyNothingWasFlushed) {
  CollectdConfig config;
  EXPECT_EQ(flush_collectd_caches(config, kBound).summary,
            "nothing to flush before drawing: collectd's configuration loads neither the rrdtool "
            "plugin with unixsock nor the rrdcached plugin with a DaemonAddress");
  config.rrdtool_loaded = true;
  FlushOutcome outcome = flush_collectd_caches(config, kBound);
  EXPECT_TRUE(outcome.warnings.empty());
  EXPECT_NE(outcome.summary.find("collectd's rrdtool cache not flushed: collectd's configuration "
                                 "does not load the unixsock plugin"),
            std::string::npos)
      << outcome.summary;
}

// rrdcached: FLUSHALL, then one FLUSH per queued file, each name escaped as a
// field of its protocol; over a unix socket and over TCP.
TEST(CollectdFlushTest, RrdcachedIsAskedForEveryQueuedFile) {
  // Plays rrdcached. The first QUEUE line announces how many entries follow, and each entry is a
  // number, a blank and a path. The path may hold blanks itself, so only the first blank
  // separates. The doubled backslash in the source is a single one on the wire.
  auto reply = [](const std::string& line) -> std::string {
    if (line == "FLUSHALL") return "0 Started flush.\n";
    if (line == "QUEUE") return "2 in queue.\n3 /d/a.rrd\n1 /d/with blank.rrd\n";
    if (line == "FLUSH /d/with\\ blank.rrd") return "-1 No such file: /d/with blank.rrd.\n";
    return "0 Successfully flushed.\n";
  };
  TempFolder root("flush");
  // Filled in by listen_tcp through its reference parameter. The entry below can use it at once
  // because a braced list is evaluated left to right: the socket is opened before the address text
  // is built.
  int port = 0;
  const std::vector<std::pair<int, std::string>> daemons = {
      {FakeDaemon::listen_unix(root / "rrdcached.sock"), "unix:" + (root / "rrdcached.sock")},
      {FakeDaemon::listen_tcp(port), "127.0.0.1:" + std::to_string(port)},
  };
  for (const auto& [fd, address] : daemons) {
    SCOPED_TRACE(address);
    FakeDaemon daemon(fd, reply);
    CollectdConfig config;
    config.rrdcached_loaded = true;
    config.rrdcached_daemon_address = address;
    FlushOutcome outcome = flush_collectd_caches(config, kBound);
    // The order matters. FLUSHALL is answered with "Started flush", which does not say the files
    // are written, so the queue is read afterwards and each file still in it is flushed by name.
    EXPECT_EQ(daemon.lines(), (std::vector<std::string>{"FLUSHALL", "QUEUE", "FLUSH /d/a.rrd",
                                                        "FLUSH /d/with\\ blank.rrd"}));
    // A file that cannot be written gives a warning with the count and the daemon's text, without
    // its -1 status. The summary checked next still reports the flush of the daemon as done.
    EXPECT_EQ(outcome.warnings,
              std::vector<std::string>{"rrdcached at " + address +
                                       " could not write out 1 files: No such file: /d/with "
                                       "blank.rrd."});
    EXPECT_EQ(outcome.summary.rfind("flushed rrdcached at " + address + " in ", 0), 0u)
        << outcome.summary;
  }
}

// A unix socket file nobody listens on: connecting to it is refused.
void leave_dead_socket(const std::string& path) { ::close(FakeDaemon::listen_unix(path)); }

// What each daemon answered, told apart so that the findings can name the one
// that failed: a socket missing, refused or answering, on either side.
TEST(CollectdFlushTest, EachDaemonsAnswerIsToldApart) {
  // Missing leaves nothing at the path. Dead leaves a socket file whose listener has been closed,
  // so connecting finds the file and is refused.
  enum class Peer { Answers, Missing, Dead };
  struct Row {
    const char* name;
    bool unixsock;  // collectd's configuration loads unixsock
    Peer collectd, rrdcached;
    SocketAnswer collectd_answer, rrdcached_answer;
  };
  const Row rows[] = {
      {"both answer", true, Peer::Answers, Peer::Answers, SocketAnswer::Answered,
       SocketAnswer::Answered},
      {"rrdcached's socket missing", true, Peer::Answers, Peer::Missing, SocketAnswer::Answered,
       SocketAnswer::Missing},
      {"rrdcached refuses", true, Peer::Answers, Peer::Dead, SocketAnswer::Answered,
       SocketAnswer::Refused},
      {"collectd's socket missing", true, Peer::Missing, Peer::Answers, SocketAnswer::Missing,
       SocketAnswer::Answered},
      {"collectd refuses, rrdcached missing", true, Peer::Dead, Peer::Missing,
       SocketAnswer::Refused, SocketAnswer::Missing},
      {"no unixsock plugin", false, Peer::Missing, Peer::Answers, SocketAnswer::NoSocket,
       SocketAnswer::Answered},
  };
  // One script serves both daemons: FLUSHALL and QUEUE are rrdcached's requests, and the last line
  // answers collectd's FLUSH. The empty queue means no request per file follows.
  const auto reply = [](const std::string& line) -> std::string {
    if (line == "FLUSHALL") return "0 Started flush.\n";
    if (line == "QUEUE") return "0 in queue.\n";
    return "0 Done: 1 successful, 0 errors\n";
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder root("flush");
    const std::string unixsock = root / "collectd-unixsock";
    const std::string cached = root / "rrdcached.sock";
    // Keeps the fakes alive through the flush, since a daemon created inside the inner loop would
    // otherwise end with its iteration. The pointers let the list grow without moving a running
    // fake.
    std::vector<std::unique_ptr<FakeDaemon>> daemons;
    for (const auto& [peer, path] : {std::pair{row.collectd, unixsock}, {row.rrdcached, cached}}) {
      if (peer == Peer::Answers) {
        daemons.push_back(std::make_unique<FakeDaemon>(FakeDaemon::listen_unix(path), reply));
      }
      if (peer == Peer::Dead) leave_dead_socket(path);
    }
    CollectdConfig config = unixsock_config(unixsock);
    // Overrides what the helper switched on. Without the plugin the outcome names no socket,
    // although the path is still set in the configuration.
    config.unixsock_loaded = row.unixsock;
    config.rrdcached_loaded = true;
    config.rrdcached_daemon_address = "unix:" + cached;
    const FlushOutcome outcome = flush_collectd_caches(config, kBound);
    EXPECT_EQ(outcome.collectd.answer, row.collectd_answer);
    EXPECT_EQ(outcome.collectd.socket, row.unixsock ? unixsock : "");
    EXPECT_EQ(outcome.rrdcached.answer, row.rrdcached_answer);
    EXPECT_EQ(outcome.rrdcached.socket, cached);
    // Ties the number of warnings to the recorded answers, so a failure cannot go unmentioned and
    // a harmless answer cannot add a warning.
    EXPECT_EQ(outcome.warnings.size(),
              size_t{outcome.collectd.failed()} + size_t{outcome.rrdcached.failed()})
        << testing::PrintToString(outcome.warnings);
  }
}

// Without a flush, each daemon collectd writes through is left unasked, and a
// daemon it does not use needs none.
TEST(CollectdFlushTest, NoFlushLeavesEachDaemonUnasked) {
  // An empty configuration comes first: with no plugin loaded there is nothing to ask, which must
  // differ from a daemon that was skipped because flushing is off.
  CollectdConfig config;
  FlushReport off = flush_before_drawing(false, config);
  EXPECT_EQ(off.collectd.answer, SocketAnswer::NotNeeded);
  EXPECT_EQ(off.rrdcached.answer, SocketAnswer::NotNeeded);
  config = unixsock_config("/run/c.sock");
  config.rrdcached_loaded = true;
  config.rrdcached_daemon_address = "10.0.0.1:1234";
  off = flush_before_drawing(false, config);
  // The socket is still recorded for a daemon that was not asked, so later messages can name it.
  // The report stays incomplete, which keeps the cache terms in write_back_delay.
  EXPECT_EQ(off.collectd.answer, SocketAnswer::NotAsked);
  EXPECT_EQ(off.collectd.socket, "/run/c.sock");
  EXPECT_EQ(off.rrdcached.answer, SocketAnswer::NotAsked);
  EXPECT_EQ(off.rrdcached.socket, "10.0.0.1:1234");
  EXPECT_FALSE(off.complete);
  // Only rrdcached writes and no unixsock: collectd holds no cache to flush.
  config.unixsock_loaded = false;
  config.rrdtool_loaded = false;
  EXPECT_EQ(flush_before_drawing(false, config).collectd.answer, SocketAnswer::NotNeeded);
  // Now collectd has a cache but no socket to reach it, so the answer is NoSocket even with
  // flushing switched off.
  config.rrdtool_loaded = true;
  EXPECT_EQ(flush_before_drawing(false, config).collectd.answer, SocketAnswer::NoSocket);
}

// A collectd that never answers leaves rrdcached its share of the bound; a
// refusing rrdcached is one warning naming it.
TEST(CollectdFlushTest, BothDaemonsFailWithinTheBound) {
  // collectd is asked first and stays silent. If it could use up the whole bound, rrdcached's
  // warning would report a timeout instead of the refusal expected below.
  TempFolder root("flush");
  const std::string unixsock = root / "collectd-unixsock";
  const std::string rrdcached = "unix:" + (root / "rrdcached.sock");
  FakeDaemon silent(FakeDaemon::listen_unix(unixsock), [](const std::string&) { return ""; });
  FakeDaemon refusing(FakeDaemon::listen_unix(root / "rrdcached.sock"),
                      [](const std::string&) { return "-1 Permission denied\n"; });
  CollectdConfig config = unixsock_config(unixsock);
  config.rrdcached_loaded = true;
  config.rrdcached_daemon_address = rrdcached;
  const auto start = std::chrono::steady_clock::now();
  FlushOutcome outcome = flush_collectd_caches(config, kBound);
  EXPECT_LT(seconds_since(start), kGenerousEnd);
  // The warnings come in the order of asking, collectd before rrdcached, and the indexes below
  // depend on it.
  ASSERT_EQ(outcome.warnings.size(), 2u);
  EXPECT_NE(outcome.warnings[0].find(unixsock), std::string::npos);
  EXPECT_EQ(outcome.warnings[1],
            "cannot flush rrdcached at " + rrdcached + ": refused FLUSHALL: -1 Permission denied");
  // A refused FLUSHALL ends the exchange: neither QUEUE nor a FLUSH per file is sent after it.
  EXPECT_EQ(refusing.lines(), std::vector<std::string>{"FLUSHALL"});
}

// The run's step: one warning and one info line when on, silence when off.
TEST(CollectdFlushTest, RunLogsWarningsAndOneInfoLine) {
  // The socket is absent on purpose, so the run has something to warn about without a daemon.
  TempFolder root("flush");
  const CollectdConfig config = unixsock_config(root / "absent-socket");
  testing::internal::CaptureStderr();
  flush_before_drawing(true, config);
  std::string log = testing::internal::GetCapturedStderr();
  // Two line ends mean one warning and one info line. This count catches extra output that the
  // searches below would miss.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find(" - collectd_flush.flush - WARNING - cannot flush collectd's write cache "
                     "through its socket " +
                     (root / "absent-socket")),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" - collectd_flush.flush - INFO - flushed nothing in "), std::string::npos)
      << log;

  // Reading the captured text also ended the capture, so a new one is needed. The same
  // configuration is reused to show that the silence comes from the switch, not from having
  // nothing to flush.
  testing::internal::CaptureStderr();
  flush_before_drawing(false, config);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace kelmotra
