#include "base/logger.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/printable.h"

namespace kelmotra {
namespace {

struct Channel {
  std::string name;
  LogLevel threshold;
};

// The process's channels in order of creation, a handful per run (a linear
// search is enough), and the one output they share. Loggers are built and used
// on more than one thread (the checks run beside the report), so every look-up
// and every line goes through the lock, which also keeps lines whole.
class Registry {
 public:
  void set_threshold(const std::string& name, LogLevel level) {
    const std::lock_guard<std::mutex> hold(lock_);
    channel_for(name).threshold = level;
  }

  // Writes `line` to standard error when the channel `name` passes `level`.
  // A line that cannot be written is lost: logging never ends the run.
  template <typename MakeLine>
  void write_if_passed(const std::string& name, LogLevel level, const MakeLine& make_line) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (level < channel_for(name).threshold) return;
    static_cast<void>(write_all_or_errno(STDERR_FILENO, make_line()));
  }

 private:
  Channel& channel_for(const std::string& name) {
    for (Channel& c : channels_) {
      if (c.name == name) return c;
    }
    channels_.push_back(Channel{name, LogLevel::Info});
    return channels_.back();
  }

  std::mutex lock_;
  std::vector<Channel> channels_;
};

Registry& registry() {
  static Registry the_registry;
  return the_registry;
}

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warning:
      return "WARNING";
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Critical:
      return "CRITICAL";
  }
  return "NOTSET";
}

}  // namespace

Logger::Logger(std::string name, LogLevel level) : name_(std::move(name)) {
  registry().set_threshold(name_, level);
}

std::string Logger::format_line(long long epoch_ms, const std::string& name, LogLevel level,
                                const std::string& message) {
  std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000);
  int millis = static_cast<int>(epoch_ms % 1000);
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char ms[16];  // room for any int, though millis is 0 to 999
  std::snprintf(ms, sizeof ms, ",%03d", millis);
  // The message in its printable form: a line feed or an escape sequence in a
  // name from a file or a peer can neither start a line of its own nor hide one.
  return std::string(stamp) + ms + " - " + name + " - " + level_name(level) + " - " +
         printable(message);
}

void Logger::log(LogLevel level, const std::string& message) const {
  registry().write_if_passed(name_, level, [&] {
    using namespace std::chrono;
    long long now_ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return format_line(now_ms, name_, level, message) + "\n";
  });
}

void Logger::debug(const std::string& message) const { log(LogLevel::Debug, message); }
void Logger::info(const std::string& message) const { log(LogLevel::Info, message); }
void Logger::warning(const std::string& message) const { log(LogLevel::Warning, message); }
void Logger::error(const std::string& message) const { log(LogLevel::Error, message); }
void Logger::critical(const std::string& message) const { log(LogLevel::Critical, message); }

}  // namespace kelmotra
