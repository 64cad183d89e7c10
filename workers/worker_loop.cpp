#include "workers/worker_loop.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/failure.h"
#include "graphs/graph_call.h"
#include "workers/fetch_wire.h"
#include "workers/wire_protocol.h"

namespace kelmotra {
namespace {

std::vector<std::string> answer_to(const std::vector<std::string>& request, std::string& folder) {
  if (request.size() < 2) return {"failed", "cannot draw a graph: malformed request"};
  if (request[0] != folder) {
    if (::chdir(request[0].c_str()) != 0) {
      return {"failed", "cannot enter folder " + request[0] + ": " + std::strerror(errno)};
    }
    folder = request[0];
  }
  try {
    return {"ok", draw_with_librrd(std::vector<std::string>(request.begin() + 1, request.end()))};
  } catch (const Failure& e) {
    return {"failed", e.what()};
  }
}

// The process id in `text` (decimal digits only); 0 when it is none.
pid_t process_id(const char* text) {
  if (text[0] < '0' || text[0] > '9') return 0;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value <= 0 || value > INT32_MAX) return 0;
  return static_cast<pid_t>(value);
}

// The worker's life after exec: dies with `parent` (the death signal, then the
// parent checked, as it may have died already), as undumpable as the program
// when `private_run`, SIGINT left to the program, then each request on the
// channel drawn (or fetched, for the checks) and answered until the program
// closes it.
[[noreturn]] void run_graph_worker(pid_t parent, bool private_run) {
  if (parent <= 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
    ::_exit(1);
  }
  struct stat channel {};
  if (::fstat(kGraphWorkerChannel, &channel) != 0 || !S_ISSOCK(channel.st_mode)) ::_exit(1);
  if (private_run && ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) ::_exit(1);
  // The start kept every signal blocked; they come through once the actions are set.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  try {
    std::string folder;
    std::vector<std::string> request;
    while (receive_texts(kGraphWorkerChannel, request)) {
      if (is_fetch_request(request)) {
        if (!answer_fetch(kGraphWorkerChannel, request)) break;
        continue;
      }
      if (!send_texts(kGraphWorkerChannel, answer_to(request, folder))) break;
    }
  } catch (...) {
    ::_exit(1);
  }
  ::_exit(0);
}

}  // namespace

void run_graph_worker_if_asked(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], kGraphWorkerMode) != 0) return;
  const bool private_run = std::strcmp(argv[3], kGraphWorkerPrivate) == 0;
  if (!private_run && std::strcmp(argv[3], kGraphWorkerPlain) != 0) ::_exit(1);
  run_graph_worker(process_id(argv[2]), private_run);
}

}  // namespace kelmotra
