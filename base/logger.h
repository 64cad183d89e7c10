#pragma once

#include <string>

namespace kelmotra {

// Levels, lowest first; a channel passes its threshold and above.
enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// A named diagnostic channel writing whole lines to standard error:
// "{time} - {name} - {LEVEL} - {message}", the time local with milliseconds cut off
// and the message in its printable form (base/printable.h), so one message is one line.
// Channels are shared per name; each name gets exactly one output, however
// many Loggers are built on it, so no message is ever written twice.
class Logger {
 public:
  // Binds to the channel `name` ("{module}.{class}") and sets its threshold to `level`.
  explicit Logger(std::string name, LogLevel level = LogLevel::Info);

  void debug(const std::string& message) const;
  void info(const std::string& message) const;
  void warning(const std::string& message) const;
  void error(const std::string& message) const;
  void critical(const std::string& message) const;

  const std::string& name() const { return name_; }

  // Renders one log line (without its line feed) for the given local time in
  // milliseconds since the epoch; exposed so the format can be tested exactly.
  static std::string format_line(long long epoch_ms, const std::string& name, LogLevel level,
                                 const std::string& message);

 private:
  void log(LogLevel level, const std::string& message) const;

  std::string name_;
};

}  // namespace kelmotra
