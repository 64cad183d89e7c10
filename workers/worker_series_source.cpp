/*
 * Passes each fetch request over a socket pair to a child process and puts the framed answer
 * together into a series. One child serves fetch after fetch; fetch() replaces it when it is found
 * ended or cannot be sent to, and drops it when an answer is late, broken or cancelled. cancel()
 * touches only the atomic flag and the eventfd, which lets it run beside a fetch; the other state
 * belongs to the fetching side.
 */
#include "workers/worker_series_source.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "base/failure.h"
#include "base/printable.h"
#include "workers/fetch_wire.h"
#include "workers/wire_protocol.h"

namespace kelmotra {
namespace {

// Why an answer could not be read, apart from the worker's end.
constexpr const char* kCancelled = "cancelled";
constexpr const char* kLate = "late";
// Also stands for a failed poll, an oversized frame and a frame that does not decode.
constexpr const char* kEnded = "ended";

}  // namespace

WorkerSeriesSource::WorkerSeriesSource(std::chrono::milliseconds deadline,
                                       const std::string& program)
    : deadline_(deadline), program_(program), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_.get() < 0) throw Failure(system_error_text("cannot create the checks' reader", errno));
}

WorkerSeriesSource::~WorkerSeriesSource() { stop(); }

void WorkerSeriesSource::cancel() {
  // Set before the write, so that the wait this wakes finds the flag at its next loop head. The
  // eventfd is never read back: it stays readable.
  cancelled_ = true;
  const uint64_t one = 1;
  if (::write(wake_.get(), &one, sizeof one) < 0) {
    // The counter is full: a wake-up is pending already.
  }
}

void WorkerSeriesSource::stop() { end_worker(); }

void WorkerSeriesSource::start() {
  if (starts_ >= kMaxReaderStarts) {
    throw Failure("the file reader ended " + std::to_string(starts_) +
                  " times; no more files are read");
  }
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    throw Failure(system_error_text("cannot create the file reader's channel", errno));
  }
  UniqueFd ours(fds[0]);
  const UniqueFd theirs(fds[1]);
  // Counted before the fork, so a start that fails uses up one of the kMaxReaderStarts too.
  ++starts_;
  const pid_t pid = start_graph_worker(program_, theirs.get());
  try {
    // Until this succeeds reap_worker() does not know the pid and would neither kill nor wait for
    // it; hence the direct kill and wait below.
    track_worker(pid);
  } catch (...) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw;
  }
  pid_ = pid;
  channel_ = std::move(ours);
}

void WorkerSeriesSource::end_worker() {
  channel_.reset();
  if (pid_ > 0) last_status_ = reap_worker(pid_, true);
  pid_ = 0;
}

std::string WorkerSeriesSource::read_exactly(char* p, size_t size,
                                             std::chrono::steady_clock::time_point due) {
  while (size > 0) {
    if (cancelled_) return kCancelled;
    const auto now = std::chrono::steady_clock::now();
    if (now >= due) return kLate;
    // Rounded up: 0.4 ms left polls for 1 ms, where 0 would spin until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    pollfd fds[2] = {{channel_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (ready < 0 && errno != EINTR) return kEnded;
    // A wake-up, a timeout or EINTR brings no data; the loop head then tells cancelled from late.
    if (ready <= 0 || fds[0].revents == 0) continue;
    const ssize_t n = ::recv(channel_.get(), p, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return kEnded;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return "";
}

std::string WorkerSeriesSource::read_frame(std::vector<std::string>& texts,
                                           std::chrono::steady_clock::time_point due) {
  uint32_t size = 0;
  if (std::string why = read_exactly(reinterpret_cast<char*>(&size), sizeof size, due);
      !why.empty()) {
    return why;
  }
  // Checked before the allocation, so a nonsense length cannot claim up to 4 GiB.
  if (size > kMaxFrameBytes) return kEnded;
  std::string body(size, '\0');
  if (std::string why = read_exactly(body.data(), body.size(), due); !why.empty()) return why;
  return decode_frame_body(body, texts) ? "" : kEnded;
}

Series WorkerSeriesSource::fetch(const FetchRequest& request) {
  const std::string what =
      "cannot read " + printable(request.path) + " (" + printable(request.cf) + ")";
  if (cancelled_) throw FetchCancelled();
  const std::vector<std::string> texts = fetch_request_texts(request);
  // A worker that ended between two fetches (or with the thread that started
  // it) is replaced; one that ends on this file fails the file. An idle
  // worker's channel has nothing to read unless the worker has ended.
  if (pollfd idle{channel_.get(), POLLIN, 0}; pid_ > 0 && ::poll(&idle, 1, 0) != 0) end_worker();
  if (pid_ == 0) start();
  // The worker can still end after the idle check, so a failed send gets one new worker and one
  // more try.
  if (!send_texts(channel_.get(), texts)) {
    end_worker();
    start();
    if (!send_texts(channel_.get(), texts)) {
      end_worker();
      throw Failure(what + ": the file reader is not answering");
    }
  }
  // Kept for the messages, since end_worker() sets pid_ to 0.
  const pid_t pid = pid_;
  // One deadline for all frames: with 60 s, a first frame after 50 s leaves 10 s for the rest.
  const auto due = std::chrono::steady_clock::now() + deadline_;
  SeriesAnswer answer;
  std::vector<std::string> frame;
  std::string why;
  for (bool whole = false; !whole;) {
    why = read_frame(frame, due);
    if (!why.empty()) break;
    try {
      whole = answer.take(frame);
    } catch (const Failure& e) {
      why = e.what();
      break;
    }
  }
  if (why.empty()) {
    // A failure the worker reports is a complete answer, so the worker stays for the next fetch.
    if (const std::optional<std::string>& failure = answer.failure()) {
      throw Failure(printable(*failure));
    }
    return answer.take_series();
  }
  end_worker();  // its state is unknown: it goes, whatever happened
  if (why == kCancelled) throw FetchCancelled();
  const std::string who = "file reader " + std::to_string(pid);
  if (why == kLate) {
    throw Failure(what + ": " + who + " did not answer within " + deadline_text(deadline_) +
                  " (graph_timeout) and was killed");
  }
  // A worker that had already exited keeps its own status, which end_worker()'s SIGKILL cannot
  // change.
  if (why == kEnded) throw Failure(what + ": " + worker_end_text(who, last_status_));
  throw Failure(what + ": " + who + " sent a " + why);
}

}  // namespace kelmotra
