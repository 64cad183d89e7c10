#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "collectd/collectd_config.h"

namespace kelmotra {

// The longest a flush before drawing may take, both daemons together.
constexpr std::chrono::milliseconds kFlushBound{10000};

// What one flush did: one warning per daemon that could not be flushed (naming
// its socket), and one line saying what was flushed and how long it took.
struct FlushOutcome {
  std::vector<std::string> warnings;
  std::string summary;
  bool flushed_any = false;  // at least one daemon wrote out its cache
  // The errno with which collectd's unixsock socket could not be reached
  // (ENOENT: missing, ECONNREFUSED: nobody listens); 0 when it was reached or not tried.
  int collectd_socket_error = 0;
  std::string collectd_socket;    // that socket's path, when it was tried
  bool rrdcached_failed = false;  // collectd writes through rrdcached, which could not be flushed
};

// What the flush before drawing found: whether the files hold everything
// collectd had recorded, and why not.
struct FlushReport {
  bool complete = false;  // flushed, and no daemon failed
  int collectd_socket_error = 0;
  std::string collectd_socket = {};
  bool rrdcached_failed = false;
  bool flushed_any = false;  // at least one daemon answered that it wrote out its cache
};

// The unix socket collectd's unixsock plugin listens on: its SocketFile (a
// relative one taken against BaseDir), else collectd's built-in default.
std::string unixsock_socket_path(const CollectdConfig& config);

// Has collectd write out its rrdtool cache (FLUSH on the unixsock socket, when
// that plugin is loaded) and rrdcached write out what it holds (when collectd's
// rrdcached plugin names a DaemonAddress), all within `bound`. Never throws.
FlushOutcome flush_collectd_caches(const CollectdConfig& config, std::chrono::milliseconds bound);

// When `enabled` (the flush_collectd setting): flushes as collectd's configuration
// `config` says, within kFlushBound, and logs the outcome. Complete when it
// flushed and no daemon failed: the files then hold everything collectd had recorded.
FlushReport flush_before_drawing(bool enabled, const CollectdConfig& config);

// How long after collectd takes a value it may first stand in the RRD file, in
// seconds: the rrdtool plugin's CacheTimeout, RandomTimeout and the effective
// CacheFlush (none without CacheTimeout; ten times CacheTimeout when CacheFlush is
// unset or smaller than it) unless the flush was complete, plus two intervals
// (the plugin's own Interval, else the global one, else 10 s); with rrdcached's
// default write delay of 300 s added when collectd writes through rrdcached and
// it could not be flushed. Whole seconds throughout; a setting outside its
// range (collectd_seconds_range) counts as not set.
struct WriteBackDelay {
  long long seconds = 0;
  bool rrdcached_assumed = false;  // the 300 s of rrdcached are in `seconds`
};
WriteBackDelay write_back_delay(const CollectdConfig& config, const FlushReport& flush);

}  // namespace kelmotra
