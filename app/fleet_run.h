#pragma once

#include <string>

#include "report/system_readings.h"
#include "settings/config.h"

namespace kelmotra {

class GraphWorkers;
struct Period;

// The run for a fleet (the setting hosts): collectd's configuration read once,
// the hosts chosen (fleet_hosts; those refused logged in one line), the fleet
// root (walked, checked, marked, locked to the end), then each host's report
// in turn (report_host in "hosts/{host}/", drawn by the one `workers`, the
// live readings of `live` taken once and shown in each), a host that fails
// logged and kept as a row; then the overview in "overview/" with this
// machine's records, packed with the same password. The last line says how
// many reports were made and where. Returns 1 when a host failed, else 0.
// Throws Failure when the run cannot go on (the settings, the fleet root, the
// overview).
int run_fleet(const Period& period, const Config& settings, const std::string& settings_path,
              GraphWorkers& workers, SystemStatistics& live);

}  // namespace kelmotra
