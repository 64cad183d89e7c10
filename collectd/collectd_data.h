#pragma once

#include "collectd/collectd_config.h"
#include "collectd/host_data_choice.h"

namespace kelmotra {

// What the run found out about collectd before drawing: its own configuration
// as read, and this host's data folder as chosen from it and the settings.
struct CollectdData {
  CollectdConfig configuration;
  HostData host;
};

}  // namespace kelmotra
