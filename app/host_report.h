#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "collectd/collectd_data.h"
#include "records/generate_external_device_record.h"
#include "report/generate_report.h"
#include "report/system_readings.h"
#include "settings/config.h"
#include "workfolder/work_folder.h"

namespace kelmotra {

class GraphWorkers;

// One host's report as a run makes it: the settings, that host's collectd
// data, who draws and reads, the live readings, the work folder's configured
// path and place, the period's length and its end (the run's one "now").
struct HostRun {
  const Config& settings;
  const CollectdData& collectd;
  GraphWorkers& workers;
  SystemStatistics& statistics;
  std::string work_path;
  // On its own: the workers are stopped when the report is written. In a
  // fleet: they are settled for the next host instead.
  WorkFolder::Place place = WorkFolder::Place::OnItsOwn;
  long hours = 24;
  std::time_t now = 0;
  std::time_t readings_read_at = 0;  // when `statistics` read, if before; 0: during the report
  // In a fleet: this machine's records as found when collected once beside the overview.
  std::optional<RecordsFound> fleet_records = std::nullopt;
};

// What one host's report made: the report's outcome, the archive (its real
// path) and its size.
struct HostReport {
  ReportOutcome outcome;
  std::string archive;
  std::uint64_t archive_bytes = 0;
};

// Makes one host's report: the work folder (walked, checked, locked, marked and
// entered), the report stage (its settings without the archive password), then
// the archive stage with the password; in a fleet, logs how long the report,
// the graphs (their processor time), the outputs and the archive took. Nothing of the workers is
// left in flight when the work folder's lock is let go. Throws Failure: the
// folder keeps its loose files.
HostReport report_host(const HostRun& run);

}  // namespace kelmotra
