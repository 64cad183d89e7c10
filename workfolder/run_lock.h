#pragma once

#include <string>

#include "base/unique_fd.h"

namespace kelmotra {

// Holds an exclusive lock on the work folder for the whole run, so that an
// overlapping run cannot pack or remove this run's files.
class RunLock {
 public:
  // Locks the folder open as `folder_fd` (named `path` in messages) through a
  // descriptor of its own. Throws Failure when another run holds the lock.
  RunLock(int folder_fd, const std::string& path);
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  UniqueFd fd_;  // closing it lets the lock go
};

}  // namespace kelmotra
