#include "workers/pool_renderer.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <utility>

#include "base/failure.h"

namespace kelmotra {
namespace {

// The program's current folder, so that relative paths mean the same to a worker.
std::string current_folder() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) {
    throw Failure(system_error_text("cannot read the current folder", errno));
  }
  return buffer;
}

}  // namespace

void PoolRenderer::draw(const std::vector<std::string>& args) {
  if (args.empty()) throw Failure("cannot draw a graph: empty argument list");
  while (!first_failure_ && !pool_.can_submit() && pool_.in_flight() > 0) take_answer();
  if (first_failure_) throw_first_failure();
  std::vector<std::string> request;
  request.reserve(args.size() + 1);
  // The folder goes first in the request, as the worker enters it before drawing.
  request.push_back(current_folder());
  request.insert(request.end(), args.begin(), args.end());
  // Ids restart at 0 only after images_ is cleared, which happens once no answer is outstanding;
  // otherwise a late answer would be matched to the wrong image.
  const uint64_t id = images_.size();
  images_.push_back(args.front());
  pool_.submit(id, request);
}

void PoolRenderer::finish() {
  while (pool_.in_flight() > 0) take_answer();
  if (first_failure_) throw_first_failure();
  // Its room too (clear keeps it): the next section may hand on few graphs, or none.
  std::vector<std::string>().swap(images_);
}

std::string PoolRenderer::take_checked_digest(const std::string& image) {
  const auto found = digests_.find(image);
  if (found == digests_.end()) return "";
  std::string digest = std::move(found->second);
  digests_.erase(found);
  return digest;
}

void PoolRenderer::take_answer() {
  WorkerPool::Answer answer = pool_.next_answer();
  if (!answer.failure) {
    digests_[images_.at(answer.id)] = std::move(answer.digest);
    return;
  }
  std::string message = *answer.failure;
  // A worker that ended could not name the graph itself, so the image is added here.
  if (answer.worker_ended) message = "cannot draw graph " + images_.at(answer.id) + ": " + message;
  // If graph 5 fails first and graph 2 later, the message of graph 2 replaces it.
  if (!first_failure_ || answer.id < first_failure_->first)
    first_failure_.emplace(answer.id, message);
}

void PoolRenderer::throw_first_failure() {
  while (pool_.in_flight() > 0) take_answer();
  // Clears the stored failure, so the renderer can take new draws after the throw.
  const auto first = std::exchange(first_failure_, std::nullopt);
  images_.clear();
  if (first) throw Failure(first->second);
  // Not reached: called only once an answer has failed, and answers never clear it.
  throw Failure("cannot draw the graphs: a graph worker failed");
}

}  // namespace kelmotra
