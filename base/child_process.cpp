#include "base/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

#include "base/failure.h"
#include "base/file_io.h"
#include "base/unique_fd.h"

extern char** environ;

namespace kelmotra {
namespace {

std::vector<std::string> child_environment(const ChildOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const auto& [key, value] : options.extra_env) {
      if (entry.compare(0, key.size() + 1, key + "=") == 0) replaced = true;
    }
    if (!replaced) env.push_back(std::move(entry));
  }
  for (const auto& [key, value] : options.extra_env) env.push_back(key + "=" + value);
  return env;
}

// posix_spawn's file actions, destroyed when dropped.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

using Clock = std::chrono::steady_clock;

// When a child must have ended; none when it may run as long as it likes.
using Deadline = std::optional<Clock::time_point>;

// The milliseconds left until `deadline`, for poll: 0 once it has passed.
int milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  constexpr long long kLongestPoll = 60000;  // poll takes an int
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, kLongestPoll));
}

// False when `deadline` passes before `fd` has something to read (or its end).
bool readable_in_time(int fd, const Deadline& deadline) {
  if (!deadline) return true;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, milliseconds_left(*deadline));
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // a failed poll: read decides
    if (ready == 0 && Clock::now() >= *deadline) return false;
  }
}

// Hands what `fd` holds up to its end to `pieces` as it comes, 64 KiB at most at
// a time; false when `deadline` passed first. A failed read ends the output
// where it stopped, as the end of the pipe would.
bool stream_pieces(int fd, const Deadline& deadline,
                   const std::function<void(std::string_view)>& pieces) {
  std::vector<char> buffer(std::size_t{64} * 1024);
  for (;;) {
    if (!readable_in_time(fd, deadline)) return false;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    pieces(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}

// Waits for `pid` until `deadline`: its status, or none when the deadline passed.
std::optional<int> wait_in_time(pid_t pid, const Deadline& deadline, const std::string& shown) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, deadline ? WNOHANG : 0);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR)
      throw Failure(system_error_text("cannot wait for " + shown, errno));
    if (got == 0) {
      // Only a wait with a deadline returns 0 (WNOHANG).
      if (deadline && Clock::now() >= *deadline) return std::nullopt;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) throw Failure("cannot run a child process: empty command");
  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment(options);
  std::vector<char*> argp = pointers(args);
  std::vector<char*> envp = pointers(env);

  UniqueFd read_end;
  UniqueFd write_end;
  if (options.capture_stdout) {
    int pipe_fds[2] = {-1, -1};
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      throw Failure(system_error_text("cannot run " + argv[0] + ": pipe", errno));
    }
    read_end = UniqueFd(pipe_fds[0]);
    write_end = UniqueFd(pipe_fds[1]);
  }
  // Standard error goes to an anonymous file, read after the child ended: a
  // second pipe could fill while standard output is being read.
  UniqueFd err_file;
  if (options.capture_stderr) {
    err_file = UniqueFd(::memfd_create("child-stderr", MFD_CLOEXEC));
    if (err_file.get() < 0)
      throw Failure(system_error_text("cannot run " + argv[0] + ": memfd_create", errno));
  }
  SpawnActions actions;
  // No child reads our standard input: some tools (ausearch) read a pipe on
  // standard input instead of their log, and a scheduler may hand us one.
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.capture_stdout) {
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
  } else if (options.discard_stdout) {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (options.capture_stderr) {
    posix_spawn_file_actions_adddup2(actions.get(), err_file.get(), STDERR_FILENO);
  }

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0].c_str(), actions.get(), nullptr, argp.data(), envp.data());
  // The child writes through its own copy of the write end: ours must go, or
  // reading would never come to the end.
  write_end.reset();
  if (rc != 0) throw Failure(system_error_text("cannot run " + argv[0], rc));

  ChildResult result;
  const Deadline deadline =
      options.time_limit.count() > 0 ? Deadline(Clock::now() + options.time_limit) : std::nullopt;
  std::exception_ptr stopped;
  bool in_time = true;
  if (options.capture_stdout) {
    std::function<void(std::string_view)> keep = [&result](std::string_view piece) {
      result.out.append(piece);
    };
    try {
      in_time = stream_pieces(read_end.get(), deadline,
                              options.stdout_pieces ? options.stdout_pieces : keep);
    } catch (...) {
      stopped = std::current_exception();
    }
    read_end.reset();
  }

  std::optional<int> status = in_time ? wait_in_time(pid, deadline, argv[0]) : std::nullopt;
  if (!status) {
    result.timed_out = true;
    result.exit_status = 128 + SIGKILL;
    // A child the run may not signal (sudo makes itself root) is left to end on
    // its own, unwaited: the run goes on in time all the same.
    if (::kill(pid, SIGKILL) == 0) status = wait_in_time(pid, std::nullopt, argv[0]);
  }
  if (status && WIFEXITED(*status)) {
    result.exit_status = WEXITSTATUS(*status);
  } else if (status && WIFSIGNALED(*status)) {
    result.exit_status = 128 + WTERMSIG(*status);
  }
  if (stopped) std::rethrow_exception(stopped);
  if (options.capture_stderr && ::lseek(err_file.get(), 0, SEEK_SET) == 0) {
    constexpr std::size_t kErrLimit = std::size_t{64} * 1024;
    static_cast<void>(read_all_or_errno(err_file.get(), kErrLimit, result.err));
  }
  return result;
}

bool running_as_root() { return ::geteuid() == 0; }

}  // namespace kelmotra
