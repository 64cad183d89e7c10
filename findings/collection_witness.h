#pragma once

#include <string>

namespace kelmotra {

// The file that tells whether collectd recorded: the load file, else the first
// processor's idle file, else memory-used; with the consolidation function the
// other checks fetch it with.
struct Witness {
  const char* file;  // below the host folder
  const char* cf;
};
inline constexpr Witness kWitnesses[] = {
    {"load/load.rrd", "MAX"},
    {"cpu-0/cpu-idle.rrd", "AVERAGE"},
    {"memory/memory-used.rrd", "MAX"},
};

// The first of kWitnesses that is a regular file in the host folder
// `data_folder` (its name below that folder), or "" when none is.
std::string collection_witness(const std::string& data_folder);

}  // namespace kelmotra
