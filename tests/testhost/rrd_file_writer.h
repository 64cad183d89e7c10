#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "tests/testhost/test_host.h"

namespace kelmotra::testhost {

// collectd's archive definitions for a 10 s step: AVERAGE, MIN and MAX for each of
// its five time spans (hour, day, week, month, year) at ~1200 rows each.
std::vector<std::string> collectd_archives();

// Creates `path` (replacing a file there) with `file`'s data sources and collectd's
// archives, feeds it one update per time of `times` (ascending), and leaves every
// data source with collectd's 20 s heartbeat. Throws std::runtime_error naming the
// path and librrd's message.
void write_rrd_file(const std::string& path, const PlannedFile& file,
                    const std::vector<time_t>& times);

}  // namespace kelmotra::testhost
