#pragma once

#include <string>

#include "collectd/collectd_data.h"
#include "settings/config.h"

namespace kelmotra {

// Reads collectd's configuration (the collectd_config setting), logs its warnings,
// chooses this host's data folder and logs it with where it came from. Throws
// Failure, before anything is written, naming every folder tried when none
// exists. `settings_path` names the settings file in messages.
CollectdData set_up_collectd_data(const Config& settings, const std::string& settings_path);

}  // namespace kelmotra
