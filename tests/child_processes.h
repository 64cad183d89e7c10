#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace kelmotra::testing_support {

// The process ids of the children of process `pid` (its main thread), as /proc lists them.
inline std::vector<pid_t> child_pids(pid_t pid = ::getpid()) {
  const std::string id = std::to_string(pid);
  std::ifstream in("/proc/" + id + "/task/" + id + "/children");
  std::vector<pid_t> pids;
  for (pid_t child = 0; in >> child;) pids.push_back(child);
  return pids;
}

// Kills and reaps whatever child this process still has, returning their ids;
// with PR_SET_CHILD_SUBREAPER set, these include orphans of a program it ran.
inline std::vector<pid_t> reap_leftover_children() {
  std::vector<pid_t> left = child_pids();
  for (pid_t pid : left) ::kill(pid, SIGKILL);
  for (pid_t pid : left) ::waitpid(pid, nullptr, 0);
  return left;
}

}  // namespace kelmotra::testing_support
