#pragma once

#include <string>

namespace kelmotra {

// Reads collectd's configuration (the collectd_config setting) into
// Collectd::Configuration, logs its warnings, chooses this host's data folder
// into Collectd::DataDirectory and Collectd::HostName and logs it with where it
// came from. Throws Failure, before anything is written, naming every folder
// tried when none exists. `settings_path` names the settings file in messages.
void set_up_collectd_data(const std::string& settings_path);

}  // namespace kelmotra
