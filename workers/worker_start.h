#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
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
// A child that is neither running `program` nor has said why by then (stopped
// between fork and exec, say) is killed: the start fails and the run goes on
// with the workers it has, or ends with one message.
pid_t start_graph_worker(const std::string& program, int channel);

// How long a new worker's child may take from fork to exec.
inline constexpr std::chrono::seconds kWorkerStartDeadline{30};

// Reads a child's word about its start from `fd` into `word` (`size` bytes at
// most) within `deadline`: the bytes read, 0 when the pipe ended without one
// (the exec closed it), or -1 with errno set (ETIMEDOUT when neither came in time).
ssize_t read_start_word(int fd, void* word, size_t size, std::chrono::milliseconds deadline);

}  // namespace kelmotra
