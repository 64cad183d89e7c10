/*
 * Keeps a table of the live worker processes, so that both an ordinary stop and a stop signal can
 * kill and reap them. track_worker fills a slot and reap_worker empties it; the handler set by
 * WorkerSignalGuard empties whatever is left and then lets the signal end the program. Slots are
 * emptied by atomic exchange, so a given child is waited for by one side only.
 */
#include "workers/worker_reaper.h"

#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/failure.h"

namespace kelmotra {
namespace {

// A lock held by the interrupted code could not be released while the handler waited for it, so
// the atomics must do without one.
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads the table");

// Remembered workers; 0 marks a free slot. Read by the signal handler.
std::atomic<pid_t> g_workers[kMaxWorkers];

struct sigaction g_previous_int;
struct sigaction g_previous_term;
int g_guards = 0;  // guards alive; changed on the main thread only

void wait_for(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

extern "C" void on_stop_signal(int sig) {
  const int saved = errno;
  // All are killed before the first is waited for, so they die side by side. Slots stay filled in
  // this pass because the next one needs the pids.
  for (std::atomic<pid_t>& slot : g_workers) {
    if (pid_t pid = slot.load(); pid > 0) ::kill(pid, SIGKILL);
  }
  for (std::atomic<pid_t>& slot : g_workers) {
    if (pid_t pid = slot.exchange(0); pid > 0) wait_for(pid, nullptr);
  }
  // SA_RESETHAND restored the default action; the signal, blocked while this
  // handler runs, ends the program as soon as the handler returns.
  ::raise(sig);
  errno = saved;
}

// Blocks SIGINT and SIGTERM for its lifetime.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~StopSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace

void track_worker(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_workers) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, pid)) return;
  }
  throw Failure("cannot start graph worker: more than " + std::to_string(kMaxWorkers));
}

int reap_worker(pid_t pid, bool kill_first) {
  // Without this, a signal landing just after the slot is emptied would leave the handler blind to
  // a worker not yet killed.
  StopSignalsBlocked blocked;
  int status = -1;
  for (std::atomic<pid_t>& slot : g_workers) {
    pid_t expected = pid;
    // A pid not in the table is neither signalled nor waited for, and -1 comes back; once reaped,
    // its number may belong to another process.
    if (!slot.compare_exchange_strong(expected, 0)) continue;
    if (kill_first) ::kill(pid, SIGKILL);
    wait_for(pid, &status);
    break;
  }
  return status;
}

std::vector<pid_t> tracked_workers() {
  std::vector<pid_t> pids;
  for (const std::atomic<pid_t>& slot : g_workers) {
    if (const pid_t pid = slot.load(); pid > 0) pids.push_back(pid);
  }
  return pids;
}

std::string worker_end_text(const std::string& who, int status) {
  if (status >= 0 && WIFSIGNALED(status)) {
    return who + " was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  if (status >= 0 && WIFEXITED(status)) {
    return who + " ended with exit status " + std::to_string(WEXITSTATUS(status));
  }
  return who + " ended";
}

WorkerSignalGuard::WorkerSignalGuard() {
  if (g_guards++ > 0) return;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESETHAND;
  // A signal ignored since the program started (nohup, a background job) stays ignored.
  ::sigaction(SIGINT, nullptr, &g_previous_int);
  ::sigaction(SIGTERM, nullptr, &g_previous_term);
  if (g_previous_int.sa_handler != SIG_IGN) ::sigaction(SIGINT, &action, nullptr);
  if (g_previous_term.sa_handler != SIG_IGN) ::sigaction(SIGTERM, &action, nullptr);
}

WorkerSignalGuard::~WorkerSignalGuard() {
  // Going from 2 guards to 1 leaves the handlers in place; going from 1 to 0 puts the earlier
  // actions back.
  if (--g_guards > 0) return;
  ::sigaction(SIGINT, &g_previous_int, nullptr);
  ::sigaction(SIGTERM, &g_previous_term, nullptr);
}

}  // namespace kelmotra
