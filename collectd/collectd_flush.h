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
};

// The unix socket collectd's unixsock plugin listens on: its SocketFile (a
// relative one taken against BaseDir), else collectd's built-in default.
std::string unixsock_socket_path(const CollectdConfig& config);

// Has collectd write out its rrdtool cache (FLUSH on the unixsock socket, when
// that plugin is loaded) and rrdcached write out what it holds (when collectd's
// rrdcached plugin names a DaemonAddress), all within `bound`. Never throws.
FlushOutcome flush_collectd_caches(const CollectdConfig& config, std::chrono::milliseconds bound);

// When `enabled` (the flush_collectd setting): flushes as collectd's configuration
// `config` says, within kFlushBound, and logs the outcome. True when it flushed
// and no daemon failed: the files then hold everything collectd had recorded.
bool flush_before_drawing(bool enabled, const CollectdConfig& config);

}  // namespace kelmotra
