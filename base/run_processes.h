#pragma once

#include <sys/types.h>

#include <vector>

namespace kelmotra {

// The processes this run started that may be running now (its workers), so that
// what they use can be told apart from the host's other work. Besides the
// program itself, which is never listed.
class RunProcesses {
 public:
  virtual ~RunProcesses() = default;
  // Their ids as of now; callable from any thread.
  virtual std::vector<pid_t> pids() const = 0;
};

}  // namespace kelmotra
