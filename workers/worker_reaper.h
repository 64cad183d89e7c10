#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelmotra {

// The most workers the program ever runs: the settings allow 64 graph workers,
// and one more reads the files for the checks.
constexpr int kMaxWorkers = 65;

// Remembers a forked worker, so that SIGINT and SIGTERM stop and reap it.
// Throws Failure when kMaxWorkers are remembered already.
void track_worker(pid_t pid);

// Kills `pid` with SIGKILL when `kill_first`, waits for it and forgets it;
// SIGINT and SIGTERM wait meanwhile. Returns the wait status, -1 when unknown.
int reap_worker(pid_t pid, bool kill_first);

// The workers remembered now (started and not yet reaped), from any thread.
std::vector<pid_t> tracked_workers();

// How the worker `who` ("graph worker 12") ended, from its wait status
// `status` (-1 when unknown): "graph worker 12 was killed by signal 9 (Killed)".
std::string worker_end_text(const std::string& who, int status);

// While alive, SIGINT and SIGTERM kill and reap every remembered worker, then
// end the program by the same signal with its default action (the exit status
// of a program killed by that signal; no later step runs, so an earlier archive
// stays as it was). A signal ignored when the guard starts stays ignored.
// Guards may overlap (the graph workers' and the checks' reader's, made on one
// thread): the first sets the actions, the last to go restores those before.
class WorkerSignalGuard {
 public:
  WorkerSignalGuard();
  ~WorkerSignalGuard();
  WorkerSignalGuard(const WorkerSignalGuard&) = delete;
  WorkerSignalGuard& operator=(const WorkerSignalGuard&) = delete;
};

}  // namespace kelmotra
