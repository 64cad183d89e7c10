#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "workers/worker_reaper.h"
#include "workers/worker_start.h"

namespace kelmotra {

// How long a worker may take for one graph unless told otherwise (the default
// of the setting graph_timeout); a graph takes well under a second.
inline constexpr std::chrono::milliseconds kDefaultGraphDeadline{30000};

// A deadline as the settings write it: "30 s", "0.3 s".
std::string deadline_text(std::chrono::milliseconds deadline);

// A fixed set of graph workers, each on its own socket channel, with at
// most one request in flight per worker.
class WorkerPool {
 public:
  // What came back for one request.
  struct Answer {
    uint64_t id = 0;                     // the id given to submit
    std::optional<std::string> failure;  // the worker's message, or how the worker ended
    bool worker_ended = false;           // the worker died while drawing this request
    std::string digest;                  // with success: the drawn PNG's checked digest, or ""
  };

  // Starts `count` workers, each `program` (start_graph_worker: fork and exec,
  // nothing of this process's memory kept), each given `deadline` for every
  // graph; SIGINT and SIGTERM kill and reap them from then on. Call before any
  // thread or other child exists and before the run lock is taken. Throws
  // Failure when a channel or a start fails.
  explicit WorkerPool(int count, const std::string& program = kThisProgram,
                      std::chrono::milliseconds deadline = kDefaultGraphDeadline);
  // stop().
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // True when a live worker has nothing to do (or an answer is ready for
  // next_answer), so submit can send at once.
  bool can_submit() const;
  // Sends `request` under `id` to an idle worker. A worker found dead is
  // answered as ended. Throws Failure when no worker is left.
  void submit(uint64_t id, const std::vector<std::string>& request);
  // Requests sent and not yet answered through next_answer.
  size_t in_flight() const;
  // Waits for the next answer of any busy worker; reaps a worker that ended. A
  // worker past its deadline is killed and reaped, its graph answered as failed.
  // Requires in_flight() > 0.
  Answer next_answer();

  // The processor time (user and system) the live workers have used so far,
  // in seconds, read from /proc/{pid}/stat; a worker it cannot read counts 0.
  double cpu_seconds() const;

  // Stops every worker (closes the channels, kills and reaps them) and restores
  // the signal actions. Idempotent.
  void stop();

 private:
  struct Worker {
    pid_t pid = 0;  // 0 once reaped
    UniqueFd fd;    // the program's end of the channel
    bool busy = false;
    uint64_t id = 0;
    std::chrono::steady_clock::time_point due;  // when busy: the graph's deadline
  };
  Answer end_worker(Worker& worker);
  Answer end_late_worker(Worker& worker);
  // Milliseconds until the earliest deadline of a busy worker, rounded up; 0 when one has passed.
  int wait_ms() const;

  std::chrono::milliseconds deadline_;

  std::vector<Worker> workers_;
  std::deque<Answer> ready_;  // answers of workers found dead on submit
  std::optional<WorkerSignalGuard> signals_;
};

}  // namespace kelmotra
