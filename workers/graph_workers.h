#pragma once

#include <memory>

#include "graphs/graph_call.h"
#include "workers/pool_renderer.h"
#include "workers/worker_pool.h"

namespace kelmotra {

// The run's graph drawing as the setting graph_jobs asks: with 1, nothing
// changes (librrd in the program itself); with more, that many workers are
// forked and put in force as the graph call until stop().
class GraphWorkers {
 public:
  // Forks `jobs` workers when `jobs` > 1. Throws Failure when a worker cannot start.
  explicit GraphWorkers(int jobs);
  // stop().
  ~GraphWorkers();
  GraphWorkers(const GraphWorkers&) = delete;
  GraphWorkers& operator=(const GraphWorkers&) = delete;

  // Restores the graph call before and stops and reaps every worker. Idempotent.
  void stop();

 private:
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<PoolRenderer> renderer_;
  std::unique_ptr<ScopedGraphRenderer> in_force_;
};

}  // namespace kelmotra
