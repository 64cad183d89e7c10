#pragma once

#include <string>
#include <vector>

namespace kelmotra {

// What collectd's own configuration file says about where and how it records,
// read as collectd's parser reads it (Include lines and blocks followed, quoted
// strings unescaped, keys compared without regard to case). Empty texts and
// false flags mean "not set there"; the caller applies collectd's defaults.
struct CollectdConfig {
  std::string base_dir;     // global BaseDir
  std::string hostname;     // global Hostname
  bool fqdn_lookup = true;  // global FQDNLookup (collectd's default: true)
  std::string pid_file;     // global PIDFile

  bool rrdtool_loaded = false;   // LoadPlugin rrdtool
  std::string rrdtool_data_dir;  // <Plugin rrdtool> DataDir
  // How long the rrdtool plugin may hold values before writing them, in whole
  // seconds rounded up (-1: not set): <Plugin rrdtool> CacheTimeout, CacheFlush,
  // RandomTimeout; the Interval of <LoadPlugin rrdtool> and the global Interval.
  // A value outside collectd_seconds_range is ignored with one warning and
  // leaves the setting as it was.
  long long rrdtool_cache_timeout = -1;
  long long rrdtool_cache_flush = -1;
  long long rrdtool_random_timeout = -1;
  long long rrdtool_interval = -1;
  long long interval = -1;

  bool rrdcached_loaded = false;         // LoadPlugin rrdcached
  std::string rrdcached_daemon_address;  // <Plugin rrdcached> DaemonAddress
  std::string rrdcached_data_dir;        // <Plugin rrdcached> DataDir

  bool unixsock_loaded = false;      // LoadPlugin unixsock
  std::string unixsock_socket_file;  // <Plugin unixsock> SocketFile

  // Every plugin collectd loads, in lower case, each once, in the order met:
  // LoadPlugin lines and <LoadPlugin> blocks, and with AutoLoadPlugin on each
  // <Plugin> block's plugin.
  std::vector<std::string> loaded_plugins;
  bool read = false;  // the main file was found and held at least one item

  // Problems met while reading (a file that could not be parsed or read); the
  // caller logs each as a warning. A missing main file is no problem.
  std::vector<std::string> warnings;
};

// The longest time any of collectd's intervals and timeouts above may give.
inline constexpr long long kMaxCollectdSeconds = 86'400;

// Whether `seconds` is a value the settings above may hold: 1 to
// kMaxCollectdSeconds, or from 0 when `zero_allowed` (CacheFlush, RandomTimeout).
inline bool collectd_seconds_range(long long seconds, bool zero_allowed) {
  return seconds >= (zero_allowed ? 0 : 1) && seconds <= kMaxCollectdSeconds;
}

// Reads collectd's configuration starting at `path`. Never throws for the
// file's content: what cannot be read or parsed becomes one of `warnings`.
CollectdConfig read_collectd_config(const std::string& path);

}  // namespace kelmotra
