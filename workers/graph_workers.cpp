#include "workers/graph_workers.h"

namespace kelmotra {

GraphWorkers::GraphWorkers(int jobs) {
  if (jobs <= 1) return;
  pool_ = std::make_unique<WorkerPool>(jobs);
  renderer_ = std::make_unique<PoolRenderer>(*pool_);
  in_force_ = std::make_unique<ScopedGraphRenderer>(*renderer_);
}

GraphWorkers::~GraphWorkers() { stop(); }

void GraphWorkers::stop() {
  in_force_.reset();
  renderer_.reset();
  if (pool_) pool_->stop();
  pool_.reset();
}

}  // namespace kelmotra
