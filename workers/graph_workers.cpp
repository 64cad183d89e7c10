#include "workers/graph_workers.h"

#include "workers/worker_reaper.h"

namespace kelmotra {

GraphWorkers::GraphWorkers(int jobs, std::chrono::milliseconds deadline, const std::string& program)
    : reader_(deadline, program) {
  if (jobs <= 1) return;
  pool_ = std::make_unique<WorkerPool>(jobs, program, deadline);
  renderer_ = std::make_unique<PoolRenderer>(*pool_);
}

GraphRenderer& GraphWorkers::renderer() {
  if (renderer_) return *renderer_;
  return in_process_;
}

GraphWorkers::~GraphWorkers() { stop(); }

void GraphWorkers::stop() {
  renderer_.reset();
  if (pool_) pool_->stop();
  pool_.reset();
  reader_.stop();
}

std::vector<pid_t> GraphWorkers::pids() const { return tracked_workers(); }

}  // namespace kelmotra
