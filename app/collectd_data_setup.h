#pragma once

#include <string>

#include "collectd/collectd_data.h"
#include "collectd/host_data_choice.h"
#include "settings/config.h"

namespace kelmotra {

// The settings that choose collectd's data, out of the run's whole settings;
// `settings_path` names the settings file in messages.
HostDataSettings host_data_settings(const Config& settings, const std::string& settings_path);

// Reads collectd's configuration (the collectd_config setting), logs its warnings,
// chooses this host's data folder and logs it with where it came from. Throws
// Failure, before anything is written, naming every folder tried when none
// exists.
CollectdData set_up_collectd_data(const HostDataSettings& settings);

}  // namespace kelmotra
