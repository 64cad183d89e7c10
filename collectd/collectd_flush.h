#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "collectd/collectd_config.h"

namespace kelmotra {

// The longest a flush before drawing may take, both daemons together.
constexpr std::chrono::milliseconds kFlushBound{10000};

// How a daemon's socket answered the flush before drawing.
enum class SocketAnswer : unsigned char {
  NotAsked,   // no flush was tried (flush_collectd is off)
  NotNeeded,  // this daemon holds nothing of collectd's to flush
  NoSocket,   // collectd's rrdtool cache: the unixsock plugin is not loaded
  Missing,    // the socket does not exist (ENOENT)
  Refused,    // nobody listens on it (ECONNREFUSED)
  Failed,     // another problem: no permission, no answer in time, a refusal
  Answered,   // the daemon answered that it wrote out its cache
};

// What one daemon did on the flush: its answer, its socket (a unix socket's
// path, else the address as collectd's configuration names it), and for a
// failure the reason as the log gives it.
struct DaemonFlush {
  SocketAnswer answer = SocketAnswer::NotAsked;
  std::string socket = {};
  std::string reason = {};
  // True when the daemon was asked and did not answer.
  bool failed() const {
    return answer == SocketAnswer::Missing || answer == SocketAnswer::Refused ||
           answer == SocketAnswer::Failed;
  }
};

// What one flush did: one warning per daemon that could not be flushed (naming
// its socket), one line saying what was flushed and how long it took, and what
// each daemon's socket answered.
struct FlushOutcome {
  std::vector<std::string> warnings;
  std::string summary;
  bool flushed_any = false;    // at least one daemon wrote out its cache
  DaemonFlush collectd = {};   // collectd's unixsock socket
  DaemonFlush rrdcached = {};  // rrdcached, when collectd writes through it
};

// What the flush before drawing found: whether the files hold everything
// collectd had recorded, and what each daemon answered.
struct FlushReport {
  bool complete = false;  // flushed, and no daemon failed
  DaemonFlush collectd = {};
  DaemonFlush rrdcached = {};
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
