#pragma once

#include <sys/types.h>

#include <string>

namespace kelmotra {

// The running program's own file: a worker started from it is this very
// program, whatever its name and even when its file was replaced meanwhile.
inline constexpr const char* kThisProgram = "/proc/self/exe";

// Starts one graph worker: fork, then execve of `program` in its graph worker mode
// (run_graph_worker_if_asked), with `channel` as its descriptor 3, standard input
// from /dev/null, standard output and error and the environment kept, nothing
// else of this process. Returns the worker's process id once `program` runs;
// the caller reaps it. Throws Failure naming `program` when the fork or the exec
// fails (that child reaped already).
pid_t start_graph_worker(const std::string& program, int channel);

}  // namespace kelmotra
