#include "base/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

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

// Hands what `fd` holds up to its end to `pieces`, 64 KiB at a time.
void stream_pieces(int fd, const std::function<void(std::string_view)>& pieces) {
  std::vector<char> buffer(std::size_t{64} * 1024);
  for (;;) {
    std::size_t count = 0;
    const int err = read_fully_or_errno(fd, buffer.data(), buffer.size(), count);
    if (count > 0) pieces(std::string_view(buffer.data(), count));
    if (err != 0 || count < buffer.size()) return;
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
  std::exception_ptr stopped;
  if (options.capture_stdout) {
    // A failed read ends the output where it stopped, as the end of the pipe would.
    if (options.stdout_pieces) {
      try {
        stream_pieces(read_end.get(), options.stdout_pieces);
      } catch (...) {
        stopped = std::current_exception();
      }
    } else {
      static_cast<void>(read_all_or_errno(read_end.get(), kToTheEnd, result.out));
    }
    read_end.reset();
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw Failure(system_error_text("cannot wait for " + argv[0], errno));
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_status = 128 + WTERMSIG(status);
  }
  if (stopped) std::rethrow_exception(stopped);
  if (options.capture_stderr && ::lseek(err_file.get(), 0, SEEK_SET) == 0) {
    constexpr std::size_t kErrLimit = std::size_t{64} * 1024;
    static_cast<void>(read_all_or_errno(err_file.get(), kErrLimit, result.err));
  }
  return result;
}

ChildResult run_shell(const std::string& command_line) {
  ChildOptions options;
  options.capture_stdout = true;
  return run_child({"/bin/sh", "-c", command_line}, options);
}

bool running_as_root() { return ::geteuid() == 0; }

}  // namespace kelmotra
