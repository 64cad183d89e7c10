#pragma once

#include <string>
#include <vector>

namespace kelmotra {

// The hosts of a fleet run: the names to report, in natural order without
// repeats, and those refused, each as "{name}（{reason}）".
struct FleetHosts {
  std::vector<std::string> names;
  std::vector<std::string> refused;
};

// The hosts that the setting `listed` names under `data_root`: the names as
// listed, or for {"*"} every folder of the data root holding an RRD file
// directly or one folder down (links not followed); each name that cannot be
// one host of a fleet (fleet_host_name_problem) refused. Throws Failure when
// the data root cannot be read or "*" finds more than kMaxFleetHosts folders.
FleetHosts fleet_hosts(const std::vector<std::string>& listed, const std::string& data_root);

// "refusing hosts: {each refused}": the log's one line, "" for none.
std::string refused_hosts_line(const FleetHosts& hosts);

}  // namespace kelmotra
