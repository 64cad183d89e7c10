#include "rrd/update_wait.h"

#include <fcntl.h>

#include <ctime>
#include <thread>

#include "base/failure.h"
#include "base/printable.h"
#include "base/unique_fd.h"
#include "rrd/rrd_header.h"

namespace kelmotra {
namespace {

// How often the header is read again while waiting.
constexpr std::chrono::milliseconds kPoll{10};

// Whether the file's last update is within one step of now; false when it cannot be read.
bool recent(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return false;
  try {
    const RrdHeader header = read_rrd_header(file.get(), printable(path));
    return std::time(nullptr) - header.last_update <= static_cast<std::time_t>(header.step);
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace

bool wait_for_recent_update(const std::string& path, std::chrono::milliseconds bound) {
  const auto due = std::chrono::steady_clock::now() + bound;
  while (!recent(path)) {
    if (std::chrono::steady_clock::now() >= due) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

}  // namespace kelmotra
