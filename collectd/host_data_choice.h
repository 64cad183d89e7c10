#pragma once

#include <functional>
#include <string>
#include <vector>

#include "collectd/collectd_config.h"

namespace kelmotra {

// The settings that choose where this host's metric files are; empty texts mean
// "not set". The paths only name the files in messages.
struct HostDataSettings {
  std::string data_directory;   // data_directory
  std::string host;             // host
  std::string settings_path;    // the settings file
  std::string collectd_config;  // collectd_config
};

// Whose data a host folder holds.
enum class DataOwner : unsigned char {
  // This machine's: the folder was found from collectd's Hostname, the
  // canonical name or the host name, or the host setting names one of them.
  ThisMachine,
  // Another host's, whose collectd sends its values to this machine: a host
  // setting that names none of them.
  OtherHost,
};

// The host's data as chosen: the data root, the host folder's name under it,
// the whole folder, where each came from (in words for the log), whose data the
// folder holds, and this machine's host name (the machine the report is made
// on, which holds the data).
struct HostData {
  std::string data_root;
  std::string host;
  std::string directory;
  std::string root_origin;
  std::string host_origin;
  DataOwner owner = DataOwner::ThisMachine;
  std::string machine = {};
};

// The data root alone, as choose_host_data chooses it: the folder (without a
// trailing "/") and where it came from, in words for the log.
struct DataRoot {
  std::string path;
  std::string origin;
};
DataRoot choose_data_root(const HostDataSettings& settings, const CollectdConfig& collectd);

// Looks a host name up as collectd does with FQDNLookup: getaddrinfo with
// AI_CANONNAME; "" when nothing answers. A function so tests can stand in for DNS.
using CanonicalNameLookup = std::function<std::string(const std::string& host_name)>;

// Chooses the data root (data_directory; else the DataDir of the plugin that
// writes collectd's files: the rrdtool plugin's, taken against BaseDir, when
// rrdtool is loaded, else the rrdcached plugin's absolute one when rrdcached is
// loaded; else BaseDir, else /var/lib/collectd) and the host folder (the host
// setting alone; else collectd's Hostname, the canonical name when FQDNLookup is
// on, the host name: the first that `is_folder` finds), and whose data it holds:
// another host's only for a host setting that is none of collectd's Hostname,
// `host_name` and its canonical name (looked up only then). Throws Failure
// naming every folder tried and the settings choosing them when none exists.
HostData choose_host_data(const HostDataSettings& settings, const CollectdConfig& collectd,
                          const std::string& host_name, const CanonicalNameLookup& canonical_name,
                          const std::function<bool(const std::string&)>& is_folder);

}  // namespace kelmotra
