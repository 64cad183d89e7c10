#pragma once

#include <stdexcept>
#include <string>

namespace kelmotra {

// The base of every error the program throws: a Failure, a command-line error,
// or a reason alone that one step throws and its caller turns into a Failure or
// a warning naming what the step was about.
class ProgramError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure that ends the run: caught once at the top, printed as one line on
// standard error, exit status 1. The message names the operation, the path and
// the reason, e.g. "cannot create work folder /opt/x: Permission denied".
class Failure : public ProgramError {
 public:
  using ProgramError::ProgramError;
};

// Builds "{what}: {strerror(err)}" for a failed system call.
std::string system_error_text(const std::string& what, int err);

}  // namespace kelmotra
