#pragma once

#include <ctime>
#include <string>

#include "collectd/collectd_data.h"
#include "graphs/graph_call.h"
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
};

}  // namespace kelmotra
