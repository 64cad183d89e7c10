#pragma once

#include <string>

#include "collectd/collectd_data.h"
#include "graphs/graph_call.h"
#include "report/system_readings.h"
#include "settings/config.h"

namespace kelmotra {

// What the report stage reads from the run: the settings, collectd's data as
// found, who draws the graphs, where the live summary's readings come from, the
// real work folder (already the process's current folder) and the period.
struct ReportContext {
  const Config& settings;
  const CollectdData& collectd;
  GraphRenderer& renderer;
  SystemStatistics& statistics;
  std::string work_path;  // absolute, without links
  int hours = 24;
};

}  // namespace kelmotra
