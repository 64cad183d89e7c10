#include "rrd/lock_retry.h"

#include <chrono>
#include <thread>

namespace kelmotra {
namespace {

// librrd's message when a file it reads is locked by a writer at that moment.
constexpr const char* kLockedMessage = "could not lock RRD";
// How long a call waits for such a lock to go: collectd holds it for the
// milliseconds of one write, so a lock that outlasts this is no passing write.
constexpr std::chrono::milliseconds kLockWait{2000};
constexpr std::chrono::milliseconds kLockRetryPause{20};

}  // namespace

std::string call_retrying_locked(const std::function<bool(std::string& message)>& call) {
  // The library reads each file under a lock that fails at once while the
  // daemon writes it; such a call is tried again until the lock is free.
  const auto give_up = std::chrono::steady_clock::now() + kLockWait;
  std::string message;
  while (!call(message)) {
    if (message != kLockedMessage || std::chrono::steady_clock::now() >= give_up) {
      return message.empty() ? "unknown error" : message;
    }
    std::this_thread::sleep_for(kLockRetryPause);
  }
  return "";
}

}  // namespace kelmotra
