/*
 * Runs graph requests on a fixed set of worker processes, each on its own socket pair and with one
 * request at a time. submit marks a worker busy and sets its due time; next_answer polls the busy
 * workers and hands back a reply, or a failure made from how the worker ended. An ended worker
 * keeps its entry with pid 0 and is not replaced, so the pool can only shrink. submit throws when
 * no worker is idle, so callers ask can_submit first and collect an answer when it says no.
 */
#include "workers/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "base/file_io.h"
#include "base/unique_fd.h"
#include "workers/wire_protocol.h"

namespace kelmotra {

std::string deadline_text(std::chrono::milliseconds deadline) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(deadline.count()) / 1000);
  return text;
}

WorkerPool::WorkerPool(int count, const std::string& program, std::chrono::milliseconds deadline)
    : deadline_(deadline) {
  try {
    for (int i = 0; i < count; ++i) {
      int fds[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw Failure(system_error_text("cannot create graph worker channel", errno));
      }
      UniqueFd ours(fds[0]);
      // Closed at the end of each pass: while this process held a copy, a dead worker's channel
      // would not report end of stream.
      const UniqueFd theirs(fds[1]);
      const pid_t pid = start_graph_worker(program, theirs.get());
      workers_.push_back(Worker{pid, std::move(ours), false, 0, {}});
      track_worker(pid);
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the workers already started
    // are stopped here.
    stop();
    throw;
  }
  signals_.emplace();
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::can_submit() const {
  if (!ready_.empty()) return false;
  for (const Worker& w : workers_) {
    if (w.pid > 0 && !w.busy) return true;
  }
  return false;
}

void WorkerPool::submit(uint64_t id, const std::vector<std::string>& request) {
  for (Worker& w : workers_) {
    if (w.pid <= 0 || w.busy) continue;
    w.busy = true;
    w.id = id;
    w.due = std::chrono::steady_clock::now() + deadline_;
    // A failed send ends the worker. Its answer is queued rather than thrown, so the caller meets
    // it in next_answer under the same id.
    if (!send_texts(w.fd.get(), request)) ready_.push_back(end_worker(w));
    return;
  }
  throw Failure("cannot draw graph: no graph worker is left");
}

size_t WorkerPool::in_flight() const {
  size_t count = ready_.size();
  for (const Worker& w : workers_) count += w.busy ? 1 : 0;
  return count;
}

WorkerPool::Answer WorkerPool::next_answer() {
  if (!ready_.empty()) {
    Answer answer = ready_.front();
    ready_.pop_front();
    return answer;
  }
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Worker*> owners;
    for (Worker& w : workers_) {
      if (!w.busy) continue;
      fds.push_back(pollfd{w.fd.get(), POLLIN, 0});
      owners.push_back(&w);
    }
    if (fds.empty()) throw Failure("cannot wait for graph workers: nothing is being drawn");
    const auto now = std::chrono::steady_clock::now();
    // Checked before the poll, so a worker past its due time is ended even if its reply is just
    // arriving, and a steady flow of replies from the others cannot put this off.
    for (Worker* w : owners) {
      if (w->due <= now) return end_late_worker(*w);
    }
    const int ready = ::poll(fds.data(), fds.size(), wait_ms());
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw Failure(system_error_text("cannot wait for graph workers", errno));
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Worker& w = *owners[i];
      std::vector<std::string> reply;
      if (!receive_texts(w.fd.get(), reply) || reply.empty()) return end_worker(w);
      w.busy = false;
      Answer answer{w.id, std::nullopt, false, ""};
      if (reply[0] != "ok") {
        answer.failure = reply.size() > 1 ? reply[1] : "unknown error";
      } else if (reply.size() > 1) {
        answer.digest = reply[1];
      }
      return answer;
    }
  }
}

int WorkerPool::wait_ms() const {
  const auto now = std::chrono::steady_clock::now();
  auto earliest = std::chrono::steady_clock::time_point::max();
  for (const Worker& w : workers_) {
    if (w.busy) earliest = std::min(earliest, w.due);
  }
  if (earliest <= now) return 0;
  // Rounded up: 0.4 ms left gives 1, where rounding down would give 0 and make the poll loop spin
  // until the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - now).count();
  return static_cast<int>(std::min<long long>(left, 1 << 30));
}

WorkerPool::Answer WorkerPool::end_late_worker(Worker& worker) {
  // Kept because end_worker zeroes the pid; the text it makes from the wait status is then
  // replaced by the missed deadline.
  const pid_t pid = worker.pid;
  Answer answer = end_worker(worker);
  answer.failure = "graph worker " + std::to_string(pid) + " did not finish it within " +
                   deadline_text(deadline_) + " (graph_timeout) and was killed";
  return answer;
}

WorkerPool::Answer WorkerPool::end_worker(Worker& worker) {
  worker.fd.reset();
  // SIGKILL does nothing to a worker already dead, so the status still tells its own ending; one
  // that sent a bad frame but lives on is killed here.
  int status = reap_worker(worker.pid, true);
  Answer answer{worker.id, worker_end_text("graph worker " + std::to_string(worker.pid), status),
                true, ""};
  worker.pid = 0;
  worker.busy = false;
  return answer;
}

void WorkerPool::stop() {
  for (Worker& w : workers_) {
    w.fd.reset();
    if (w.pid > 0) reap_worker(w.pid, true);
    w.pid = 0;
    w.busy = false;
  }
  workers_.clear();
  ready_.clear();
  signals_.reset();
}

double WorkerPool::cpu_seconds() const {
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double seconds = 0;
  for (const Worker& worker : workers_) {
    if (worker.pid == 0 || ticks <= 0) continue;
    const std::string path = "/proc/" + std::to_string(worker.pid) + "/stat";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string stat;
    if (fd.get() < 0 || read_all_or_errno(fd.get(), 4096, stat) != 0) continue;
    // After the command's ")": state, then fields 4 to 13, then utime and stime.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    const char* at = stat.c_str() + close + 1;
    unsigned long long utime = 0, stime = 0;
    // Fields skipped with an asterisk are not counted, so 2 means both times were read. With 100
    // ticks per second, utime 150 and stime 50 add 2 seconds.
    if (std::sscanf(at, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) ==
        2) {
      seconds += static_cast<double>(utime + stime) / ticks;
    }
  }
  return seconds;
}

}  // namespace kelmotra
