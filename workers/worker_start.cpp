#include "workers/worker_start.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"
#include "base/unique_fd.h"
#include "workers/worker_loop.h"

namespace kelmotra {
namespace {

// What a child that cannot become the worker writes to its start pipe.
struct StartError {
  int step = 0;  // kPrepareStep or kExecStep
  int err = 0;   // errno of that step
};
constexpr int kPrepareStep = 1;
constexpr int kExecStep = 2;

// In the child: the channel on kGraphWorkerChannel without close-on-exec,
// standard input from /dev/null, every other descriptor above standard error
// closed but `report` (close-on-exec, first moved above the channel when below
// it). Raw calls: nothing here is owned any more, the child ends by exec or _exit.
bool place_descriptors(int channel, int& report) {
  if (report <= kGraphWorkerChannel) {
    const int moved = ::fcntl(report, F_DUPFD_CLOEXEC, kGraphWorkerChannel + 1);
    if (moved < 0) return false;
    report = moved;
  }
  if (channel == kGraphWorkerChannel) {
    if (::fcntl(channel, F_SETFD, 0) != 0) return false;
  } else if (::dup2(channel, kGraphWorkerChannel) < 0) {
    return false;
  }
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0) return false;
  // A channel made while standard output or error was closed does not stay there.
  if ((channel == STDOUT_FILENO || channel == STDERR_FILENO) && ::dup2(null_fd, channel) < 0) {
    return false;
  }
  // Other workers' channels, the settings file, whatever a library left open.
  const unsigned first = kGraphWorkerChannel + 1;
  const auto at = static_cast<unsigned>(report);
  if (at > first && ::syscall(SYS_close_range, first, at - 1, 0U) != 0) return false;
  return ::syscall(SYS_close_range, at + 1, ~0U, 0U) == 0;
}

// The child between fork and execve: async-signal-safe calls only (no
// allocation: argv was made before fork), every signal still blocked, and the
// end is execve or _exit, never a return into the frames the fork copied.
[[noreturn]] void become_worker(const char* program, char* const argv[], int channel, int report,
                                pid_t parent) {
  // Dies with the program from here on; the program may have died already.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(1);
  StartError error{kPrepareStep, 0};
  if (place_descriptors(channel, report)) {
    ::execve(program, argv, environ);
    error.step = kExecStep;
  }
  error.err = errno;
  // When even this fails, the pool finds the worker ended instead.
  if (::write(report, &error, sizeof error) < 0) {
  }
  ::_exit(127);
}

void wait_for_child(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

ssize_t read_start_word(int fd, void* word, size_t size, std::chrono::milliseconds deadline) {
  const auto due = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        due - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return -1;
    if (polled == 0) continue;  // the loop's head decides whether time is up
    const ssize_t got = ::read(fd, word, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

pid_t start_graph_worker(const std::string& program, int channel) {
  const std::string what = "cannot start graph worker " + program;
  // Everything the child needs, made before fork.
  const pid_t self = ::getpid();
  const std::string self_text = std::to_string(self);
  const bool private_run = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
  char* const argv[] = {const_cast<char*>(kGraphWorkerName), const_cast<char*>(kGraphWorkerMode),
                        const_cast<char*>(self_text.c_str()),
                        const_cast<char*>(private_run ? kGraphWorkerPrivate : kGraphWorkerPlain),
                        nullptr};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw Failure(system_error_text(what, errno));
  const UniqueFd report_read(ends[0]);
  UniqueFd report_write(ends[1]);

  // No handler of this program's may run in the child; the worker lets the
  // signals through once it has set its own actions.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) become_worker(program.c_str(), argv, channel, report_write.get(), self);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) throw Failure(system_error_text(what, fork_error));

  // The pipe ends without a word when the exec closes the child's end.
  report_write.reset();
  StartError error;
  const ssize_t got =
      read_start_word(report_read.get(), &error, sizeof error, kWorkerStartDeadline);
  if (got == 0) return pid;
  const int read_error = errno;
  ::kill(pid, SIGKILL);
  wait_for_child(pid);
  if (got < 0 && read_error == ETIMEDOUT) {
    throw Failure(what + ": the child neither ran it nor said why within " +
                  std::to_string(kWorkerStartDeadline.count()) + " s");
  }
  if (got != static_cast<ssize_t>(sizeof error)) throw Failure(what + ": no word from the child");
  if (error.step == kExecStep) throw Failure(system_error_text(what, error.err));
  throw Failure(system_error_text(what + ": cannot set up its descriptors", error.err));
}

}  // namespace kelmotra
