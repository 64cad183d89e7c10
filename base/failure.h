#pragma once

#include <stdexcept>
#include <string>

namespace kelmotra {

// A failure that ends the run: caught once at the top, printed as one line on
// standard error, exit status 1. The message names the operation, the path and
// the reason, e.g. "cannot create work folder /opt/x: Permission denied".
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds "{what}: {strerror(err)}" for a failed system call.
std::string system_error_text(const std::string& what, int err);

}  // namespace kelmotra
