#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/run_processes.h"
#include "graphs/graph_call.h"
#include "workers/pool_renderer.h"
#include "workers/worker_pool.h"
#include "workers/worker_series_source.h"

namespace kelmotra {

// The run's graph drawing as the setting graph_jobs asks: with 1, librrd in the
// program itself (no deadline); with more, that many worker processes, until
// stop(), each graph within `deadline` (the setting graph_timeout). And whatever
// graph_jobs says, the checks' reads in one worker process of their own, each
// within the same deadline. Lists its running workers for the live summary.
class GraphWorkers : public RunProcesses {
 public:
  // Starts `jobs` workers, each `program` in its graph worker mode, when `jobs` > 1.
  // Throws Failure when a worker cannot start.
  explicit GraphWorkers(int jobs, std::chrono::milliseconds deadline = kDefaultGraphDeadline,
                        const std::string& program = kThisProgram);
  // stop().
  ~GraphWorkers() override;
  GraphWorkers(const GraphWorkers&) = delete;
  GraphWorkers& operator=(const GraphWorkers&) = delete;

  // Who draws: the workers while they run, else librrd in this process. Its
  // out_of_process() says which.
  GraphRenderer& renderer();

  // Who reads the files for the checks: a worker process started at the first read.
  SeriesSource& series() { return *reader_; }

  // Between two hosts of a fleet: waits for every graph still in flight (their
  // failures dropped: the host's report has ended), and replaces the checks'
  // reader with a new one (started at its first read; a cancelled reader stays
  // cancelled). The graph workers keep running.
  void settle();

  // The processor time the graph workers have used so far, in seconds; with
  // graph_jobs 1, the program's own (drawing in place, and all else it does).
  double graph_cpu_seconds() const;

  // Stops and reaps every worker, the checks' reader too; drawing goes on in
  // this process. Not while the checks read. Idempotent.
  void stop();

  // The graph workers and the checks' reader running now (every worker the
  // program has started and not yet reaped).
  std::vector<pid_t> pids() const override;

 private:
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<PoolRenderer> renderer_;
  LibrrdRenderer in_process_;
  std::chrono::milliseconds deadline_;
  std::string program_;
  std::unique_ptr<WorkerSeriesSource> reader_;
};

}  // namespace kelmotra
