#pragma once

#include <string>

namespace kelmotra {

// Holds an exclusive lock on the work folder for the whole run, so that an
// overlapping run cannot pack or remove this run's files.
class RunLock {
 public:
  // Creates the folder when missing and locks it. Throws Failure when the folder
  // cannot be created or opened, or when another run holds the lock.
  explicit RunLock(const std::string& work_path);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace kelmotra
