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

  bool rrdtool_loaded = false;   // LoadPlugin rrdtool
  std::string rrdtool_data_dir;  // <Plugin rrdtool> DataDir
  // How long the rrdtool plugin may hold values before writing them, in seconds
  // as written (negative: not set): <Plugin rrdtool> CacheTimeout, CacheFlush,
  // RandomTimeout; the Interval of <LoadPlugin rrdtool> and the global Interval.
  double rrdtool_cache_timeout = -1;
  double rrdtool_cache_flush = -1;
  double rrdtool_random_timeout = -1;
  double rrdtool_interval = -1;
  double interval = -1;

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

// Reads collectd's configuration starting at `path`. Never throws for the
// file's content: what cannot be read or parsed becomes one of `warnings`.
CollectdConfig read_collectd_config(const std::string& path);

}  // namespace kelmotra
