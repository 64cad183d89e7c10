#include "base/logger.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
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

// Channels in order of creation; a handful per run, so a linear search is enough.
std::vector<Channel>& channels() {
  static std::vector<Channel> all;
  return all;
}

Channel& channel_for(const std::string& name) {
  for (Channel& c : channels()) {
    if (c.name == name) return c;
  }
  channels().push_back(Channel{name, LogLevel::Info});
  return channels().back();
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
  channel_for(name_).threshold = level;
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
  if (level < channel_for(name_).threshold) return;
  using namespace std::chrono;
  long long now_ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // A line that cannot be written is lost: logging never ends the run.
  static_cast<void>(
      write_all_or_errno(STDERR_FILENO, format_line(now_ms, name_, level, message) + "\n"));
}

void Logger::debug(const std::string& message) const { log(LogLevel::Debug, message); }
void Logger::info(const std::string& message) const { log(LogLevel::Info, message); }
void Logger::warning(const std::string& message) const { log(LogLevel::Warning, message); }
void Logger::error(const std::string& message) const { log(LogLevel::Error, message); }
void Logger::critical(const std::string& message) const { log(LogLevel::Critical, message); }

}  // namespace kelmotra
