#include "workers/worker_loop.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "graphs/graph_call.h"
#include "workers/wire_protocol.h"

namespace kelmotra {
namespace {

// The worker's end of the channel after the clean-up of descriptors.
constexpr int kChannel = 3;

// Standard input from /dev/null, the channel moved to kChannel, every other
// descriptor above standard error closed (other workers' channels, the settings
// file, anything the program held at fork).
bool keep_only_channel(int channel) {
  int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0) return false;
  if (channel != kChannel && ::dup2(channel, kChannel) < 0) return false;
  return ::syscall(SYS_close_range, kChannel + 1, ~0U, 0) == 0;
}

std::vector<std::string> answer_to(const std::vector<std::string>& request,
                                   std::string& folder) {
  if (request.size() < 2) return {"failed", "cannot draw a graph: malformed request"};
  if (request[0] != folder) {
    if (::chdir(request[0].c_str()) != 0) {
      return {"failed", "cannot enter folder " + request[0] + ": " + std::strerror(errno)};
    }
    folder = request[0];
  }
  try {
    draw_with_librrd(std::vector<std::string>(request.begin() + 1, request.end()));
    return {"ok"};
  } catch (const std::exception& e) {
    return {"failed", e.what()};
  }
}

}  // namespace

void run_graph_worker(int channel, pid_t parent) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(1);
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_DFL);
  if (!keep_only_channel(channel)) ::_exit(1);
  std::string folder;
  std::vector<std::string> request;
  while (receive_texts(kChannel, request)) {
    if (!send_texts(kChannel, answer_to(request, folder))) break;
  }
  ::_exit(0);
}

}  // namespace kelmotra
