#pragma once

#include <string>

#include "graphs/collectd_config.h"

namespace kelmotra {

// Where collectd's rrdtool plugin keeps the metric files of this host.
class Collectd {
 public:
  // collectd's data root; "/var/lib/collectd" unless the settings name another.
  static std::string DataDirectory;

  // collectd's own configuration as this run read it; set once before drawing.
  static CollectdConfig Configuration;

  // DataDirectory, "/", and the host name exactly as gethostname() returns it,
  // asked anew on every call. Throws Failure when the host name cannot be read.
  static std::string get_data_directory();
};

}  // namespace kelmotra
