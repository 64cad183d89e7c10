/*
 * Chooses where graphs are drawn and keeps the checks' file reader apart from that choice. With
 * more than one job a pool and its renderer are made; otherwise, and again after stopping, drawing
 * falls back to this process. The reader exists from construction on, so stopping twice is
 * harmless.
 */
#include "workers/graph_workers.h"

#include <sys/resource.h>

#include "base/failure.h"
#include "workers/worker_reaper.h"

namespace kelmotra {

GraphWorkers::GraphWorkers(int jobs, std::chrono::milliseconds deadline, const std::string& program)
    : deadline_(deadline),
      program_(program),
      reader_(std::make_unique<WorkerSeriesSource>(deadline, program)) {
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
  // The renderer works on a reference to the pool, so it goes first.
  renderer_.reset();
  if (pool_) pool_->stop();
  pool_.reset();
  reader_->stop();
}

void GraphWorkers::settle() {
  try {
    renderer().finish();
  } catch (const Failure&) {  // NOLINT(bugprone-empty-catch): told already
    // The host's report ended with its own failure; this one is of its graphs too.
  }
  // A fresh reader is made from the deadline and program kept since construction.
  reader_->stop();
  reader_ = std::make_unique<WorkerSeriesSource>(deadline_, program_);
}

double GraphWorkers::graph_cpu_seconds() const {
  if (pool_) return pool_->cpu_seconds();
  struct rusage own {};
  ::getrusage(RUSAGE_SELF, &own);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(own.ru_utime) + seconds(own.ru_stime);
}

std::vector<pid_t> GraphWorkers::pids() const { return tracked_workers(); }

}  // namespace kelmotra
