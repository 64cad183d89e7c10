#pragma once

#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "workfolder/run_lock.h"

namespace kelmotra {

// The nearest folder at or above `real_path` (absolute, without links) that
// holds the fleet marker, or "" when none does.
std::string enclosing_fleet_root(const std::string& real_path);

// The root of a fleet run's work folders: reached as a work folder is, mode
// 0700, marked as a fleet root, and locked for the whole fleet run. Nothing is
// packed at this level; below it lie "hosts/{host}/" (a work folder per host)
// and "overview/" (the overview's work folder).
class FleetRoot {
 public:
  // The folder of the hosts' work folders, and the overview's, below the root.
  static constexpr const char* kHostsFolder = "hosts";
  static constexpr const char* kOverviewFolder = "overview";

  // Walks `configured_path` (walk_to_folder) and refuses (Failure, one line
  // naming the folder and the reason) a folder that another user could change,
  // a work folder of a run for one host, a folder inside another fleet root,
  // and an unmarked folder holding anything; then takes the lock, marks the
  // folder and makes it 0700.
  explicit FleetRoot(const std::string& configured_path);
  FleetRoot(const FleetRoot&) = delete;
  FleetRoot& operator=(const FleetRoot&) = delete;

  // The real folder: absolute, without links.
  const std::string& path() const { return path_; }
  // "{path}/hosts/{host}".
  std::string host_path(const std::string& host) const;
  // "{path}/overview".
  std::string overview_path() const;

 private:
  std::string path_;
  UniqueFd fd_;
  std::unique_ptr<RunLock> lock_;  // after fd_: let go before the folder is closed
};

}  // namespace kelmotra
