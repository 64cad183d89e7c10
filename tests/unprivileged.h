#pragma once

// Parts of a test that run as an unprivileged user: refusals that the superuser
// would pass through (a file without read permission, a folder without write
// permission) are then seen when the tests run as root, as they do in CI, and a
// local user can be played against a root run.

#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace kelmotra::testing_support {

// The unprivileged user the superuser's tests become: nobody.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// True when the tests run as the superuser and so must drop privileges for a refusal.
inline bool running_as_root() { return ::geteuid() == 0; }

// The user the unprivileged parts run as: nobody under the superuser, else this one.
inline uid_t unprivileged_uid() { return running_as_root() ? kNobody : ::geteuid(); }

// Makes the unprivileged user own `path` (without following a link); nothing to
// do when the tests do not run as root. True on success.
inline bool give_to_unprivileged(const std::string& path) {
  return !running_as_root() || ::lchown(path.c_str(), kNobody, kNogroup) == 0;
}

// The argument list that runs `argv` as the unprivileged user: through setpriv
// (util-linux) under the superuser, every group dropped; unchanged otherwise.
inline std::vector<std::string> as_unprivileged(const std::vector<std::string>& argv) {
  if (!running_as_root()) return argv;
  std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody),
                                      "--regid=" + std::to_string(kNogroup), "--clear-groups"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// Runs `script` through /bin/sh as the unprivileged user; returns its pid, or -1.
inline pid_t start_as_nobody(const std::string& script) {
  std::vector<std::string> texts = as_unprivileged({"/bin/sh", "-c", script});
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Waits for the child `pid`: its exit status, 128 + the signal that ended it,
// or -1 when it is no child of this process (never started, or reaped already).
inline int wait_for(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `body` in a forked child as the unprivileged user and returns the text it
// returned (at most 64 KiB), or "(the unprivileged part ended without an answer)"
// when it crashed or could not drop its privileges. Without the superuser's
// rights it runs in a child all the same, so that both ways behave alike.
inline std::string run_unprivileged(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "(cannot make a pipe)";
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return "(cannot fork)";
  }
  if (pid == 0) {
    ::close(channel[0]);
    if (running_as_root() &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
         ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      ::_exit(2);
    }
    const std::string answer = body();
    size_t sent = 0;
    while (sent < answer.size()) {
      const ssize_t n = ::write(channel[1], answer.data() + sent, answer.size() - sent);
      if (n <= 0) ::_exit(3);
      sent += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (answer.size() < 65536) answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(channel[0]);
  if (wait_for(pid) != 0) return "(the unprivileged part ended without an answer)";
  return answer;
}

}  // namespace kelmotra::testing_support
