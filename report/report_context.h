#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "collectd/collectd_data.h"
#include "graphs/graph_call.h"
#include "records/generate_external_device_record.h"
#include "report/report_settings.h"
#include "report/system_readings.h"
#include "rrd/series_source.h"

namespace kelmotra {

// What the report stage reads from the run: its settings (without the archive
// password), collectd's data as found, who draws the graphs (and says whether
// that is out of process), who reads the files for the checks, where the live summary's readings
// come from, the real work folder (already the process's current folder), the period, and the run's
// one reading of the clock.
struct ReportContext {
  ReportSettings settings;
  const CollectdData& collectd;
  GraphRenderer& renderer;
  SeriesSource& series;
  SystemStatistics& statistics;
  std::string work_path;  // absolute, without links
  int hours = 24;
  // Now, read once at the start of the run: the end of the period for the
  // period line, the PDF's cover and running header, and the checks. (The
  // graphs keep librrd's relative window; the generation time is read at the end.)
  std::time_t now = 0;
  // This machine's login and audit records: none, and the records step
  // collects them into the work folder; or, in a fleet, what was found when
  // they were collected once beside the overview (the step is left out).
  std::optional<RecordsFound> fleet_records = std::nullopt;
  // When `statistics` took its readings, if before the report (a fleet reads
  // them once); 0: they are read during the report, and the time is read then.
  std::time_t readings_read_at = 0;
};

}  // namespace kelmotra
