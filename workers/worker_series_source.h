#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "rrd/series_source.h"
#include "workers/worker_pool.h"
#include "workers/worker_reaper.h"
#include "workers/worker_start.h"

namespace kelmotra {

// The checks' reads in a worker process of their own (the program in its graph
// worker mode, answering fetch requests), so that a file that crashes or swells
// librrd costs that process only. The worker is started at the first fetch and
// again after it died; each fetch has `deadline` (the setting graph_timeout).
class WorkerSeriesSource : public SeriesSource {
 public:
  // Starts nothing yet; SIGINT and SIGTERM kill and reap the worker from here on.
  explicit WorkerSeriesSource(std::chrono::milliseconds deadline = kDefaultGraphDeadline,
                              const std::string& program = kThisProgram);
  // stop().
  ~WorkerSeriesSource() override;
  WorkerSeriesSource(const WorkerSeriesSource&) = delete;
  WorkerSeriesSource& operator=(const WorkerSeriesSource&) = delete;

  // The worker's answer. A worker that dies, answers nonsense or misses the
  // deadline is killed and reaped, and this file fails naming how; the next
  // fetch starts a new one (up to kMaxReaderStarts in all).
  Series fetch(const FetchRequest& request) override;
  // From any thread: the fetch in progress kills its worker and ends with
  // FetchCancelled at once, and so does every later one.
  void cancel() override;
  // Kills and reaps the worker. Not while a fetch is in progress. Idempotent.
  void stop();

  // The most workers one source starts.
  static constexpr int kMaxReaderStarts = 8;

 private:
  void start();
  void end_worker();
  // Reads exactly `size` bytes of the answer; "" on success, else why not.
  std::string read_exactly(char* p, size_t size, std::chrono::steady_clock::time_point due);
  std::string read_frame(std::vector<std::string>& texts,
                         std::chrono::steady_clock::time_point due);

  std::chrono::milliseconds deadline_;
  std::string program_;
  pid_t pid_ = 0;
  UniqueFd channel_;
  UniqueFd wake_;  // an eventfd: cancel() writes it, the wait polls it
  std::atomic<bool> cancelled_{false};
  int starts_ = 0;
  int last_status_ = -1;  // the wait status of the worker last reaped
  WorkerSignalGuard signals_;
};

}  // namespace kelmotra
