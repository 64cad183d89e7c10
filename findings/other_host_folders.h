#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace kelmotra {

// A folder under the data root beside the host folder, and the last update of
// its first witness file of collection.
struct RecentFolder {
  std::string name;
  time_t last = 0;
};

// The folders under `data_root` other than `host_folder` whose witness file
// was last updated from `since` on, most recent first: at most `most` of them,
// the first 1,024 names of the root looked at. Hidden names and what is not a
// folder are left out; nothing when the root cannot be read.
std::vector<RecentFolder> recent_other_folders(const std::string& data_root,
                                               const std::string& host_folder, time_t since,
                                               size_t most = 3);

}  // namespace kelmotra
