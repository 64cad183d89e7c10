#pragma once

#include "findings/check_run.h"
#include "sections/section_data.h"

namespace kelmotra {

// The checks, one per metric group, each adding its findings (or warnings) to
// `run`. Each reads the files of its section's data folders over the period.

// Processors: busy share 1 - (idle + wait) / all states over every cpu-N drawn,
// judged on the period's mean, and the busiest row's share at its time.
void check_processors(CheckRun& run);
// The processor temperature sensor the CPU温度 section draws: its peak.
void check_temperatures(CheckRun& run);
// The 5-minute load's peak per processor folder.
void check_load(CheckRun& run);
// Memory used over the sum of the memory files' values, at its peak.
void check_memory(CheckRun& run);
// File systems the section draws: peak used share, and for a day or longer the trend.
void check_file_systems(CheckRun& run);
// Connection tracking entries against the table's maximum, at their peak.
void check_conntrack(CheckRun& run);
// File handles used against the system's maximum, at their peak.
void check_file_handles(CheckRun& run);
// SMART: attributes at their threshold, bad sector counts and their growth, temperature.
void check_smart(CheckRun& run);
// Network interfaces: errors and dropped packets over the period against the packets.
void check_interfaces(CheckRun& run);
// Monitored processes: stretches with no instance running.
void check_processes(CheckRun& run);
// Monitored processes: what each used over the period (processor time from
// ps_cputime, peak resident memory from ps_rss), each file read once, for the ranking.
void measure_processes(CheckRun& run);
// Data completeness: the share of the period with records in the load file (or
// a stand-in), below coverage_warning_percent at least 警告 naming the missing
// stretch, stretches without, and a trailing one longer than collectd's
// write-back allowance (严重); when nothing was recorded at all, one item for
// the host in place of every item that rests on the period's records.
void check_completeness(CheckRun& run);
// The host started within the period: a reboot the graphs show as a gap or a
// drop. This machine's start is its own clock's; another host's comes from its
// uptime/uptime.rrd (collectd's uptime plugin), without which it is 无数据.
void check_restart(CheckRun& run);

}  // namespace kelmotra
