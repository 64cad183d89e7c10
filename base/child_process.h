#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmotra {

// How a child is started; every child gets an argv, never a shell string,
// unless the caller runs "/bin/sh" "-c" itself because the shell is the job.
struct ChildOptions {
  bool capture_stdout = false;  // read standard output to its end into ChildResult::out
  bool discard_stdout = false;  // send standard output to /dev/null
  bool capture_stderr = false;  // keep standard error (its first 64 KiB) in ChildResult::err
  // With capture_stdout: standard output handed over piece by piece as it comes
  // instead of kept in ChildResult::out, so output of any size costs no memory.
  // What it throws ends the reading; the child is still waited for.
  std::function<void(std::string_view)> stdout_pieces;
  // Variables set (or replaced) in the child's environment; the rest is inherited.
  std::vector<std::pair<std::string, std::string>> extra_env;
  // Above zero: a child still running that long after its start is killed
  // (SIGKILL) and its output after that moment is not read; one the run may not
  // signal (sudo makes itself root) is left to end on its own, unwaited.
  std::chrono::milliseconds time_limit{0};
};

struct ChildResult {
  int exit_status = 0;     // exit code, or 128 + signal number when killed by a signal
  std::string out;         // captured standard output, bytes unchanged
  std::string err;         // captured standard error, bytes unchanged (capture_stderr only)
  bool timed_out = false;  // killed for running past time_limit
};

// Runs argv[0] (searched on PATH) with the given arguments and waits for it.
// Standard input is /dev/null; standard error passes through to ours unless
// captured. Throws Failure when the program cannot be started at all (not
// found, not executable), naming it and the reason.
ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options = {});

// True when the process runs with the superuser's rights (effective uid 0).
bool running_as_root();

}  // namespace kelmotra
