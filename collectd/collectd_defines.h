#pragma once

#include <string>

#include "collectd/collectd_config.h"

namespace kelmotra {

// Where collectd's rrdtool plugin keeps the metric files of this host.
class Collectd {
 public:
  // collectd's data root; "/var/lib/collectd" until the run chooses one.
  static std::string DataDirectory;

  // The host folder's name under DataDirectory as the run chose it; when empty,
  // the host name as gethostname() returns it.
  static std::string HostName;

  // collectd's own configuration as this run read it; set once before drawing.
  static CollectdConfig Configuration;

  // DataDirectory, "/", and HostName, or when that is empty the host name
  // exactly as gethostname() returns it, asked anew on every call. Throws
  // Failure when the host name cannot be read.
  static std::string get_data_directory();

  // The host name exactly as gethostname() returns it. Throws Failure when it
  // cannot be read.
  static std::string system_host_name();
};

}  // namespace kelmotra
