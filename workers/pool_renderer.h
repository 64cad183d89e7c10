#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graphs/graph_call.h"
#include "workers/worker_pool.h"

namespace kelmotra {

// Draws asynchronously through a WorkerPool: draw hands the argument list to an
// idle worker (waiting for one when all are busy); finish waits for all. Of the
// graphs that fail, the first in handing order is reported, so a run fails with
// the same message as when drawing in place.
class PoolRenderer : public GraphRenderer {
 public:
  explicit PoolRenderer(WorkerPool& pool) : pool_(pool) {}

  // Hands `args` on. When an answer that arrived meanwhile is a failure, waits
  // for the rest in flight and throws the first failure instead.
  void draw(const std::vector<std::string>& args) override;
  // Waits for every graph handed on; throws the first failure in handing order.
  void finish() override;
  // The workers draw: always out of process.
  bool out_of_process() const override { return true; }
  // The digest the worker sent back with `image`, "" when none; forgotten here.
  std::string take_checked_digest(const std::string& image) override;

 private:
  void take_answer();
  [[noreturn]] void throw_first_failure();

  WorkerPool& pool_;
  std::vector<std::string> images_;  // image path per id handed on since the last finish
  std::optional<std::pair<uint64_t, std::string>> first_failure_;
  std::unordered_map<std::string, std::string> digests_;  // image path, digest
};

}  // namespace kelmotra
